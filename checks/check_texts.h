// The checks' and workers' own texts: status texts, cell values, patterns,
// message boxes. Written here once in UTF-8 and converted to GBK once.
#pragma once

#include <string>

namespace lm::checks {

struct CheckTexts {
    // Status texts of the checks.
    std::string backlinkStatus, baiduIndexStatus, snapshotStatus, googleIndexStatus,
        sosoIndexStatus, yahooLinksStatus;

    // Patterns of the count checks and what is removed from their captures.
    std::string baiduIndexPattern, googleIndexPattern, sosoIndexPattern, yahooLinksPattern;
    std::string removeShu, removeYue;

    // Cell values.
    std::string linkNormal, linkSuspicious, noLink, none, limited, notOnFirstPage;

    // Worker status texts: "选中 " + row + " 更新", "更新第 " + row + " 行".
    std::string selectedPrefix, selectedSuffix, rowPrefix, rowSuffix, allDone;
    std::string stopped; // after the user's stop
    // "无法获取网页 " + the address asked for: a check's page gave no answer.
    std::string noAnswerPrefix;
    // "检查出错 " + the check's code + "：" + why: a check failed (threw).
    std::string checkFailedPrefix, checkFailedSeparator;
    // "更新出错，已中止：" + why: an update procedure itself failed (threw).
    std::string runFailedPrefix;

    // Message boxes.
    std::string noRowText, noRowTitle, incompleteRowText, incompleteRowTitle, blankRowText,
        blankRowTitle;
};

// Built on first use, then shared read-only by every thread.
const CheckTexts& checkTexts();

} // namespace lm::checks
