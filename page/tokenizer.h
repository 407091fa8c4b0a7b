// A streaming HTML tokenizer: the tokenization chapter of the HTML standard,
// state for state, fed in chunks of any size. It builds no document tree;
// the few decisions of a tree builder that change how the following bytes
// are tokenized (RCDATA after <title>, CDATA sections only inside SVG and
// MathML, ...) come from its handler. Every step takes time proportional to
// the bytes it consumes, whatever the page holds.
//
// The input is UTF-8 (any bytes are accepted; invalid sequences pass through
// as they are). Comments are read and dropped; of a DOCTYPE the handler gets
// its first bytes, for the document's mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::page {

struct Attribute {
    std::string name;  // lower case
    std::string value; // character references decoded
};

struct Tag {
    std::string name;                  // lower case
    std::vector<Attribute> attributes; // first of each name, in order
    bool selfClosing = false;

    // The value of the attribute `name`, or null without one.
    const std::string* attribute(std::string_view name) const;
};

// How the text after a start tag is tokenized.
enum class ContentModel { Data, Rcdata, Rawtext, ScriptData, Plaintext };

class TokenHandler {
  public:
    virtual ~TokenHandler() = default;
    // Returns how the tokenizer goes on after this start tag.
    virtual ContentModel startTag(const Tag& tag) = 0;
    virtual void endTag(std::string_view name) = 0;
    // Character data in pieces: a run of text may arrive in several calls.
    virtual void text(std::string_view text) = 0;
    // Whether the current node is an SVG or MathML element, where
    // "<![CDATA[" opens a CDATA section instead of a bogus comment.
    virtual bool inForeignContent() const = 0;
    // What follows "<!DOCTYPE" up to its ">", at most MaxDoctype bytes.
    virtual void doctype(std::string_view) {}
};

class Tokenizer {
  public:
    // A tag keeps at most this many attributes; later ones are read and dropped.
    static constexpr std::size_t MaxAttributes = 1024;
    static constexpr std::size_t MaxDoctype = 256;

    explicit Tokenizer(TokenHandler& handler);
    void feed(std::string_view chunk);
    // The end of the input: whatever waits is read to its end.
    void finish();

  private:
    enum class State : std::uint8_t;

    void run(bool atEnd);
    // The states in four groups, as the standard's chapter orders them
    // (tokenizer_states.h): each goes on while the state stays in its group
    // and returns false to wait for more input.
    bool dataStates(std::string_view input, std::size_t& i, bool atEnd);
    bool rawTextStates(std::string_view input, std::size_t& i);
    bool tagStates(std::string_view input, std::size_t& i);
    bool markupStates(std::string_view input, std::size_t& i, bool atEnd);
    void endOfInput();
    void flushText();
    std::size_t dataText(const char* s, std::size_t i, std::size_t n);
    void newTag(bool end);
    void emitTag();
    void startAttribute();
    void commitAttribute();
    void appendToReturn(std::string_view text);
    // Named references: false to wait for more input.
    bool namedReference(std::size_t& i, bool atEnd);
    void finishNumericReference();
    bool appropriateEndTag() const;
    bool rawEndTagName(char c, std::size_t& i);
    void rawTextAgain();

    TokenHandler& handler_;
    std::string buffer_; // unread input
    std::size_t pos_ = 0;
    bool lastWasCr_ = false;
    State state_;
    State returnState_; // of a character reference, or of a raw end tag
    std::string text_;  // character data not yet handed over
    Tag tag_;
    bool endTag_ = false;
    std::string lastStartTag_;
    std::string temporary_; // the raw end tag's characters; "script" in script data escapes
    bool attributeOpen_ = false;
    Attribute attribute_;
    std::vector<std::uint32_t> attributeSlots_; // hash of the names kept, for duplicates
    std::vector<std::uint32_t> usedSlots_;
    std::uint32_t reference_ = 0; // a numeric character reference's value
    std::string referenceText_;   // its characters so far, for when it is none
    std::string doctype_;
};

} // namespace lm::page
