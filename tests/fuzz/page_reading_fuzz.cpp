// libFuzzer target for the reading of pages: any bytes in any chunking give
// the same links, base and title as the bytes in one piece, and every link
// resolves (or fails to) without harm.
#include "net/url.h"
#include "page/link_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

struct Reading : lm::page::LinkHandler {
    std::string links; // every link, and the text around them
    std::string baseHref;
    void linkOpened(const lm::page::PageLink& link) override {
        require(link.tag != nullptr);
        links += "<" + link.href + "|" + link.rel + ">";
    }
    void linkClosed(const lm::page::PageLink& link) override {
        require(link.text.size() <= lm::page::LinkReader::MaxLinkText);
        links += "[" + link.text + "]";
    }
    void text(std::string_view) override {}
    void base(std::string_view href) override { baseHref = "set:" + std::string(href); }
    void robots(std::string_view content) override { links += "{" + std::string(content) + "}"; }
};

// The reading of `page` fed in chunks whose sizes come from `sizes`, in turn.
std::string read(std::string_view page, const std::vector<std::size_t>& sizes) {
    Reading reading;
    lm::page::LinkReader reader(reading);
    for (std::size_t i = 0; !page.empty(); ++i) {
        const std::size_t n = sizes.empty() ? page.size() : sizes[i % sizes.size()];
        reader.feed(page.substr(0, n));
        page.remove_prefix(std::min(n, page.size()));
    }
    reader.finish();
    return reading.links + "\n" + reading.baseHref + "\n" + reader.title();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first bytes, up to the first 0xFF, give the chunk sizes (1-64).
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    while (at < size && at < 8 && data[at] != 0xFF)
        sizes.push_back(1 + data[at++] % 64);
    if (at < size) ++at;
    const std::string_view page(reinterpret_cast<const char*>(data) + at, size - at);

    const std::string whole = read(page, {});
    require(read(page, sizes) == whole);
    require(read(page, {1}) == whole);

    const auto base = lm::net::parseUrl("http://partner.example/dir/page.html");
    require(base.has_value());
    const auto url = lm::net::parseUrl(page.substr(0, 256), &*base);
    if (url && url->web()) {
        // An address written out parses to itself.
        const auto again = lm::net::parseUrl(url->href());
        require(again && again->href() == url->href());
    }
    return 0;
}
