// Prints the links the reading finds in each UTF-8 page named on the command
// line, one JSON line per page: {"base": ..., "links": [[href, rel, text], ...]}.
// The differential test compares them with an independent HTML5 parser's.
#include "page/link_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class Links : public lm::page::LinkHandler {
  public:
    void linkOpened(const lm::page::PageLink&) override {}
    void linkClosed(const lm::page::PageLink& link) override {
        links.push_back("[" + json(link.href) + ", " + json(link.rel) + ", " + json(link.text) +
                        "]");
    }
    void text(std::string_view) override {}
    void base(std::string_view href) override { baseHref = std::string(href); }
    void robots(std::string_view) override {}

    std::optional<std::string> baseHref;
    std::vector<std::string> links;
};

} // namespace

int main(int argc, char** argv) {
    // Small chunks, so that every page also tests the chunk boundaries.
    const std::size_t chunk = 7;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(in)), {});
        Links links;
        lm::page::LinkReader reader(links);
        for (std::size_t at = 0; at < page.size(); at += chunk)
            reader.feed(std::string_view(page).substr(at, chunk));
        reader.finish();
        std::string line =
            "{\"base\": " + (links.baseHref ? json(*links.baseHref) : "null") + ", \"links\": [";
        for (std::size_t k = 0; k < links.links.size(); ++k)
            line += (k == 0 ? "" : ", ") + links.links[k];
        line += "]}\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
