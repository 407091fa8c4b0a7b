// The table's GBK text to what Qt shows, and what the user typed back to GBK,
// both through the GB18030 codec.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace lm::ui {

// Bytes that are not valid GB18030 show as U+FFFD.
QString fromGbk(std::string_view gbk);
std::string toGbk(const QString& text);

} // namespace lm::ui
