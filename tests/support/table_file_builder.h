// Composes table files byte by byte, independently of the program's writer,
// for golden comparisons and for hostile files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::testsupport {

// Builds a table file in memory. Records for each section are collected as byte strings. build()
// copies the property block, writes the record counts into it at fixed offsets, and then emits the
// magic, the version, the block, the row heights, the column widths and the sections in file
// order. Every integer is 32-bit little-endian.
class TableFileBuilder {
  public:
    // The property block a fresh link table writes (counts are set by build()).
    explicit TableFileBuilder(int version = 6) : version_(version) {
        // Byte offsets into the 464-byte property block, with their initial values; build() later
        // overwrites the count fields.
        const std::pair<int, std::int32_t> initial[] = {
            {8, 1},         {12, 1},        {16, 20},  {20, 67},  {24, 0xC0C0C0}, {28, 0xFFFFFF},
            {32, 0},        {36, 0xFF0000}, {40, 3},   {44, 1},   {48, 1},        {52, 1},
            {56, 1},        {60, 0},        {64, 1},   {68, 0},   {72, 1},        {76, 0xFFFFFF},
            {80, 0xFFFFFF}, {436, 60},      {440, 60}, {444, 40}, {448, 40},      {452, 20},
            {456, 20},      {460, 20}};
        for (auto [offset, value] : initial)
            setProperty(offset, value);
    }

    // Overwrites four little-endian bytes in place; the offset plus four must stay within the 464
    // bytes.
    void setProperty(int offset, std::int32_t value) { put(block_, offset, value); }
    // Overrides a count that build() would otherwise derive.
    void forceCount(int offset, std::int32_t value) { forced_.push_back({offset, value}); }

    // Public and written as they are; build() stores their sizes at offsets 0 and 4.
    std::vector<std::int32_t> rowHeights{20};
    std::vector<std::int32_t> columnWidths{31, 103, 100, 100, 103, 67, 67, 67, 67, 67, 67, 56};

    // Version 6 stores a length that counts the closing NUL, so "abc" becomes length 4, then abc
    // and a zero byte; other versions use a fixed 256-byte field padded with zeros.
    void cell(int row, int column, std::string_view text) {
        std::string r;
        add(r, row);
        add(r, column);
        if (version_ == 6) {
            add(r, static_cast<std::int32_t>(text.size() + 1));
            r.append(text);
            r.push_back('\0');
        } else {
            std::string field(256, '\0');
            field.replace(0, text.size(), text);
            r.append(field);
        }
        add(r, 0); // check value
        add(r, 0); // picture length
        cells_.push_back(r);
    }
    void flag(int row, int column, std::int32_t value) { attribute(6, row, column, value); }
    // Kinds 0-5: background, text colour, text format, diagonal, margin, password; 6: flags.
    void attribute(int kind, int row, int column, std::int32_t value) {
        std::string r;
        add(r, row);
        add(r, column);
        add(r, value);
        attributes_[kind].push_back(r);
    }
    // The record is padded or cut to 40 bytes with its item count at offset 36, and then each item
    // is padded or cut to 100 bytes.
    void columnType(std::string record40, std::vector<std::string> items) {
        record40.resize(40, '\0');
        put(record40, 36, static_cast<std::int32_t>(items.size()));
        for (auto& item : items) {
            item.resize(100, '\0');
            record40 += item;
        }
        columnTypes_.push_back(record40);
    }
    // Fixed-width records of six integers (24 bytes); formula and total records below are four
    // integers (16 bytes).
    void merged(std::array<std::int32_t, 6> fields) { merged_.push_back(ints(fields)); }
    void font(int row, int column, std::string logfont60) {
        logfont60.resize(60, '\0');
        std::string r;
        add(r, row);
        add(r, column);
        fonts_.push_back(r + logfont60);
    }
    void formula(std::array<std::int32_t, 4> fields) { formulas_.push_back(ints(fields)); }
    void total(std::array<std::int32_t, 4> fields) { totals_.push_back(ints(fields)); }

    // The twelve header texts and header flags of a fresh table (GBK).
    void headerRow(const std::vector<std::string>& texts) {
        // Header cells go in row 0, one per text, starting at column 0.
        for (int c = 0; c < static_cast<int>(texts.size()); ++c)
            cell(0, c, texts[c]);
    }

    std::string build() const {
        // Works on a copy, so build() can be called again after more records are added.
        std::string block = block_;
        put(block, 0, static_cast<std::int32_t>(rowHeights.size()));
        put(block, 4, static_cast<std::int32_t>(columnWidths.size()));
        put(block, 84, static_cast<std::int32_t>(columnTypes_.size()));
        put(block, 88, static_cast<std::int32_t>(merged_.size()));
        put(block, 92, static_cast<std::int32_t>(cells_.size()));
        put(block, 96, static_cast<std::int32_t>(fonts_.size()));
        // The seven attribute counts sit at offsets 100 to 124.
        for (int k = 0; k < 7; ++k)
            put(block, 100 + 4 * k, static_cast<std::int32_t>(attributes_[k].size()));
        put(block, 128, static_cast<std::int32_t>(formulas_.size()));
        put(block, 132, static_cast<std::int32_t>(totals_.size()));
        for (auto [offset, value] : forced_)
            put(block, offset, value);
        constexpr std::size_t blockSizes[] = {124, 128, 132, 136, 464, 464};
        // Cutting the block to the version's size also drops the counts of sections that version
        // lacks. Version 1 ends at 124, before the flag count; version 2 ends at 128, before the
        // formula count; version 3 ends at 132, before the totals count.
        block.resize(blockSizes[version_ - 1]);

        // The header is the four magic bytes, then the version, then a zero integer.
        std::string out = "EGRD";
        add(out, version_);
        add(out, 0);
        out += block;
        for (auto h : rowHeights)
            add(out, h);
        for (auto w : columnWidths)
            add(out, w);
        // After the heights and widths, these sections follow in this order, each record's bytes
        // back to back with no separators.
        for (auto* section : {&columnTypes_, &merged_, &cells_, &fonts_})
            for (const auto& r : *section)
                out += r;
        // Flags (kind 6) are written from version 2, formulas from version 3 and totals from
        // version 4; for older versions these records are left out.
        for (int k = 0; k < 7; ++k)
            if (k < 6 || version_ >= 2)
                for (const auto& r : attributes_[k])
                    out += r;
        if (version_ >= 3)
            for (const auto& r : formulas_)
                out += r;
        if (version_ >= 4)
            for (const auto& r : totals_)
                out += r;
        return out;
    }

    // Appends the value little-endian: 0x01020304 gives the bytes 04 03 02 01.
    static void add(std::string& s, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(u >> (8 * i)));
    }

  private:
    static void put(std::string& s, int offset, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            s[offset + i] = static_cast<char>(u >> (8 * i));
    }
    template <std::size_t N> static std::string ints(const std::array<std::int32_t, N>& fields) {
        std::string r;
        for (auto f : fields)
            add(r, f);
        return r;
    }

    int version_;
    std::string block_ = std::string(464, '\0');
    std::vector<std::pair<int, std::int32_t>> forced_;
    std::vector<std::string> columnTypes_, merged_, cells_, fonts_, formulas_, totals_;
    std::array<std::vector<std::string>, 7> attributes_;
};

} // namespace lm::testsupport
