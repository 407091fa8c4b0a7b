// Bytes compressed as a web server sends them, for tests of compressed
// answers: gzip (windowBits 31), zlib's own format (15) or raw deflate (-15).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace lm::testsupport {

inline std::string compressed(const std::string& text, int windowBits = 31) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace lm::testsupport
