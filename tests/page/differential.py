#!/usr/bin/env python3
"""The links of pages as html5lib (an independent HTML5 parser written to the
standard) finds them, against the program's reading (read_links).

Pages: the files named on the command line, --count pages built by a
generator from --seed out of the constructs where readers differ (raw text
and RCDATA elements, malformed comments, <template>, SVG and MathML with
CDATA, misnested and unclosed anchors, content after </html>, character
references, <base>, odd addresses, rel words, <img alt>), and --misnested
pages of misnested and unclosed formatting elements and links (<b>, <i>,
<font>, <nobr> around and inside <a>, a second <a> inside the first, <a>
across <p>, <li>, <dd>, headings, blocks and tables, image maps in links).

    tests/page/differential.py --reader build/bin/read_links --seed 7 --count 5000
    tests/page/differential.py --reader build/bin/read_links --seed 12345 --misnested 2000

Exits 1 and shows the first differing pages when any page differs.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile

import html5lib

HTML = '{http://www.w3.org/1999/xhtml}'
SVG = '{http://www.w3.org/2000/svg}'
XLINK_HREF = '{http://www.w3.org/1999/xlink}href'
# Text no reader sees: the program's reading leaves it out of anchor text.
HIDDEN = {'script', 'style', 'iframe', 'noembed', 'noframes', 'title'}
BLANKS = re.compile('[ \t\n\r\f\u00a0]+')


def collapsed(text):
    return BLANKS.sub(' ', text).strip(' ')


class Links:
    """Walks html5lib's tree in document order with the reading's rules:
    links are HTML <a href>, <area href> and SVG <a href|xlink:href>; a link
    opening closes the open one; its text is the text inside it, else the
    alt of its images."""

    def __init__(self):
        self.base = None
        self.links = []
        self.open = None

    def close(self):
        if self.open is not None:
            href, rel, raw, alt = self.open
            text = collapsed(''.join(raw)) or collapsed(''.join(alt))
            self.links.append([href, rel, text])
            self.open = None

    def text(self, text, hidden):
        if text and not hidden and self.open is not None:
            self.open[2].append(text)

    def walk(self, element, hidden=False):
        tag = element.tag
        if not isinstance(tag, str):  # a comment
            return
        name = tag.split('}')[-1]
        if tag == HTML + 'template':
            return
        opened = None
        if tag == HTML + 'a' and 'href' in element.attrib or (
                tag == SVG + 'a' and ('href' in element.attrib or XLINK_HREF in element.attrib)):
            self.close()
            href = element.get('href', element.get(XLINK_HREF))
            self.open = opened = (href, element.get('rel', ''), [], [])
        elif tag == HTML + 'a':
            self.close()
        elif tag == HTML + 'area' and 'href' in element.attrib:
            self.links.append([element.get('href'), element.get('rel', ''),
                               collapsed(element.get('alt', ''))])
        elif tag == HTML + 'img' and self.open is not None and 'alt' in element.attrib:
            self.open[3].append(' ' + element.get('alt'))
        elif tag == HTML + 'base' and 'href' in element.attrib and self.base is None:
            self.base = element.get('href')
        hidden = hidden or (tag.startswith(HTML) and name in HIDDEN)
        self.text(element.text, hidden)
        for child in element:
            self.walk(child, hidden)
            self.text(child.tail, hidden)
        if opened is not None and self.open is opened:
            self.close()


def html5lib_links(page):
    document = html5lib.parse(page, treebuilder='etree', namespaceHTMLElements=True)
    links = Links()
    links.walk(document)
    links.close()
    return {'base': links.base, 'links': links.links}


# The generator: small pages from the constructs where readers differ.
HOSTS = ['mysite.example', 'www.mysite.example', 'other.example', 'MySite.Example.']
WORDS = ['key', 'my key', 'other', '\u535a\u5ba2', 'a&amp;b', '&copy;2024', '&notin;',
         '&#x41;&#66;', '&#128;', 'x&lt;y', ' spaced  out ', '&nbsp;key&nbsp;']


def address(r):
    host = r.choice(HOSTS)
    return r.choice([
        'http://%s/' % host, 'https://%s/blog/' % host, '//%s/x' % host, '/relative',
        'page.html?a=1&copy=2', 'http&colon;//%s&sol;' % host, 'http://evil.example\\@%s/' % host,
        ' http://%s/\t' % host, '\\\\%s\\path' % host, 'javascript:void(0)',
        'http://%s/%%E5%%8D%%9A' % host, 'mailto:me@%s' % host, 'http://%s:80/' % host])


def rel(r):
    return r.choice(['', '', ' rel="nofollow"', ' rel="NoFollow UGC"', ' rel=sponsored',
                     " rel='external noopener'"])


def anchor(r, closed=True):
    inner = r.choice([
        r.choice(WORDS), '<b>%s</b>' % r.choice(WORDS), '<img alt="%s">' % r.choice(WORDS),
        '%s <img alt="alt">' % r.choice(WORDS), '<span>%s</span>' % r.choice(WORDS), ''])
    quote = r.choice(['"', "'", ''])
    href = address(r)
    if quote == '' and re.search(r'[\s"\'<>=`]', href):
        quote = '"'
    return '<a href=%s%s%s%s>%s%s' % (quote, href, quote, rel(r), inner,
                                       '</a>' if closed else '')


def fragment(r):
    a = anchor(r)
    choices = [
        lambda: a,
        lambda: '<p>%s %s</p>' % (r.choice(WORDS), a),
        lambda: '<textarea>%s</textarea>' % a,
        lambda: '<title>%s</title>' % a,
        lambda: '<xmp>%s</xmp>' % a,
        lambda: '<style>%s</style>' % a,
        lambda: '<iframe>%s</iframe>' % a,
        lambda: '<noembed>%s</noembed>' % a,
        lambda: '<noframes>%s</noframes>' % a,
        lambda: '<script>var s = "%s";</script>' % a,
        lambda: '<script><!--<script>%s</script>-->x</script>' % a,
        lambda: '<script><!-- %s --></script>' % a,
        lambda: '<!-- %s -->' % a,
        lambda: r.choice(['<!-->', '<!--->', '<!-- -- -->', '<!-- x --!>', '<!-- <!-- -->',
                          '<!x>', '<?php echo 1 ?>', '</ x>', '<!DOCTYPE html>']) + a,
        lambda: '<template>%s</template>' % a,
        lambda: '<template><template>%s</template>%s</template>' % (a, anchor(r)),
        lambda: '<svg><![CDATA[>%s]]></svg>' % a,
        lambda: '<![CDATA[>%s]]>' % a,
        lambda: '<svg><a href="http://mysite.example/">%s</a></svg>' % r.choice(WORDS),
        lambda: '<svg><a xlink:href="http://%s/"><text>%s</text></a></svg>' % (
            r.choice(HOSTS), r.choice(WORDS)),
        lambda: '<svg><foreignObject>%s</foreignObject></svg>' % a,
        lambda: '<svg><desc>%s</desc><title>t</title></svg>' % a,
        lambda: '<math><mi>%s</mi><ms>x</ms></math>' % a,
        lambda: '<math><a href="http://mysite.example/">m</a></math>',
        lambda: '<math><annotation-xml encoding="text/html">%s</annotation-xml></math>' % a,
        lambda: '<div><svg><g><path/></g></svg>%s</div>' % a,
        lambda: anchor(r, False) + anchor(r),
        lambda: '<a href="http://mysite.example/"><b>%s</a>%s</b>' % (
            r.choice(WORDS), r.choice(WORDS)),
        lambda: '<map><area href="%s" alt="%s"%s></map>' % (address(r), r.choice(WORDS), rel(r)),
        lambda: '</body></html>%s' % a,
        lambda: '<ul><li>%s<li>%s</ul>' % (a, anchor(r)),
        lambda: '<A HREF="http://mysite.example/" HREF="http://other.example/">%s</A>' % (
            r.choice(WORDS)),
        lambda: '<title>a</title x="y">%s' % a,
        lambda: '<noscript>%s</noscript>' % a,
    ]
    return r.choice(choices)()


def generated_page(r):
    parts = []
    if r.random() < 0.3:
        parts.append('<base href="%s">' % r.choice(
            ['http://mysite.example/b/', '//other.example/', 'relative/']))
    if r.random() < 0.5:
        parts.insert(0, r.choice(['<!DOCTYPE html>', '<html><head>', '<html><body>']))
    for _ in range(r.randint(1, 6)):
        parts.append(fragment(r))
    if r.random() < 0.1:
        parts.append(anchor(r, False))  # unclosed at the end
    elif r.random() < 0.05:
        parts.append('<plaintext>' + anchor(r))
    return ''.join(parts)


# Misnesting: pieces of markup put together in any order, as hand-written and
# patched pages have them.
FORMATTING = ['b', 'i', 'font color=red', 'nobr', 'em', 'strong', 'u', 's']


def misnested_piece(r):
    word = r.choice(['key', 'my key', 'other', 'x', 'y z', '\u535a\u5ba2', ' ', '\n'])
    f = r.choice(FORMATTING)
    name = f.split()[0]
    return r.choice([
        lambda: anchor(r, False),
        lambda: anchor(r, False),
        lambda: '</a>',
        lambda: '<%s>' % f,
        lambda: '</%s>' % name,
        lambda: '<b>', lambda: '</b>', lambda: '<i>', lambda: '</i>',
        lambda: '<p>', lambda: '</p>', lambda: '<li>', lambda: '</li>',
        lambda: '<ul>', lambda: '</ul>', lambda: '<ol>', lambda: '<dd>', lambda: '<dt>',
        lambda: '<div>', lambda: '</div>', lambda: '<h2>', lambda: '</h2>',
        lambda: '<span>', lambda: '</span>', lambda: '<blockquote>', lambda: '<br>',
        lambda: '<center>', lambda: '</center>',
        lambda: '<nobr>', lambda: '</nobr>',
        lambda: '<img alt="%s">' % word,
        lambda: '<map><area href="%s" alt="%s"></map>' % (address(r), word),
        lambda: '<area href="http://mysite.example/" alt="%s">' % word,
        lambda: word, lambda: word, lambda: word,
    ])()


def misnested_table(r):
    cells = ''.join('<td>%s</td>' % ''.join(misnested_piece(r) for _ in range(r.randint(0, 3)))
                    for _ in range(r.randint(1, 2)))
    return r.choice([
        '<table><tr>%s</tr></table>' % cells,
        '<table>%s<tr>%s</tr></table>' % (misnested_piece(r), cells),
        '<table><tr>%s</tr>%s</table>' % (cells, misnested_piece(r)),
        '<table><tr><td>%s</table>' % misnested_piece(r),
        '<table><caption>%s</caption><tr>%s</table>' % (misnested_piece(r), cells),
    ])


def misnested_page(r):
    parts = [r.choice(['', '<!DOCTYPE html>', '<html><body>'])]
    for _ in range(r.randint(2, 12)):
        if r.random() < 0.1:
            parts.append(misnested_table(r))
        else:
            parts.append(misnested_piece(r))
    return ''.join(parts)


def read_page_file(path):
    raw = open(path, 'rb').read()
    head = raw[:4096].lower()
    for label, codec in ((b'gb2312', 'gb18030'), (b'gbk', 'gb18030'), (b'gb18030', 'gb18030')):
        if b'charset=' + label in head or b'charset="' + label in head:
            return raw.decode(codec, 'replace')
    return raw.decode('utf-8', 'replace')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--reader', required=True, help='the read_links program')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--count', type=int, default=0, help='generated pages')
    parser.add_argument('--misnested', type=int, default=0,
                        help='generated pages of misnested formatting and links')
    parser.add_argument('--show', type=int, default=5, help='differing pages shown')
    parser.add_argument('pages', nargs='*', help='page files or folders of them')
    args = parser.parse_args()

    pages = []
    for path in args.pages:
        files = [os.path.join(path, f) for f in sorted(os.listdir(path))] \
            if os.path.isdir(path) else [path]
        pages += [(f, read_page_file(f)) for f in files]
    r = random.Random(args.seed)
    pages += [('seed %d page %d' % (args.seed, i), generated_page(r)) for i in range(args.count)]
    pages += [('seed %d misnested page %d' % (args.seed, i), misnested_page(r))
              for i in range(args.misnested)]

    with tempfile.TemporaryDirectory() as folder:
        files = []
        for i, (_, page) in enumerate(pages):
            files.append(os.path.join(folder, '%d.html' % i))
            with open(files[-1], 'w', encoding='utf-8') as out:
                out.write(page)
        output = subprocess.run([args.reader] + files, check=True, stdout=subprocess.PIPE).stdout
    ours = [json.loads(line) for line in output.decode('utf-8', 'replace').splitlines()]

    differing = 0
    for (name, page), mine in zip(pages, ours):
        theirs = html5lib_links(page)
        if mine != theirs:
            differing += 1
            if differing <= args.show:
                print('== %s\n%s\n-- html5lib: %s\n-- reading:  %s\n' % (
                    name, page if len(page) < 2000 else page[:2000] + '...',
                    json.dumps(theirs, ensure_ascii=False), json.dumps(mine, ensure_ascii=False)))
    links = sum(len(p['links']) for p in ours)
    print('%d pages, %d links, %d differ from html5lib (%.1f %% agree)' % (
        len(pages), links, differing, 100.0 * (len(pages) - differing) / max(len(pages), 1)))
    return 1 if differing else 0


if __name__ == '__main__':
    sys.exit(main())
