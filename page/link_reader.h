// The links of a page as the document has them, read in one pass over the
// tokens with no document tree. What the tree builder decides is simulated
// as far as it changes tokenization (RCDATA, RAWTEXT, script data,
// PLAINTEXT, SVG and MathML) or which text belongs to which link: the stack
// of open elements (capped in depth), the list of active formatting elements
// with its markers, their reconstruction, the adoption agency algorithm and
// the table modes' foster parenting. See docs/reading.md for what it leaves
// out.
//
// Links are <a href>, <area href> (its alt is its text) and SVG <a> with href
// or xlink:href, in the order a walk of the document tree ends them: a link
// ends where its element ends or where the next link starts. An <a> that a
// browser reopens (reconstruction of active formatting elements) or splits
// (adoption agency) is reported once per element, with the same href. An
// area is a link of its own and leaves the link around it open. The content
// of <template> is no part of the document; content after </body> and
// </html> is. No script runs and no style applies: text hidden by CSS counts.
#pragma once

#include "page/tokenizer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lm::page {

struct PageLink {
    // Tells the links of one reading apart: an area inside a link is opened
    // and closed while that link is open.
    std::uint64_t id = 0;
    const Tag* tag = nullptr; // the start tag, while the link opens; null when it closes
    std::string href;         // as the attribute has it, references decoded
    std::string rel;          // as the attribute has it
    // The text content inside the link, white space collapsed; the alt texts
    // of its images when it has no other text. At most MaxLinkText bytes.
    std::string text;
};

class LinkHandler {
  public:
    virtual ~LinkHandler() = default;
    virtual void linkOpened(const PageLink& link) = 0;
    virtual void linkClosed(const PageLink& link) = 0;
    // The document's text as a reader sees it, in pieces; nothing of
    // scripts, styles, titles or templates.
    virtual void text(std::string_view text) = 0;
    // The first <base href> of the document.
    virtual void base(std::string_view href) = 0;
    // The content of a <meta name="robots">.
    virtual void robots(std::string_view content) = 0;
};

class LinkReader final {
  public:
    static constexpr std::size_t MaxLinkText = 1024;
    static constexpr std::size_t MaxTitle = 256;
    // Open elements beyond this depth are not tracked (links excepted), as
    // SVG and MathML elements beyond MaxForeignDepth.
    static constexpr std::size_t MaxDepth = 512;
    static constexpr std::size_t MaxForeignDepth = 512;

    explicit LinkReader(LinkHandler& handler);
    ~LinkReader();
    void feed(std::string_view chunk);
    void finish();
    // The first bytes of the page's <title>.
    const std::string& title() const;

  private:
    class Builder;
    std::unique_ptr<Builder> builder_;
};

// White space collapsed as a reader sees it: runs of blanks, tabs, line
// breaks and no-break spaces are one blank, none at either end.
std::string collapsedText(std::string_view text);

} // namespace lm::page
