// The records of a comma- or tab-separated list (a spreadsheet's CSV or
// tab-separated text), read as spreadsheets write them. A unit of its own:
// the partner import reads untrusted lists through it, and its bounds on
// what a record may hold are its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lm::table {

// Reads UTF-8 text as records of fields, quoted as spreadsheets quote: a
// field that starts with '"' runs to the next lone '"', "" stands for one.
// Blank records are passed over. One record at a time, in one buffer used
// again for each, so that reading a list of any length allocates next to
// nothing; fields past the first `maxFields` of a record are never kept.
class CsvRecordReader {
  public:
    CsvRecordReader(std::string_view text, char separator, std::size_t maxFields)
        : text_(text), separator_(separator), maxFields_(maxFields) {}

    // Reads the next record that is not blank; false at the end of the text.
    bool next();
    // Where the record starts, from 1.
    int line() const { return recordLine_; }
    std::size_t fieldCount() const { return fields_.size(); }
    // The k-th field of the record, or nothing past its last.
    std::string_view field(int k) const {
        if (k < 0 || static_cast<std::size_t>(k) >= fields_.size()) return {};
        const auto [at, size] = fields_[static_cast<std::size_t>(k)];
        return std::string_view(values_).substr(at, size);
    }

  private:
    std::string_view text_;
    char separator_;
    std::size_t maxFields_;
    std::size_t at_ = 0; // where reading goes on
    int line_ = 1, recordLine_ = 1;
    std::string values_;                                      // the fields' texts
    std::vector<std::pair<std::size_t, std::size_t>> fields_; // their places in values_
};

// The separator of a list: a tab when its first line has one outside
// quotes, else a comma.
char separatorOf(std::string_view text);

} // namespace lm::table
