// Load: several update-all workers at once over one table of partners on the
// loopback fake web, where some partners are slow and some hostile, while a
// user thread edits cells, adds and deletes rows and saves. Checks that every
// table file on disk, during the run and after it, loads whole, and that the
// run ends within a bound; prints the duration and the peak memory.
//
// Usage: load_update_all [--rows N] [--workers N] [--rounds N] [--bound-seconds N]
//   Each round starts the workers together and waits for all of them to
//   finish. Exit code 0 when the run ended in time and no file failed to load.
//   The suite runs it small (two workers, four partners) and large (eight
//   workers, 200 partners); `make load` runs the large one for longer.
#include "checks/workers.h"
#include "net/fetch.h"
#include "support/fake_web.h"
#include "support/hostile_sites.h"
#include "support/partner_sites.h"
#include "support/short_fetch_limits.h"
#include "support/temp_dir.h"
#include "table/file_io.h"
#include "table/link_table.h"
#include "text/codec.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lm::testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    int rows = 200;
    int workers = 8;
    int rounds = 1;
    int boundSeconds = 600;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rows") == 0) options.rows = value;
        if (std::strcmp(argv[i], "--workers") == 0) options.workers = value;
        if (std::strcmp(argv[i], "--rounds") == 0) options.rounds = value;
        if (std::strcmp(argv[i], "--bound-seconds") == 0) options.boundSeconds = value;
    }
    return options;
}

// How partner k's site behaves: one in ten is slow (every page in small
// pieces with pauses), one in twenty hostile.
enum class Behaviour { Normal, Slow, Hostile };
Behaviour behaviourOf(int k) {
    if (k % 20 == 0) return Behaviour::Hostile;
    if (k % 10 == 5) return Behaviour::Slow;
    return Behaviour::Normal;
}

void servePartner(FakeWeb& web, int k, const Bait& bait) {
    const PartnerSite partner(k);
    partner.serve(web);
    switch (behaviourOf(k)) {
    case Behaviour::Normal:
        break;
    case Behaviour::Slow:
        for (const auto& [target, page] : partner.pages(web)) {
            HttpReply reply = HttpReply::page(lm::text::gbk(page));
            reply.pieceSize = 16;
            reply.pause = 5ms;
            web.serveReply(target, reply);
        }
        break;
    case Behaviour::Hostile: {
        // In turn each of the hostile behaviours.
        const auto& behaviours = hostileBehaviours();
        const HostileBehaviour& hostile = behaviours[k / 20 % behaviours.size()];
        partner.serveHandler(web, [&hostile, &bait](const HttpRequest& request) {
            return hostile.reply(bait, request);
        });
        break;
    }
    }
}

// Counts what the workers show, and checks the table file each time a worker
// has saved it.
class LoadFeedback : public lm::checks::UserFeedback {
  public:
    explicit LoadFeedback(std::function<void()> checkFile) : checkFile_(std::move(checkFile)) {}

    void showStatus(std::string_view text) override {
        if (text.starts_with(rowStatus_)) checkFile_();
        if (text == allDone_) {
            std::lock_guard lock(mutex_);
            ++finished_;
            changed_.notify_all();
        }
    }
    void showMessage(std::string_view, std::string_view) override { ++messages_; }

    // Waits until `count` workers in all have finished; false at `deadline`.
    bool waitForFinished(int count, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return finished_ >= count; });
    }
    int messages() const { return messages_; }

  private:
    const std::string rowStatus_ = lm::text::gbk("更新第");
    const std::string allDone_ = lm::text::gbk("全部更新完成");
    std::function<void()> checkFile_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
    std::atomic<int> messages_{0};
};

long peakMemoryKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    lm::net::initFetchLibrary();

    FakeWeb web;
    // The figure of peak memory is the program's, not the test server's log.
    web.server().keepRequests(false);
    // What hostile partners could give away: a partner's home page.
    const Bait bait(lm::text::gbk(PartnerSite::HomePage));
    TempDir dir;
    const auto file = dir / "data.txt";
    lm::table::LinkTable table;
    table.applyColumnLayout();
    for (int k = 1; k <= options.rows; ++k) {
        table.appendPartnerRow();
        servePartner(web, k, bait);
        PartnerSite(k).fillRow(table, k, web);
    }

    std::atomic<long> loads{0}, failedLoads{0}, failedSaves{0};
    const auto checkFile = [&] {
        lm::table::LinkTable onDisk;
        ++loads;
        if (!onDisk.load(file)) ++failedLoads;
    };
    LoadFeedback feedback(checkFile);
    // The user changes the delay between requests too, below zero among others.
    std::atomic<int> delay{0};
    // Short time-outs keep the hostile partners cheap; the real figures would
    // make the run last minutes without changing what it proves.
    const lm::checks::WorkerContext context{table,
                                            file,
                                            web.engineHosts(),
                                            [&delay] { return delay.load(); },
                                            feedback,
                                            nullptr,
                                            lm::testsupport::shortFetchLimits()};

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(options.boundSeconds);
    std::atomic<bool> done{false};
    std::atomic<long> edits{0};
    // The user: edits result cells and site names, adds a row of a normal
    // partner now and then and deletes one, changes the delay, and saves
    // after every change.
    std::thread user([&] {
        std::mt19937 random(12345);
        while (!done) {
            const int rows = table.rowCount();
            const int row = 1 + static_cast<int>(random() % static_cast<unsigned>(rows - 1));
            const int column =
                random() % 8 == 0 ? lm::table::col::SiteName : 5 + static_cast<int>(random() % 7);
            table.editCellText(row, column, "edit " + std::to_string(edits.load()));
            const auto choice = random() % 10;
            if (choice == 0) {
                table.appendPartnerRow();
                PartnerSite(1 + static_cast<int>(random() % 19)).fillRow(table, rows, web);
            } else if (choice == 1 && rows > options.rows / 2) {
                table.deleteRow(row);
            }
            table.setFocusCell(row, 2);
            delay = static_cast<int>(random() % 3) - 1;
            if (!table.save(file)) ++failedSaves;
            checkFile();
            ++edits;
            std::this_thread::sleep_for(2ms);
        }
    });

    bool inTime = true;
    for (int round = 1; round <= options.rounds && inTime; ++round) {
        for (int w = 0; w < options.workers; ++w)
            if (!lm::checks::startUpdateAllWorker(context)) {
                std::fprintf(stderr, "load: no thread for worker %d\n", w);
                std::_Exit(1);
            }
        inTime = feedback.waitForFinished(round * options.workers, deadline);
    }
    done = true;
    user.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!inTime) {
        // The workers are still running: end at once, without destructors.
        std::fprintf(stderr, "load: FAILED, the workers did not end within %d s\n",
                     options.boundSeconds);
        std::fflush(nullptr);
        std::_Exit(1);
    }

    checkFile();
    const bool temporaryLeft = std::filesystem::exists(lm::table::temporaryPathFor(file));
    std::printf("load: %d rows, %d workers, %d round(s): %.1f s, peak memory %.1f MB\n",
                options.rows, options.workers, options.rounds, seconds,
                static_cast<double>(peakMemoryKilobytes()) / 1024.0);
    std::printf("load: %zu requests served, %ld user edits, %ld table files loaded, %ld failed, "
                "%d messages, rows at the end %d\n",
                web.server().requestCount(), edits.load(), loads.load(), failedLoads.load(),
                feedback.messages(), table.rowCount() - 1);
    const bool ok = failedLoads == 0 && failedSaves == 0 && !temporaryLeft;
    if (!ok)
        std::printf("load: FAILED%s%s\n", temporaryLeft ? ", a temporary file was left" : "",
                    failedSaves > 0 ? ", a save of the user's failed" : "");
    return ok ? 0 : 1;
}
