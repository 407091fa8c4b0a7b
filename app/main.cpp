// linkmonitor: watches reciprocal links and search-engine counts of link partners.
#include "app/console_feedback.h"
#include "app/csv.h"
#include "app/paths.h"
#include "app/report.h"
#include "app/run_news.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_mode.h"
#include "checks/workers.h"
#include "history/check_store.h"
#include "history/recorder_thread.h"
#include "history/run_findings.h"
#include "net/fetch.h"
#include "table/link_table.h"
#include "table/partner_import.h"
#include "text/codec.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <signal.h>
#include <unistd.h>

namespace {

// A text from a page, the table, the user's files or the command line, as
// the terminal may show it.
std::string shown(std::string_view utf8) {
    return lm::app::safeText(utf8, lm::app::SafeFor::Terminal);
}

constexpr std::string_view Usage = R"(Usage: linkmonitor [--data DIR] [OPTION]
Watches the link partners kept in the table file data.txt of its data folder.
Without an option it opens its window.

  --data DIR    keep the table and the settings files in DIR instead of the
                usual data folder (see below); DIR is created when missing
  --print       start up without a window and print the link table as CSV (UTF-8)
  --print --bom the same after a UTF-8 byte-order mark, so that a spreadsheet
                reads the Chinese (the window's row menu exports the same
                with 导出 CSV…)
  --update-all  start up without a window and update every partner row, as the
                window's update-all button does: status lines go to standard
                output, messages to standard error (answered OK at once), the
                table is saved after every row and the delay file is honoured;
                the facts of every check go into data/checks.sqlite, and what
                this run found is summed up on standard error as the window's
                balloon says it: what changed since a partner's previous
                check, a site that began to block the program or whose page
                stopped being HTML (said once, when it begins), and every
                check whose page gave no answer (row, domain, check, address,
                reason), so that a run whose standard output is thrown away
                still says which; rows are named as the window's 序列 column
                shows them ("序列 8（第 7 行）" where the heading and the
                position differ).
                A crontab line that mails only when it matters:
                  0 6 * * * linkmonitor --update-all >/dev/null
  --report      print the latest facts and link audit of every partner row as
                CSV (UTF-8, CRLF): row, domain, target, keyword, the cells
                verdict to quality, audit, anchor_text, rel, final_url,
                http_status, outbound, followable, checked_at, baidu_count,
                google_count, soso_count, yahoo_count, seq (the row's heading
                in the 序列 column); audit is one of linked,
                linked_other_text, linked_not_followable, not_linked, blocked,
                not_fetched, not_html; only reads (no lock); exits with 1 when
                the check store is damaged
  --report --json
                the same, one JSON object per row and line
  --history DOMAIN
                print every stored check of the partner with this domain,
                oldest first, as CSV: the columns of --report without row
                and seq
  --changes     print what the latest update of each partner row changed, as
                CSV: row, domain, change, before, after, seq; change is one of
                link_lost, link_found, anchor_changed, not_followable,
                followable, noindex, not_fetched_twice, count_fell; the link
                is compared with the partner's last check that read its page;
                identical rows are one partner ("2 5" in the row field)
  --verbose     name the data folder on standard error on every run (without
                it, only when the folder is created)
  --import FILE append the partners of FILE to the table: a CSV or
                tab-separated list (UTF-8 with or without BOM, or GBK), whose
                first line names the columns (domain,name,target,keyword or
                网站域名,网站名称,链接对象,链接关键词) or, without such a line,
                holds the first partner with the columns in the table's order
                (target, keyword, name, domain). A domain already in the table
                is skipped, one written as an address (http://host/path) is
                reduced to host[:port], a row without a domain or with a text
                that GBK has not is refused; every such row is named on
                standard error, then "导入 N 行，跳过 M 行". The table is saved
                once. Exit codes: 0 imported (rows may have been skipped),
                1 the table could not be saved, 2 another program is using the
                data folder, 5 FILE (or the table file) cannot be read or FILE
                is no partner list; on any error nothing is changed
  --help        show this help and exit

Exit codes, the first that applies:
  64  the command line is wrong (an unknown option, a missing value)
  1   the table could not be saved (standard error names the file and the
      reason); --report, --history, --changes: the check store is damaged;
      or the program could not run at all (no display for the window, no
      home folder, no GBK support, output that cannot be written)
  2   another program is using the data folder; nothing was changed
  5   the table file cannot be read (--print, --update-all, --report,
      --changes, --import); standard error says which copy keeps the table;
      --import: FILE cannot be read or is no partner list
  3   --update-all: a partner lost its link, or its link became not followable
  4   --update-all: a page gave no answer (its cells were left as they were)
  130, 143  --update-all: stopped by SIGINT or SIGTERM (saved as after every row);
      a loss or a page without answer found before the stop gives 3 or 4
  129, 130, 143  the window: ended by SIGHUP, SIGINT or SIGTERM as a stop and a
      close would (the check under way ended, the table saved, no browser)
  0   done: the table printed, or every row updated and saved
)";

constexpr std::string_view WindowKeys = R"(
In the window (the row menu opens with a right click, the Menu key or
Shift+F10; the table's own texts and buttons are as always):
  Ctrl+F       查找…: find a row by domain, name or target; Enter: the next
  Ctrl+Z       撤销删除: put the row deleted last back and save
  Ctrl+Pause   停止更新: stop the update after the check under way (Pause/Break key)
  Ctrl+V       append the rows on the clipboard (tab-separated, as with
               --import) when the table, not a cell editor, has the focus
  导入伙伴…    import a list as --import does;  导出 CSV…  as --print --bom
)";

constexpr std::string_view Diagnostics = R"(
Diagnostics:
  --first-paint      open the window, print "first-paint" once it has been
                     painted, and end
  --screenshots DIR  save pictures of the windows into DIR, and end
)";

