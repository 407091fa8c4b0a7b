// libFuzzer target: any bytes read as a partner list give partners or a
// refusal, never a crash; every partner read can be kept by the table (its
// cells are GBK and its domain is a reduced, non-empty host), and importing
// the same list twice adds nothing the second time.
#include "table/link_table.h"
#include "table/partner_import.h"
#include "text/codec.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lm::table::PartnerList list = lm::table::readPartnerList(bytes);
    if (!list.refusal.empty()) {
        require(list.partners.empty());
        return 0;
    }
    for (const auto& partner : list.partners) {
        for (const std::string& cell : partner.cells)
            require(lm::text::gbk(lm::text::toUtf8(cell)) == cell);
        const std::string domain = lm::text::toUtf8(partner.cells[3]);
        require(!domain.empty() && lm::table::reduceDomain(domain) == domain);
    }
    lm::table::LinkTable table;
    table.applyColumnLayout();
    const auto first = lm::table::importPartners(table, list);
    require(first.added + first.skipped == static_cast<int>(list.partners.size()) + list.refused);
    require(table.rowCount() == 1 + first.added);
    const auto second = lm::table::importPartners(table, list);
    require(second.added == 0);
    return 0;
}
