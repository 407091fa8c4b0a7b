// From the bytes of a fetched page to the text the reading reads: a gzip or
// deflate body decoded, the page's character set found (HTTP header, byte
// order mark, <meta> prescan, detector) and its bytes turned into UTF-8.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace lm::page {

// The character set a page is read in, and where that came from.
struct PageCharset {
    std::string name;   // a name iconv knows
    std::string source; // "http", "bom", "meta", "detected" or "default"
};
// The character set of `body` sent with the Content-Type `contentType`: the
// header's charset, a byte order mark, the first declaration that a
// browser's prescan finds in the first 4 KB, or the detector's guess, in
// that order; UTF-8 when none tells.
PageCharset pageCharset(std::string_view body, std::string_view contentType);

// The body of a gzip or deflate answer decoded: at most `cap` + 1 bytes, so
// that a longer page is known to be longer.
struct Inflated {
    std::string text;
    // The stream stops before its end: the decoded text is only the
    // start of the page.
    bool cut = false;
    // The stream is not gzip or deflate, is damaged, or fails its check
    // (gzip's CRC-32 and length, zlib's Adler-32): a browser shows an error,
    // not a page.
    bool broken = false;
};

Inflated inflated(std::string_view body, bool gzip, std::size_t cap);

// Turns the page's bytes into UTF-8 for the reading, chunk by chunk, into
// one buffer sized for a chunk: what the reading holds does not grow with the
// page. Bytes the character set does not know become U+FFFD; a character cut
// by a chunk boundary waits for the rest.
class Utf8Decoder {
  public:
    explicit Utf8Decoder(const std::string& charset);
    ~Utf8Decoder();
    Utf8Decoder(const Utf8Decoder&) = delete;
    Utf8Decoder& operator=(const Utf8Decoder&) = delete;

    // `bytes` as UTF-8, valid until the next call. A page read as UTF-8 is
    // read as it is.
    std::string_view decode(std::string_view bytes, bool last);

  private:
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    std::string out_;
    std::string cut_; // the start of a character cut by the chunk boundary
};

} // namespace lm::page
