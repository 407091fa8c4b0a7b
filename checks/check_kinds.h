// The six checks of a row update and what each one is: its code in the
// check store and on the command line, the result columns it writes and the
// search engine it asks. The row update, the window's tips and the report
// all read them here.
#pragma once

#include "checks/engine_hosts.h"
#include "table/link_table.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace lm::checks {

// The six checks of a row update, in the order they run.
enum class CheckKind { Backlink, BaiduIndex, BaiduSnapshot, GoogleIndex, SosoIndex, YahooLinks };
inline constexpr std::size_t CheckKinds = 6;

struct CheckKindInfo {
    CheckKind kind;
    const char* code;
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
    {CheckKind::Backlink, "backlink", detail::BacklinkColumns, nullptr},
    {CheckKind::BaiduIndex, "baidu", detail::BaiduIndexColumns, &EngineHosts::baidu},
    {CheckKind::BaiduSnapshot, "snapshot", detail::BaiduSnapshotColumns, &EngineHosts::baidu},
    {CheckKind::GoogleIndex, "google", detail::GoogleIndexColumns, &EngineHosts::google},
    {CheckKind::SosoIndex, "soso", detail::SosoIndexColumns, &EngineHosts::soso},
    {CheckKind::YahooLinks, "yahoo", detail::YahooLinksColumns, &EngineHosts::yahoo},
}};

constexpr const CheckKindInfo& checkKindInfo(CheckKind kind) {
    return CheckKindTable[static_cast<std::size_t>(kind)];
}

// "backlink", "baidu", "snapshot", "google", "soso", "yahoo".
constexpr const char* checkKindCode(CheckKind kind) {
    return checkKindInfo(kind).code;
}

// The check that writes result column `column` (5 to 11); none for any
// other column.
constexpr std::optional<CheckKind> checkKindOfColumn(int column) {
    for (const CheckKindInfo& info : CheckKindTable)
        for (const int written : info.columns)
            if (written == column) return info.kind;
    return std::nullopt;
}

} // namespace lm::checks
