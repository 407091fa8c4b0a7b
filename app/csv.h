// The link table as CSV: UTF-8, RFC 4180 quoting, one record per row.
#pragma once

#include "table/link_table.h"

#include <string>

namespace lm::app {

std::string tableAsCsv(const table::LinkTable& table);

} // namespace lm::app
