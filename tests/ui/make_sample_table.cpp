// Writes a sample table file: `make_sample_table FILE` gives a few partners
// with results and, beside FILE, a check store with their last update;
// `make_sample_table FILE ROWS` that many filled rows.
#include "history/check_store.h"
#include "support/sample_store.h"
#include "support/sample_table.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: make_sample_table FILE [ROWS]\n";
        return 2;
    }
    const int rows = argc == 3 ? std::atoi(argv[2]) : -1;
    if (!lm::testsupport::writeSampleTableFile(argv[1], rows)) {
        std::cerr << "make_sample_table: cannot write " << argv[1] << "\n";
        return 1;
    }
    if (rows >= 0) return 0;
    lm::table::LinkTable table;
    const auto store = lm::history::checkStoreFile(std::filesystem::path(argv[1]).parent_path());
    if (!table.load(argv[1]) || !lm::testsupport::writeSampleStore(table, store)) {
        std::cerr << "make_sample_table: cannot write " << store.string() << "\n";
        return 1;
    }
    return 0;
}
