// The links of a page as the document has them, read in one pass over the
// tokens with no document tree: the tree builder's decisions that change
// tokenization (RCDATA, RAWTEXT, script data, PLAINTEXT, SVG and MathML) are
// simulated with a few flags and a bounded stack of foreign elements.
//
// Links are <a href>, <area href> (its alt is its text) and SVG <a> with href
// or xlink:href. The content of <template> is no part of the document;
// content after </body> and </html> is. A new <a> while one is open closes
// the open one, as the adoption agency does for nested anchors; </a> closes
// it. No script runs and no style applies: text hidden by CSS counts.
#pragma once

#include "page/tokenizer.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lm::page {

struct PageLink {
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

class LinkReader final : public TokenHandler {
  public:
    static constexpr std::size_t MaxLinkText = 1024;
    static constexpr std::size_t MaxTitle = 256;
    // SVG and MathML elements deeper than this are not tracked.
    static constexpr std::size_t MaxForeignDepth = 512;

    explicit LinkReader(LinkHandler& handler);
    void feed(std::string_view chunk) { tokenizer_.feed(chunk); }
    void finish();
    // The first bytes of the page's <title>.
    const std::string& title() const { return title_; }

    ContentModel startTag(const Tag& tag) override;
    void endTag(std::string_view name) override;
    void text(std::string_view text) override;
    bool inForeignContent() const override;

  private:
    enum class Namespace { Svg, MathMl };
    struct ForeignElement {
        std::string name;
        Namespace ns;
        bool htmlIntegrationPoint;
        bool textIntegrationPoint; // MathML mi, mo, mn, ms, mtext
    };

    bool htmlRulesFor(const Tag& tag) const;
    ContentModel htmlStartTag(const Tag& tag);
    void foreignStartTag(const Tag& tag);
    void htmlEndTag(std::string_view name);
    void popForeign();
    void openLink(const Tag& tag, const std::string& href);
    void closeLink();

    LinkHandler& handler_;
    Tokenizer tokenizer_;
    std::vector<ForeignElement> foreign_;
    std::unordered_map<std::string, int> foreignNames_; // how often each name is on the stack
    int templates_ = 0;                                 // <template> elements open
    std::string rawElement_;                            // the element whose raw text is being read
    bool hiddenText_ = false;                           // script, style, title and the like
    bool inTitle_ = false;
    bool titleSeen_ = false;
    bool baseSeen_ = false;
    bool linkOpen_ = false;
    std::size_t linkDepth_ = 0; // the foreign stack's size under an SVG link; 0 for HTML
    PageLink link_;
    std::string linkRawText_;
    std::string linkAlt_;
    std::string title_;
};

// White space collapsed as a reader sees it: runs of blanks, tabs, line
// breaks and no-break spaces are one blank, none at either end.
std::string collapsedText(std::string_view text);

} // namespace lm::page
