// Kills a process that is saving the link table, again and again, and checks
// after every kill that the table file on disk is a complete table the
// process saved, that no stray temporary file survives the next start, and
// that the backup the next start makes equals the table file.
//
// Usage: reliability_kill_saves [KILLS] [SEED]   (exit code 0 when no table was lost)
#include "app/settings.h"
#include "app/startup.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "table/table_file.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using lm::table::LinkTable;

namespace {

constexpr int MaxRows = 1500;

// Save number `n` of the child: the counter in row 1, column 1, and a table
// that grows with every save, so that later saves take longer to write.
void fillTable(LinkTable& table, int n) {
    const int rows = std::min(1 + n * 7, MaxRows);
    while (table.rowCount() <= rows) {
        const int r = table.rowCount();
        table.appendPartnerRow();
        table.setCellText(r, 4, "www.partner" + std::to_string(r) + ".example");
        table.setCellText(r, 6, "1230000(1000)");
    }
    table.setCellText(1, 1, std::to_string(n));
}

std::string expectedFile(int n) {
    LinkTable table;
    table.applyColumnLayout();
    for (int i = 1; i <= n; ++i)
        fillTable(table, i);
    return lm::table::encodeTableFile(table.snapshot());
}

[[noreturn]] void saveForever(const fs::path& tableFile, int reportFd) {
    LinkTable table;
    table.applyColumnLayout();
    for (int n = 1;; ++n) {
        fillTable(table, n);
        if (table.save(tableFile)) {
            const char done = 1;
            if (::write(reportFd, &done, 1) != 1) _exit(3);
        }
    }
}

struct Figures {
    int kills = 0, tablesChecked = 0, tablesLost = 0, noSaveYet = 0;
};

void check(bool ok, const char* what, int kill, Figures& f) {
    if (ok) return;
    ++f.tablesLost;
    std::fprintf(stderr, "kill %d: %s\n", kill, what);
}

} // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 100;
    const unsigned seed =
        argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMicros(0, 60'000);
    Figures f;
    const fs::path root =
        fs::temp_directory_path() / ("linkmonitor-kill-" + std::to_string(::getpid()));

    for (int kill = 1; kill <= kills; ++kill) {
        fs::remove_all(root);
        const auto paths = lm::app::Paths::under(root);
        fs::create_directories(paths.dataDir);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 2;
        const pid_t child = ::fork();
        if (child < 0) return 2;
        if (child == 0) {
            ::close(pipeFds[0]);
            saveForever(paths.tableFile, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        int completedSaves = 0;
        char buf[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            completedSaves += int(n);
        ::close(pipeFds[0]);
        ++f.kills;

        const auto onDisk = lm::table::readWholeFile(paths.tableFile);
        if (!onDisk) {
            if (completedSaves == 0) ++f.noSaveYet;
            check(completedSaves == 0, "no table file after a completed save", kill, f);
            continue;
        }
        ++f.tablesChecked;
        LinkTable loaded;
        if (!loaded.load(paths.tableFile)) {
            check(false, "the table file does not load", kill, f);
            continue;
        }
        const int n = std::atoi(loaded.cellText(1, 1).c_str());
        // The last completed save, or the one under way when the rename had
        // happened but its report had not reached us.
        check(n == completedSaves || n == completedSaves + 1, "not the last save", kill, f);
        check(*onDisk == expectedFile(n), "the file differs from what was saved", kill, f);

        // The next start leaves no temporary behind and backs up this table.
        lm::app::Settings settings(paths);
        LinkTable restarted;
        lm::app::startUp(settings, restarted);
        for (const auto& entry : fs::directory_iterator(paths.dataDir)) {
            const auto name = entry.path().filename().string();
            // backups/ holds the dated copies of the backup.
            check(name == "data.txt" || name == "data_bak.txt" || name == "backups",
                  "a stray file after the next start", kill, f);
        }
        check(lm::table::readWholeFile(paths.backupFile) == onDisk, "the backup differs", kill, f);
    }
    fs::remove_all(root);
    std::printf("kills: %d, tables checked: %d, killed before a first save: %d, tables lost: %d "
                "(seed %u)\n",
                f.kills, f.tablesChecked, f.noSaveYet, f.tablesLost, seed);
    return f.tablesLost == 0 ? 0 : 1;
}
