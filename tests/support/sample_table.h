// Link tables filled as after an update, for pictures and benchmarks.
#pragma once

#include "table/link_table.h"
#include "text/codec.h"

#include <array>
#include <filesystem>
#include <string>

namespace lm::testsupport {

// A few partners with every column filled in, as the window shows them after
// two update runs.
inline void fillShowcaseTable(table::LinkTable& table) {
    // Texts are UTF-8 literals, converted to GBK when stored; the fields follow table columns 2 to
    // 11, after the fixed target in column 1.
    struct Partner {
        const char* keyword;
        const char* name;
        const char* domain;
        const char* backlink;
        const char* baidu;
        const char* snapshot;
        const char* google;
        const char* soso;
        const char* yahoo;
        const char* quality;
    };
    // The last partner has only its keyword and domain, like a row that was added but not yet
    // updated.
    const std::array<Partner, 6> partners = {{
        {"网站建设", "青松网络", "www.qingsong.example", "正常", "12840(312)", "2011-8-26",
         "9650(-40)", "7310(25)", "15200(180)", "41|限制"},
        {"网站建设", "蓝海科技", "www.lanhai.example", "正常", "5320(0)", "2011-8-25", "4410(12)",
         "3988(-3)", "8870(64)", "28|正常"},
        {"网页设计", "白云设计", "www.baiyun.example", "没有链接", "860(-14)", "不在首页", "702(5)",
         "515(0)", "1290(-8)", "63|限制"},
        {"网站建设", "星光家居", "www.xingguang.example", "正常", "23100(1020)", "2011-8-26",
         "18800(300)", "12650(410)", "40210(950)", "35|正常"},
        {"建站", "红枫旅游网", "www.hongfeng.example", "正常", "1742(9)", "2011-8-19", "1210(0)",
         "998(17)", "3105(22)", "52|限制"},
        {"网站建设", "", "www.newpartner.example", "", "", "", "", "", "", ""},
    }};
    for (const Partner& p : partners) {
        // rowCount() taken before appending is the index the new row gets.
        const int row = table.rowCount();
        table.appendPartnerRow();
        const char* cells[] = {
            "www.mysite.example", p.keyword, p.name, p.domain, p.backlink, p.baidu,
            p.snapshot,           p.google,  p.soso, p.yahoo,  p.quality};
        // Columns 1 to 11 are set; column 0 is left as appendPartnerRow made it.
        for (int column = 1; column <= 11; ++column)
            table.setCellText(row, column, text::gbk(cells[column - 1]));
    }
}

// `rows` partner rows, every cell filled, for timing the window.
inline void fillLargeTable(table::LinkTable& table, int rows) {
    // Converted once, outside the loop; the per-row cells are built from these GBK strings and
    // ASCII, so they are stored without conversion.
    const std::string keyword = text::gbk("网站建设"), name = text::gbk("合作伙伴"),
                      normal = text::gbk("正常"), quality = text::gbk("41|限制");
    for (int i = 0; i < rows; ++i) {
        const int row = table.rowCount();
        table.appendPartnerRow();
        const std::string n = std::to_string(row);
        const std::string cells[] = {"www.mysite.example",
                                     keyword,
                                     name + n,
                                     "www.partner" + n + ".example",
                                     normal,
                                     n + "00(12)",
                                     "2011-8-26",
                                     n + "10(-3)",
                                     n + "20(0)",
                                     n + "30(7)",
                                     quality};
        for (int column = 1; column <= 11; ++column)
            table.setCellText(row, column, cells[column - 1]);
    }
}

// Writes a table file the program loads at start.
inline bool writeSampleTableFile(const std::filesystem::path& file, int largeRows) {
    table::LinkTable table;
    // The column layout is applied before any rows are filled.
    table.applyColumnLayout();
    // A negative largeRows selects the showcase partners; zero or more gives that many generated
    // rows. The result is what save() returns.
    if (largeRows < 0)
        fillShowcaseTable(table);
    else
        fillLargeTable(table, largeRows);
    return table.save(file);
}

} // namespace lm::testsupport
