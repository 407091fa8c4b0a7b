// The six checks of a row update and what each one is: its code in the
// check store and on the command line, its name in the window, the result
// columns it writes and the search engine it asks. The row update, the
// store, the window's tips and the report all read them here.
#pragma once

#include "checks/engine_hosts.h"
#include "table/link_table.h"
#include "text/code_table.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lm::checks {

// The six checks of a row update, in the order they run.
enum class CheckKind { Backlink, BaiduIndex, BaiduSnapshot, GoogleIndex, SosoIndex, YahooLinks };
inline constexpr std::size_t CheckKinds = 6;

struct CheckKindInfo {
    CheckKind value;
    const char* code;       // in the check store and on the command line
    const char* windowName; // UTF-8: what the window calls the check
    // The result columns the check writes, in the order it writes them.
    std::span<const int> columns;
    // The search engine whose page it reads; none: the partner's own page.
    std::string EngineHosts::*engine;
};

namespace detail {
inline constexpr int BacklinkColumns[] = {table::col::Backlink, table::col::Quality};
inline constexpr int BaiduIndexColumns[] = {table::col::BaiduIndex};
inline constexpr int BaiduSnapshotColumns[] = {table::col::BaiduSnapshot};
inline constexpr int GoogleIndexColumns[] = {table::col::GoogleIndex};
inline constexpr int SosoIndexColumns[] = {table::col::SosoIndex};
inline constexpr int YahooLinksColumns[] = {table::col::YahooLinks};
} // namespace detail

// In the order of CheckKind.
inline constexpr std::array<CheckKindInfo, CheckKinds> CheckKindTable{{
    {CheckKind::Backlink, "backlink", "友情外链认证", detail::BacklinkColumns, nullptr},
    {CheckKind::BaiduIndex, "baidu", "百度收录", detail::BaiduIndexColumns, &EngineHosts::baidu},
    {CheckKind::BaiduSnapshot, "snapshot", "百度快照", detail::BaiduSnapshotColumns,
     &EngineHosts::baidu},
    {CheckKind::GoogleIndex, "google", "谷歌收录", detail::GoogleIndexColumns,
     &EngineHosts::google},
    {CheckKind::SosoIndex, "soso", "搜搜收录", detail::SosoIndexColumns, &EngineHosts::soso},
    {CheckKind::YahooLinks, "yahoo", "雅虎外链", detail::YahooLinksColumns, &EngineHosts::yahoo},
}};

// The table text::codeOf and text::valueOfCode read.
constexpr const auto& codeTable(CheckKind) {
    return CheckKindTable;
}

constexpr const CheckKindInfo& checkKindInfo(CheckKind kind) {
    return CheckKindTable[static_cast<std::size_t>(kind)];
}

// "backlink", "baidu", "snapshot", "google", "soso", "yahoo".
constexpr const char* checkKindCode(CheckKind kind) {
    return checkKindInfo(kind).code;
}

// The engine (its index in EngineCodes) whose count the check reads; none
// for the backlink check and the snapshot. A count check's code is its
// engine's name.
constexpr std::optional<std::size_t> engineOfCheck(CheckKind kind) {
    const std::string_view code = checkKindCode(kind);
    for (std::size_t i = 0; i < EngineCodes.size(); ++i)
        if (code == EngineCodes[i]) return i;
    return std::nullopt;
}

// The check that writes result column `column` (5 to 11); none for any
// other column.
constexpr std::optional<CheckKind> checkKindOfColumn(int column) {
    for (const CheckKindInfo& info : CheckKindTable)
        for (const int written : info.columns)
            if (written == column) return info.value;
    return std::nullopt;
}

} // namespace lm::checks
