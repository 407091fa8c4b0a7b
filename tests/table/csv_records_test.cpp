/*
 * Tests a CSV record reader. readAll builds a reader with the separator that separatorOf picks
 * from the text, calls next() until it fails, and after each record copies the record's line
 * number and fields. The cases check quoting, line breaks inside quotes, skipping blank records,
 * choosing tabs as the separator, and the limit on fields kept per record.
 */
#include "table/csv_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A list and the records it reads as: each record's line and fields.
struct Record {
    int line;
    std::vector<std::string> fields;
    bool operator==(const Record&) const = default;
};

struct ListCase {
    const char* name;
    std::string text;
    std::vector<Record> records;
};

// maxFields defaults to 64, which is more than any case here uses. Fields are read by int index
// from 0 to fieldCount(), so every field the reader reports for a record is copied.
std::vector<Record> readAll(std::string_view text, std::size_t maxFields = 64) {
    lm::table::CsvRecordReader reader(text, lm::table::separatorOf(text), maxFields);
    std::vector<Record> records;
    while (reader.next()) {
        Record& record = records.emplace_back(Record{reader.line(), {}});
        for (std::size_t k = 0; k < reader.fieldCount(); ++k)
            record.fields.emplace_back(reader.field(static_cast<int>(k)));
    }
    return records;
}

void PrintTo(const Record& r, std::ostream* os) {
    *os << "line " << r.line << ":";
    for (const auto& f : r.fields)
        *os << " [" << f << "]";
}

const ListCase ListCases[] = {
    {"CommasAndLineEnds", "a,b\r\nc,d\ne", {{1, {"a", "b"}}, {2, {"c", "d"}}, {3, {"e"}}}},
    {"TabsWhenTheFirstLineHasOne", "a\tb,c\nd\te", {{1, {"a", "b,c"}}, {2, {"d", "e"}}}},
    {"TabInQuotesIsNoSeparator", "\"a\tb\",c\n", {{1, {"a\tb", "c"}}}},
    {"QuotedSeparatorsLineBreaksAndQuotes",
     "\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",x\ny",
     {{1, {"a,b", "say \"hi\""}}, {2, {"two\nlines", "x"}}, {4, {"y"}}}},
    {"BlankRecordsArePassedOver", "\n,\na\n\n", {{3, {"a"}}}},
    // Blanks are text to the reader; the import trims its cells.
    {"BlanksOnlyAreARecord", "  \n", {{1, {"  "}}}},
    {"QuotedEmptyFieldIsNoBlankRecord", "\"\"\n", {{1, {""}}}},
    {"TextAfterAClosingQuoteStaysInTheField", "\"a\"b,c", {{1, {"ab", "c"}}}},
    {"BlanksBeforeAQuoteStayAndTheQuoteOpens", " \"a,b\",c", {{1, {" a,b", "c"}}}},
    {"UnclosedQuoteRunsToTheEnd", "\"a,b\nc", {{1, {"a,b\nc"}}}},
    {"EmptyText", "", {}},
};

class CsvRecords : public testing::TestWithParam<ListCase> {};

TEST_P(CsvRecords, ReadAsSpreadsheetsWriteThem) {
    EXPECT_EQ(readAll(GetParam().text), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRecords, testing::ValuesIn(ListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvRecordReader, KeepsNoFieldPastItsBound) {
    const std::vector<Record> read = readAll("a,b,c,d\ne,f", 2);
    EXPECT_EQ(read, (std::vector<Record>{{1, {"a", "b"}}, {2, {"e", "f"}}}));
    lm::table::CsvRecordReader reader("a", ',', 2);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.field(1), "");
    EXPECT_EQ(reader.field(-1), "");
}

} // namespace
