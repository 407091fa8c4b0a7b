#include "ui/qt_text.h"

#include "text/codec.h"

#include <algorithm>

namespace lm::ui {

QString fromGbk(std::string_view gbk) {
    // Most cells (domains, counts) are ASCII, which both encodings share.
    if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return (c & 0x80) == 0; }))
        return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    return QString::fromStdString(text::toUtf8(gbk));
}

std::string toGbk(const QString& text) {
    return text::fromUtf8(text.toStdString());
}

} // namespace lm::ui
