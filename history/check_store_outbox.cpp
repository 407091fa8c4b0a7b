// The store's outboxes of the alert channels and its record of the day's
// update: small tables beside the checks, written by the window or
// --update-all that owns the data folder.
#include "history/check_store.h"
#include "history/check_store_sql.h"

#include <sqlite3.h>

namespace lm::history {

using detail::Statement;

namespace {

// The order of these columns is the order outboxMessage reads them by index, so a column added or
// moved here must be matched there.
constexpr const char* OutboxColumns = "id, channel, run_id, created_at, message, state, "
                                      "last_reason, attempts, delivered_at";

// Builds one message from a row selected with OutboxColumns; delivered_at is NULL until
// markDelivered sets it, so deliveredAtMs stays empty for a message not yet delivered.
OutboxMessage outboxMessage(const Statement& s) {
    OutboxMessage m;
    m.id = s.integer(0);
    m.channel = s.text(1);
    m.run = s.integer(2);
    m.createdAtMs = s.integer(3);
    m.message = s.text(4);
    m.state = text::Coded<OutboxState>::read(s.text(5));
    m.lastReason = s.text(6);
    m.attempts = static_cast<int>(s.integer(7));
    if (!s.isNull(8)) m.deliveredAtMs = s.integer(8);
    return m;
}

} // namespace

// Every outbox and day-update write passes its result through here: on failure it posts a notice
// naming the store file and SQLite's last error message, and it returns the flag unchanged so that
// callers can test it in the same expression.
bool CheckStore::outboxWritten(bool done) {
    if (!done)
        notice("the outbox or the day's update could not be written to " + file_.string() + " (" +
               sqlite3_errmsg(db_) + ")");
    return done;
}

// Returns the new message's row id, which markDelivered and noteFailure take later, or nullopt on
// a read-only or closed store and on a failed insert.
std::optional<std::int64_t> CheckStore::addToOutbox(std::string_view channel, std::int64_t run,
                                                    std::int64_t createdAtMs,
                                                    std::string_view message) {
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return std::nullopt;
    Statement s(db_, "INSERT INTO outbox (channel, run_id, created_at, message, state) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, channel);
    s.bind(2, run);
    s.bind(3, createdAtMs);
    // The message goes in as a blob, so the bytes the run composed are kept as they are.
    s.bindBlob(4, message);
    // A new message always starts as waiting; last_reason and attempts take the table's defaults,
    // '' and 0.
    s.bind(5, std::string_view(text::codeOf(OutboxState::Waiting)));
    if (!outboxWritten(s && sqlite3_step(s.stmt) == SQLITE_DONE)) return std::nullopt;
    // Read while mutex_ is still held, so no other insert through this store's lock can come
    // between the step and the id.
    return sqlite3_last_insert_rowid(db_);
}

// Every message of the channel in any state, oldest first; a read-only store lists none.
std::vector<OutboxMessage> CheckStore::outbox(std::string_view channel) const {
    std::vector<OutboxMessage> messages;
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return messages;
    const std::string sql =
        std::string("SELECT ") + OutboxColumns + " FROM outbox WHERE channel = ?1 ORDER BY id";
    Statement s(db_, sql.c_str());
    if (!s) return messages;
    s.bind(1, channel);
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        messages.push_back(outboxMessage(s));
    return messages;
}

// Only the messages still waiting, in id order, which is the order they were added and the order
// they are to be sent.
std::vector<OutboxMessage> CheckStore::waitingMessages(std::string_view channel) const {
    std::vector<OutboxMessage> messages;
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return messages;
    const std::string sql = std::string("SELECT ") + OutboxColumns +
                            " FROM outbox WHERE channel = ?1 AND state = ?2 ORDER BY id";
    Statement s(db_, sql.c_str());
    if (!s) return messages;
    s.bind(1, channel);
    s.bind(2, std::string_view(text::codeOf(OutboxState::Waiting)));
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        messages.push_back(outboxMessage(s));
    return messages;
}

// A delivery counts as one more attempt. The result is true only when exactly one row changed, so
// an unknown id returns false without a notice, because the statement itself succeeded.
bool CheckStore::markDelivered(std::int64_t message, std::int64_t atMs) {
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return false;
    Statement s(db_, "UPDATE outbox SET state = ?2, delivered_at = ?3, attempts = attempts + 1 "
                     "WHERE id = ?1");
    s.bind(1, message);
    s.bind(2, std::string_view(text::codeOf(OutboxState::Delivered)));
    s.bind(3, atMs);
    return outboxWritten(s && sqlite3_step(s.stmt) == SQLITE_DONE) && sqlite3_changes(db_) == 1;
}

// Keeps the state at waiting, so the message is still returned by waitingMessages and is tried
// again; only the latest reason is kept.
bool CheckStore::noteFailure(std::int64_t message, std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return false;
    Statement s(db_, "UPDATE outbox SET last_reason = ?2, attempts = attempts + 1 WHERE id = ?1");
    s.bind(1, message);
    s.bind(2, reason);
    return outboxWritten(s && sqlite3_step(s.stmt) == SQLITE_DONE) && sqlite3_changes(db_) == 1;
}

// Appends a row each time, so a run recorded twice has two rows.
bool CheckStore::recordDayUpdate(std::int64_t run, std::int64_t endedAtMs) {
    std::lock_guard lock(mutex_);
    if (!writable_ || db_ == nullptr) return false;
    Statement s(db_, "INSERT INTO day_updates (run_id, ended_at) VALUES (?1, ?2)");
    s.bind(1, run);
    s.bind(2, endedAtMs);
    return outboxWritten(s && sqlite3_step(s.stmt) == SQLITE_DONE);
}

std::optional<std::int64_t> CheckStore::lastDayUpdateEndMs() const {
    std::lock_guard lock(mutex_);
    // Unlike the other methods here, this one does not require a writable store, so a reader can
    // ask when the last full update ended.
    if (db_ == nullptr) return std::nullopt;
    // The last recorded, not the latest time: the clock may have jumped.
    Statement s(db_, "SELECT ended_at FROM day_updates ORDER BY id DESC LIMIT 1");
    // An empty table, or a failure to prepare the query, gives nullopt.
    if (!s || sqlite3_step(s.stmt) != SQLITE_ROW) return std::nullopt;
    return s.integer(0);
}

} // namespace lm::history
