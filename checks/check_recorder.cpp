#include "checks/check_recorder.h"

namespace lm::checks {

const char* checkKindCode(CheckKind kind) {
    switch (kind) {
    case CheckKind::Backlink:
        return "backlink";
    case CheckKind::BaiduIndex:
        return "baidu";
    case CheckKind::BaiduSnapshot:
        return "snapshot";
    case CheckKind::GoogleIndex:
        return "google";
    case CheckKind::SosoIndex:
        return "soso";
    case CheckKind::YahooLinks:
        return "yahoo";
    }
    return "backlink";
}

} // namespace lm::checks
