// Opening the check store, moving a damaged one aside and starting anew,
// the check of its pages, and the recorder's entry that keeps every failure
// to the store.
#include "history/check_store.h"
#include "history/check_store_sql.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <system_error>

namespace lm::history {

using detail::isDamage;
using detail::Layout;
using detail::prepareStore;
using detail::quickCheck;

namespace {

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves a damaged store and its journal files aside; the new name, or empty
// when even that failed.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string& why) {
    const std::filesystem::path aside = unreadableStoreName(file);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) {
        why = error.message();
        return {};
    }
    for (const char* suffix : {"-wal", "-journal"}) {
        std::filesystem::path side = file;
        side += suffix;
        std::filesystem::path sideAside = aside;
        sideAside += suffix;
        if (std::filesystem::exists(side, error)) std::filesystem::rename(side, sideAside, error);
    }
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, error);
    return aside;
}

} // namespace

std::filesystem::path unreadableStoreName(const std::filesystem::path& file) {
    const std::string stamp = timeStamp();
    std::error_code error;
    for (int n = 1;; ++n) {
        std::string name = "checks_unreadable_" + stamp;
        if (n > 1) name += "_" + std::to_string(n);
        const std::filesystem::path candidate = file.parent_path() / (name + ".sqlite");
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

std::string localIsoTime(std::int64_t msSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string result(text, n);
    // "+0800" becomes "+08:00".
    if (result.size() >= 5) result.insert(result.size() - 2, ":");
    return result;
}

CheckStore::CheckStore(sqlite3* db, std::filesystem::path file, bool writable)
    : db_(db), file_(std::move(file)), writable_(writable) {}

CheckStore::~CheckStore() {
    closing_ = true;
    if (pageCheck_.joinable()) pageCheck_.join();
    finalizeKept();
    sqlite3_close_v2(db_);
}

void CheckStore::finalizeKept() {
    sqlite3_finalize(partnerRows_);
    partnerRows_ = nullptr;
    for (sqlite3_stmt*& stmt : kept_) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

CheckStore::Opened CheckStore::openForWriting(const std::filesystem::path& file, PageCheck check) {
    return open(file, true, check == PageCheck::AtOpen);
}

CheckStore::Opened CheckStore::openForReading(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    return open(file, false, true);
}

namespace {

// The file as an SQLite URI that reads it without its -shm and -wal files,
// trusting that nothing changes it meanwhile: a store in a folder the user
// cannot write, last closed cleanly.
std::string immutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

CheckStore::Opened CheckStore::open(const std::filesystem::path& file, bool writable,
                                    bool checkPages) {
    Opened opened;
    Layout layout = Layout::Current;
    int version = 0;
    const auto attempt = [&](int& rc) -> sqlite3* {
        sqlite3* db = nullptr;
        const int flags = writable
                              ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
                              : SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
        rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
        if (rc == SQLITE_OK) rc = prepareStore(db, writable, checkPages, layout, version);
        if (rc != SQLITE_OK && !writable && !isDamage(rc)) {
            // A store in WAL mode needs its -shm file, which a reader cannot
            // create in a folder it may not write. Without one there is no
            // writer either, and the file can be read as it stands.
            std::filesystem::path shm = file;
            shm += "-shm";
            std::error_code error;
            if (!std::filesystem::exists(shm, error)) {
                sqlite3_close_v2(db);
                db = nullptr;
                rc = sqlite3_open_v2(immutableUri(file).c_str(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
                                     nullptr);
                if (rc == SQLITE_OK) rc = prepareStore(db, writable, checkPages, layout, version);
            }
        }
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        return db;
    };
    int rc = SQLITE_OK;
    sqlite3* db = attempt(rc);
    if (db != nullptr && writable && layout == Layout::Newer) {
        sqlite3_close_v2(db);
        opened.newer = true;
        opened.notice = "the check store " + file.string() +
                        " belongs to a newer version of linkmonitor (layout " +
                        std::to_string(version) + ", this one knows " + std::to_string(Version) +
                        "); it is left as it is and checks are not recorded";
        return opened;
    }
    if (db == nullptr && writable && isDamage(rc)) {
        std::string why;
        const std::filesystem::path aside = moveAside(file, why);
        if (aside.empty()) {
            opened.notice = "the check store " + file.string() +
                            " is unreadable and could not be moved aside (" + why +
                            "); checks are not recorded";
            return opened;
        }
        opened.notice = "the check store " + file.string() + " was unreadable; moved it to " +
                        aside.filename().string() + " and started a new one";
        db = attempt(rc);
    }
    if (db == nullptr) {
        const std::string reason = sqlite3_errstr(rc);
        if (!opened.notice.empty()) opened.notice += "; ";
        opened.unreadable = !writable;
        opened.newer = layout == Layout::Newer;
        opened.notice += "the check store " + file.string() + " cannot be " +
                         (writable ? "opened" : "read") + " (" +
                         (opened.newer ? "it belongs to a newer version of linkmonitor" : reason) +
                         ")" + (writable ? "; checks are not recorded" : "");
        return opened;
    }
    if (!writable && layout == Layout::Newer) {
        opened.newer = true;
        opened.notice = "the check store " + file.string() +
                        " belongs to a newer version of linkmonitor; showing what this version "
                        "reads of it";
    }
    opened.store.reset(new CheckStore(db, file, writable));
    return opened;
}

void CheckStore::notice(const std::string& text) {
    std::cerr << "linkmonitor: " << text << std::endl;
    if (onNotice) {
        try {
            onNotice(text);
        } catch (...) {
        }
    }
}

void CheckStore::record(checks::RowRecord&& record) {
    std::lock_guard lock(mutex_);
    // Counted also when the insert fails: whoever kept answers asks again.
    struct Count {
        std::atomic<std::uint64_t>& n;
        ~Count() { ++n; }
    } count{recorded_};
    if (!writable_ || db_ == nullptr) return;
    try {
        std::string error;
        if (insert(record, error)) return;
        if (!isDamage(failedCode_)) {
            notice("a check could not be recorded in " + file_.string() + " (" + error + ")");
            return;
        }
        // The file went bad under us: move it aside once, start anew and
        // record this row there.
        startAnew();
        if (db_ != nullptr && !insert(record, error))
            notice("a check could not be recorded in " + file_.string() + " (" + error + ")");
    } catch (...) {
        // Out of memory while converting texts: this row goes unrecorded,
        // which is said if there is memory to say it.
        try {
            notice("a check could not be recorded in " + file_.string() + " (out of memory)");
        } catch (...) {
        }
    }
}

void CheckStore::checkPagesInBackground() {
    if (!writable_ || pageCheck_.joinable()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    try {
        pageCheck_ = std::thread([this, generation] { checkPages(generation); });
    } catch (...) {
        // Without a thread the pages go unchecked; a write that meets damage
        // still moves the store aside.
    }
}

void CheckStore::waitForPageCheck() {
    if (pageCheck_.joinable()) pageCheck_.join();
}

// On its own connection, so that the recorder and the window's reads go on;
// it reads the file as the last commit left it (WAL).
void CheckStore::checkPages(std::uint64_t generation) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        // No start waits for this check: it may take what a cold disk needs,
        // and ends at once when the store is closed.
        rc = quickCheck(db, std::chrono::hours(1), &closing_);
    }
    sqlite3_close_v2(db);
    if (!isDamage(rc) || closing_) return;
    std::lock_guard lock(mutex_);
    // A write that met the damage first has already started anew.
    if (generation_ != generation || db_ == nullptr) return;
    try {
        startAnew();
    } catch (...) {
        // Out of memory for the notice's text: the next write meets the damage.
    }
}

void CheckStore::startAnew() {
    ++generation_;
    finalizeKept();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    runIds_.clear();
    std::string why;
    const std::filesystem::path aside = moveAside(file_, why);
    if (aside.empty()) {
        notice("the check store " + file_.string() + " is damaged and could not be moved aside (" +
               why + "); checks are not recorded");
        return;
    }
    Opened fresh = open(file_, true, true);
    std::string text = "the check store " + file_.string() + " was damaged; moved it to " +
                       aside.filename().string() + " and started a new one";
    if (!fresh.notice.empty()) text += "; " + fresh.notice;
    notice(text);
    if (!fresh.store) return;
    db_ = fresh.store->db_;
    fresh.store->db_ = nullptr;
}

} // namespace lm::history
