// The tokenizer against the character reference table it was generated
// from, and chunk boundaries that must change nothing.
#include "page/named_references.h"
#include "page/tokenizer.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace lm::page;

// The tokens as one text: tags in brackets, text as it came, merged.
class Recorder : public TokenHandler {
  public:
    // Stands in for the tree builder: the returned content model tells the tokenizer how to read
    // what follows the tag. Title and textarea are read as RCDATA, style and xmp as RAWTEXT,
    // script as script data, and plaintext to the end. Opening svg sets foreign, which the
    // tokenizer asks about before it accepts CDATA sections.
    ContentModel startTag(const Tag& tag) override {
        tokens += "<" + tag.name;
        for (const Attribute& a : tag.attributes)
            tokens += " " + a.name + "=[" + a.value + "]";
        tokens += tag.selfClosing ? "/>" : ">";
        if (tag.name == "title" || tag.name == "textarea") return ContentModel::Rcdata;
        if (tag.name == "style" || tag.name == "xmp") return ContentModel::Rawtext;
        if (tag.name == "script") return ContentModel::ScriptData;
        if (tag.name == "plaintext") return ContentModel::Plaintext;
        if (tag.name == "svg") foreign = true;
        return ContentModel::Data;
    }
    // Closing svg clears the flag, so in "<svg>...</svg><![CDATA[c]]>" the second CDATA reads as a
    // bogus comment and leaves no text.
    void endTag(std::string_view name) override {
        tokens += "</" + std::string(name) + ">";
        if (name == "svg") foreign = false;
    }
    void text(std::string_view text) override { tokens += text; }
    bool inForeignContent() const override { return foreign; }

    std::string tokens;
    bool foreign = false;
};

// Chunk 0 feeds the page in one call, and any other size feeds slices of that many bytes. finish()
// must come last: it flushes what the tokenizer still holds, such as a lone "<" that comes out as
// text.
std::string tokensOf(std::string_view page, std::size_t chunk) {
    Recorder recorder;
    Tokenizer tokenizer(recorder);
    if (chunk == 0) {
        tokenizer.feed(page);
    } else {
        for (std::size_t at = 0; at < page.size(); at += chunk)
            tokenizer.feed(page.substr(at, chunk));
    }
    tokenizer.finish();
    return recorder.tokens;
}

TEST(Tokenizer, EveryNamedReferenceDecodesInText) {
    // The HTML standard's table has 2231 named references, so the count checks that the generated
    // table is whole.
    ASSERT_EQ(NamedReferenceCount, 2231u);
    for (std::size_t i = 0; i < NamedReferenceCount; ++i) {
        const NamedReference& r = NamedReferences[i];
        // The "|" after the name ends it, so names without a semicolon end there too. Chunk size 1
        // then feeds the reference one byte per call.
        EXPECT_EQ(tokensOf(std::string("&") + r.name + "|", 0), std::string(r.text) + "|")
            << r.name;
        // Split anywhere, it reads the same.
        EXPECT_EQ(tokensOf(std::string("&") + r.name + "|", 1), std::string(r.text) + "|")
            << r.name;
    }
}

TEST(Tokenizer, AttributesAndReferencesAsTheStandardReadsThem) {
    const struct {
        const char* page;
        const char* tokens;
    } cases[] = {
        {"<A HREF=x Href=y rel='a&amp;b' c=\"&notit;\" d=&notit; e=&not=>",
         "<a href=[x] rel=[a&b] c=[&notit;] d=[&notit;] e=[&not=]>"},
        {"&notit; &notin; &not", "\xC2\xACit; \xE2\x88\x89 \xC2\xAC"},
        {"<br/><p/x>", "<br/><p x=[]>"},
        {"a\r\nb\rc", "a\nb\nc"},
        {"&#x41;&#65&#x;&#;&#xD800;&", "AA&#x;&#;\xEF\xBF\xBD&"},
        {"<title>&lt;b&gt;</title>", "<title><b></title>"},
        {"<style>&lt;</style >", "<style>&lt;</style>"},
        {"<script><!--<script>x</script>y</script>z", "<script><!--<script>x</script>y</script>z"},
        {"<svg><![CDATA[a]]b]]]></svg><![CDATA[c]]>", "<svg>a]]b]</svg>"},
        {"<!--a--!>b<!-->c<!--->d<?x>e</>f</ g>h", "bcdefh"},
        {"<a =x>", "<a =x=[]>"},
        {"</", "</"},
        {"<", "<"},
        {"<a href='x", ""},
    };
    // Chunk sizes 0 to 3 put a boundary inside every short token above, such as a reference or an
    // end tag.
    for (const auto& c : cases)
        for (std::size_t chunk : {0, 1, 2, 3})
            EXPECT_EQ(tokensOf(c.page, chunk), c.tokens) << c.page << " in chunks of " << chunk;
}

// Reads every file in the pages and audit folders under LM_TEST_DATA_DIR. The tokens of the whole
// page fed at once are the reference that each chunked run must equal.
TEST(Tokenizer, SameTokensWhateverTheChunks) {
    for (const char* folder : {"pages", "audit"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(LM_TEST_DATA_DIR) / folder)) {
            const std::string page = lm::testsupport::readFile(entry.path());
            const std::string whole = tokensOf(page, 0);
            for (std::size_t chunk : {1, 2, 3, 7, 64, 4096})
                EXPECT_EQ(tokensOf(page, chunk), whole) << entry.path() << " " << chunk;
        }
    }
}

} // namespace