// The data-folder rule, with the install location filled in.
std::string dataFolderHelp() {
    return "\nData folder:\n"
           "  Without --data, the program installed in " +
           lm::app::installedBinDir().string() +
           " keeps its files in\n"
           "  $XDG_DATA_HOME/linkmonitor/data, or in ~/.local/share/linkmonitor/data\n"
           "  when XDG_DATA_HOME is not set; run from anywhere else, a build folder or\n"
           "  a copied folder, it keeps them in data/ beside the executable. A run\n"
           "  without a window names the folder on standard error when it creates it\n"
           "  there (with --verbose, whenever it is not beside the executable).\n";
}

// The options of one run. Errors name the option, so that a typing slip in a
// crontab line is found from the message alone.
struct CommandLine {
    std::string mode; // empty: the window
    std::filesystem::path screenshotFolder;
    std::filesystem::path dataFolder; // as given; empty without --data
    bool json = false;                // --json, with --report
    bool bom = false;                 // --bom, with --print
    bool verbose = false;             // --verbose
    std::string historyDomain;        // --history DOMAIN
    std::filesystem::path importFile; // --import FILE, as given
    std::string error;
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine c;
    bool dataGiven = false;
    for (int i = 1; i < argc && c.error.empty(); ++i) {
        const std::string arg = argv[i];
        if (arg == "--history" || arg == "--import") {
            if (i + 1 >= argc || *argv[i + 1] == '\0') {
                c.error =
                    "option '" + arg + "' needs " + (arg == "--history" ? "a domain" : "a file");
                break;
            }
            if (!c.mode.empty())
                c.error = "options '" + c.mode + "' and '" + arg + "' cannot be used together";
            c.mode = arg;
            if (arg == "--history")
                c.historyDomain = argv[++i];
            else
                c.importFile = argv[++i];
            continue;
        }
        const bool takesFolder = arg == "--data" || arg == "--screenshots";
        const bool isMode = takesFolder ? arg == "--screenshots"
                                        : arg == "--print" || arg == "--update-all" ||
                                              arg == "--report" || arg == "--changes" ||
                                              arg == "--help" || arg == "--first-paint";
        if (arg == "--json" || arg == "--verbose" || arg == "--bom") {
            bool& flag = arg == "--json" ? c.json : arg == "--bom" ? c.bom : c.verbose;
            if (flag) c.error = "option '" + arg + "' is given twice";
            flag = true;
            continue;
        }
        if (!takesFolder && !isMode) {
            c.error =
                (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg + "'";
            break;
        }
        if (takesFolder && (i + 1 >= argc || *argv[i + 1] == '\0')) {
            c.error = "option '" + arg + "' needs a folder";
            break;
        }
        if (arg == "--data") {
            if (dataGiven) c.error = "option '--data' is given twice";
            dataGiven = true;
            c.dataFolder = argv[++i];
            continue;
        }
        if (c.mode == arg) {
            c.error = "option '" + arg + "' is given twice";
        } else if (!c.mode.empty()) {
            c.error = "options '" + c.mode + "' and '" + arg + "' cannot be used together";
        }
        c.mode = arg;
        if (arg == "--screenshots") c.screenshotFolder = argv[++i];
    }
    if (c.error.empty() && c.json && c.mode != "--report")
        c.error = "option '--json' goes only with '--report'";
    if (c.error.empty() && c.bom && c.mode != "--print")
        c.error = "option '--bom' goes only with '--print'";
    return c;
}

constexpr int ExitUsage = 64; // EX_USAGE of sysexits.h

int printTable(const lm::app::Paths& paths, bool bom) {
    lm::table::LinkTable table;
    lm::app::Settings settings(paths);
    // Only reads: no lock, so that it works beside a running window.
    const auto folder = settings.openFolder(lm::app::FolderAccess::Reader);
    lm::app::printStartupNote(folder.problem);
    // An empty table printed for one that did not load would pass for the
    // truth in a script.
    if (lm::app::startTable(settings, table).tableUnreadable) return lm::app::ExitTableUnreadable;
    if (bom) std::cout << lm::app::CsvByteOrderMark;
    std::cout << lm::app::tableAsCsv(table) << std::flush;
    return std::cout ? 0 : 1;
}

// SIGINT and SIGTERM stop update-all after the check under way, as the
// window's 停止更新 does; the run then saves, keeps its records and ends with
// 128 + the signal's number.
lm::checks::UpdateStop signalStop;
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void stopOnSignal(int signal) {
    stopSignal = signal;
    signalStop.request();
}

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The update-all procedure on this thread, the same code as the window's
// button. No other thread runs, so the process can end normally.
int updateAll(const lm::app::Paths& paths) {
    lm::table::LinkTable table;
    lm::app::Settings settings(paths);
    lm::app::ConsoleFeedback feedback(std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    const auto folder = settings.openFolder(lm::app::FolderAccess::Owner);
    if (folder.inUse) {
        std::cerr << "linkmonitor: " << lm::app::folderInUseNotice(settings.paths().dataDir)
                  << '\n';
        return 2;
    }
    lm::app::printStartupNote(folder.problem);
    const lm::app::StartupReport startup = lm::app::startTable(settings, table);
    feedback.showStatus(startup.status);
    // Nothing to update, and an empty table saved over the damaged one would
    // only hide it; the note has said where it is kept.
    if (startup.tableUnreadable) return lm::app::ExitTableUnreadable;
    // The store of the checks' facts; without it the update runs all the same.
    const auto store = lm::history::CheckStore::openForWriting(
        lm::history::checkStoreFile(settings.paths().dataDir));
    lm::app::printStartupNote(store.notice);
    // The audits and the store's writes run beside the row updates.
    std::unique_ptr<lm::history::RecorderThread> recorder;
    if (store.store) recorder = std::make_unique<lm::history::RecorderThread>(*store.store);
    // The runs before this one: the summary is of the partners this run updated.
    const std::int64_t runsBefore = store.store ? store.store->lastRun() : 0;
    lm::checks::WorkerContext context =
        lm::app::workerContext(table, settings, feedback, recorder.get());
    context.stop = &signalStop;
    context.stopsSeen = signalStop.requests();
    stopOnSignals();
    const auto outcome = lm::checks::updateAll(context);
    // What the run found, for the owner of a scheduled run: the same
    // findings as the window's balloon, the partners this run updated.
    const lm::history::RunFindings findings =
        lm::history::runFindings(table, store.store.get(), feedback.rowsDone(), runsBefore);
    for (const std::string& line : lm::app::runNewsLines(findings, table))
        std::cerr << "linkmonitor: " << line << '\n';
    // The first code of the help's list that applies: a loss or a page
    // without answer found before a stop still decides the code, so that a
    // timer that stops a long run does not lose the alarm.
    if (!outcome.everySaveWritten) return 1;
    if (findings.alarming()) return 3;
    if (findings.pageNotAnswered()) return 4;
    if (outcome.stopped && stopSignal != 0) return 128 + stopSignal;
    return 0;
}

// Appends a partner list to the table under the data folder's lock; the
// list is read whole before the table is touched, and on any error nothing is
// saved.
int importPartnerList(const lm::app::Paths& paths, const std::filesystem::path& file) {
    lm::app::Settings settings(paths);
    const auto folder = settings.openFolder(lm::app::FolderAccess::Owner);
    if (folder.inUse) {
        std::cerr << "linkmonitor: " << lm::app::folderInUseNotice(settings.paths().dataDir)
                  << '\n';
        return 2;
    }
    std::string why;
    const auto bytes = lm::table::readPartnerFile(file, why);
    const lm::table::PartnerList list =
        bytes ? lm::table::readPartnerList(*bytes) : lm::table::PartnerList{};
    // A message in one language: the system's reason in English, the list's
    // refusal in Chinese, as the import's other lines are.
    if (!bytes) {
        std::cerr << "linkmonitor: cannot import " << shown(file.string()) << ": " << shown(why)
                  << "; nothing was changed\n";
        return lm::app::ExitTableUnreadable;
    }
    if (!list.refusal.empty()) {
        std::cerr << "linkmonitor: 没有导入 " << shown(file.string()) << "：" << shown(list.refusal)
                  << "；表格没有改动\n";
        return lm::app::ExitTableUnreadable;
    }
    lm::app::printStartupNote(folder.problem);
    lm::table::LinkTable table;
    if (lm::app::startTable(settings, table).tableUnreadable) {
        std::cerr << "linkmonitor: the table file does not load, so nothing was imported\n";
        return lm::app::ExitTableUnreadable;
    }
    const lm::table::ImportOutcome outcome = lm::table::importPartners(table, list);
    for (const std::string& note : outcome.notes)
        std::cerr << "linkmonitor: " << shown(file.filename().string()) << ": " << shown(note)
                  << '\n';
    if (outcome.added > 0) {
        std::error_code error;
        if (!table.save(settings.paths().tableFile, &error)) {
            std::cerr << "linkmonitor: the table could not be saved (" << error.message()
                      << "); nothing was imported\n";
            return 1;
        }
    }
    std::cerr << "linkmonitor: " << outcome.summary() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    const std::filesystem::path startedIn = std::filesystem::current_path(ec);
    // The program's files live beside the executable, wherever it was started from.
    lm::app::enterExecutableDirectory();

    if (!lm::text::codecWorks()) {
        std::cerr << "linkmonitor: this system's iconv cannot convert between UTF-8 and "
                     "GBK/GB18030, so the program could neither show nor keep its Chinese "
                     "texts; install the C library's character set support (on Debian: "
                     "libc6 with its gconv modules)\n";
        return 1;
    }

    const CommandLine command = parseCommandLine(argc, argv);
    if (!command.error.empty()) {
        std::cerr << "linkmonitor: " << shown(command.error) << "; see --help\n";
        return ExitUsage;
    }
    if (command.mode == "--help") {
        std::cout << Usage << WindowKeys << dataFolderHelp() << Diagnostics;
        return 0;
    }

    // A relative folder is taken from where the program was started.
    lm::app::DataFolder data{startedIn / command.dataFolder, false};
    if (command.dataFolder.empty()) data = lm::app::defaultDataFolder(lm::app::installedBinDir());
    if (data.path.empty()) {
        std::cerr << "linkmonitor: no home folder to keep the data in; name a folder with "
                     "--data DIR\n";
        return 1;
    }
    const lm::app::Paths paths = lm::app::Paths::in(data.path);

    lm::app::WindowOptions window;
    window.dataFolder = data.path;
    if (command.mode.empty()) return lm::app::runWindowMode(1, argv, window);
    if (command.mode == "--first-paint") {
        window.quitAfterFirstPaint = true;
        return lm::app::runWindowMode(1, argv, window);
    }
    if (command.mode == "--screenshots") {
        window.screenshotFolder = startedIn / command.screenshotFolder;
        return lm::app::runWindowMode(1, argv, window);
    }
    // Said when it matters (a new folder, perhaps not the one the user meant),
    // so that a scheduled run with nothing to report prints nothing.
    std::error_code missing;
    if (!data.besideExecutable && (command.verbose || !std::filesystem::exists(data.path, missing)))
        std::cerr << "linkmonitor: data folder " << shown(data.path.string()) << '\n';
    if (command.mode == "--history") return lm::app::printHistory(paths, command.historyDomain);
    if (command.mode == "--changes") return lm::app::printChanges(paths);
    if (command.mode == "--import") return importPartnerList(paths, startedIn / command.importFile);
    if (command.mode == "--report")
        return lm::app::printReport(paths, command.json ? lm::app::ReportFormat::JsonLines
                                                        : lm::app::ReportFormat::Csv);
    if (command.mode == "--update-all") {
        lm::net::initFetchLibrary(); // before any thread starts
        return updateAll(paths);
    }
    return printTable(paths, command.bom);
}
