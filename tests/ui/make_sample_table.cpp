// Writes a sample table file: `make_sample_table FILE` gives a few partners
// with results, `make_sample_table FILE ROWS` that many filled rows.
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
    return 0;
}
