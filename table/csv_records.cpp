#include "table/csv_records.h"

#include <algorithm>

namespace lm::table {

bool CsvRecordReader::next() {
    values_.clear();
    fields_.clear();
    recordLine_ = line_;
    std::size_t fieldAt = 0; // where the field under way starts in values_
    bool quoted = false, inQuotes = false, fieldStarted = false;
    bool blank = true; // the record so far holds nothing
    const auto endField = [&] {
        blank = blank && values_.size() == fieldAt && !quoted;
        // Columns past the last one a list may name are never read.
        if (fields_.size() < maxFields_)
            fields_.emplace_back(fieldAt, values_.size() - fieldAt);
        else
            values_.resize(fieldAt);
        fieldAt = values_.size();
        quoted = fieldStarted = false;
    };
    // True when the record holds something; a blank one is dropped and the
    // next one starts.
    const auto endRecord = [&] {
        endField();
        if (!blank) return true;
        values_.clear();
        fields_.clear();
        fieldAt = 0;
        recordLine_ = line_;
        return false;
    };
    const std::string_view text = text_;
    const auto endOfRun = [text](std::size_t i, auto isStop) {
        while (i < text.size() && !isStop(text[i]))
            ++i;
        return i;
    };
    for (std::size_t i = at_; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    values_ += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // Taken at once up to the next quote.
                const std::size_t end = endOfRun(i, [](char b) { return b == '"'; });
                const std::string_view run = text.substr(i, end - i);
                line_ += static_cast<int>(std::count(run.begin(), run.end(), '\n'));
                values_ += run;
                i = end - 1;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            inQuotes = quoted = fieldStarted = true;
        } else if (c == separator_) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line_;
            if (endRecord()) {
                at_ = i + 1;
                return true;
            }
        } else {
            // Text after a closing quote belongs to the same field.
            values_ += c;
            if (c != ' ' && c != '\t') fieldStarted = true;
            if (!fieldStarted) continue;
            // A started field runs to the next separator or line end: taken
            // at once rather than byte by byte.
            const std::size_t end = endOfRun(
                i + 1, [this](char b) { return b == separator_ || b == '\r' || b == '\n'; });
            values_ += text.substr(i + 1, end - (i + 1));
            i = end - 1;
        }
    }
    at_ = text.size();
    return (fieldStarted || quoted || values_.size() != fieldAt || !fields_.empty()) && endRecord();
}

char separatorOf(std::string_view text) {
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') inQuotes = !inQuotes;
        if (inQuotes) continue;
        if (c == '\t') return '\t';
        if (c == '\n' || c == '\r') break;
    }
    return ',';
}

} // namespace lm::table
