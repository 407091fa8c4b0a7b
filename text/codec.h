// Conversions between the program's GBK text and UTF-8.
//
// The program's own texts are written in UTF-8 source and converted to GBK
// once. What a user types or sees goes through GB18030, which equals GBK byte
// for byte on every GBK character and loses nothing typed outside it.
#pragma once

#include <string>
#include <string_view>

namespace lm::text {

// UTF-8 to GBK, for the program's own texts (all of them are GBK characters).
std::string gbk(std::string_view utf8);

// GB18030 bytes (a table cell) to UTF-8 for display; bytes that are not valid
// GB18030 become U+FFFD, one per byte, and the rest is kept.
std::string toUtf8(std::string_view gb18030);

// toUtf8 for text that is mostly ASCII (cells, domains, addresses): ASCII is
// the same in both encodings and is copied as it is, without the converter
// that toUtf8 opens, which costs more than storing a check.
std::string toUtf8UnlessAscii(std::string_view gb18030);

// UTF-8 (what the user typed) to GB18030 bytes for the table. Invalid UTF-8
// bytes are dropped.
std::string fromUtf8(std::string_view utf8);

// `bytes` as valid UTF-8: every ill-formed sequence (a stray continuation
// byte, a cut or overlong sequence, a surrogate, a value above U+10FFFF)
// becomes U+FFFD, one per maximal ill-formed part, as the encoding standard
// decodes it; valid text passes unchanged. For text from pages on its way
// to the command line's output.
std::string validUtf8(std::string_view bytes);

// True when the system's iconv converts between UTF-8, GBK and GB18030 both
// ways. Without it every Chinese text of the program would come out empty.
bool codecWorks();

} // namespace lm::text
