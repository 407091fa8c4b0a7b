// The install location compiled into the program; the build gives
// LM_INSTALL_BINDIR (the bin folder under the install prefix).
#include "app/paths.h"

namespace lm::app {

std::filesystem::path installedBinDir() {
    return LM_INSTALL_BINDIR;
}

} // namespace lm::app
