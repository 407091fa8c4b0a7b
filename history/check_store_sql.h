// What the check store's files share, inside the store only: the columns it
// reads and writes, named once, a prepared statement, and the set-up of a
// connection (history/check_store_schema.cpp).
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lm::history::detail {

// The columns of the checks table this program reads and writes. A full row
// is selected and inserted in this order, so a column's position in it is
// its value here (its parameter in the INSERT one more); Id comes last and
// is only read.
enum class Col : int {
    UpdateId,
    Domain,
    Target,
    Keyword,
    Row,
    CheckedAt,
    Kind,
    Ran,
    Answered,
    Cell,
    Cell2,
    RequestedUrl,
    FinalUrl,
    HttpStatus,
    ContentType,
    RobotsTag,
    BytesReceived,
    DurationMs,
    Redirects,
    FetchEnd,
    NoAnswer,
    PatternFound,
    NoCount,
    Audit,
    AuditReason,
    Charset,
    CharsetSource,
    Noindex,
    RobotsNofollow,
    Outbound,
    Followable,
    LinksToUser,
    AnchorText,
    Rel,
    LinkUrl,
    RunId,
    Count,
    Id,
};
inline constexpr std::size_t WrittenColumns = static_cast<std::size_t>(Col::Id);

// In the order of Col.
inline constexpr std::array<const char*, WrittenColumns + 1> ColumnNames{"update_id",
                                                                         "domain",
                                                                         "target",
                                                                         "keyword",
                                                                         "row",
                                                                         "checked_at",
                                                                         "kind",
                                                                         "ran",
                                                                         "answered",
                                                                         "cell",
                                                                         "cell2",
                                                                         "requested_url",
                                                                         "final_url",
                                                                         "http_status",
                                                                         "content_type",
                                                                         "robots_tag",
                                                                         "bytes_received",
                                                                         "duration_ms",
                                                                         "redirects",
                                                                         "fetch_end",
                                                                         "no_answer",
                                                                         "pattern_found",
                                                                         "no_count",
                                                                         "audit",
                                                                         "audit_reason",
                                                                         "charset",
                                                                         "charset_source",
                                                                         "noindex",
                                                                         "robots_nofollow",
                                                                         "outbound",
                                                                         "followable",
                                                                         "links_to_user",
                                                                         "anchor_text",
                                                                         "rel",
                                                                         "link_url",
                                                                         "run_id",
                                                                         "count",
                                                                         "id"};

constexpr int position(Col column) {
    return static_cast<int>(column);
}

constexpr const char* columnName(Col column) {
    return ColumnNames[static_cast<std::size_t>(column)];
}
constexpr const char* columnName(const char* name) {
    return name;
}

// "a, b, c": the names of `columns` (Col values or names), for a SELECT or
// an INSERT.
template <class Columns> std::string columnList(const Columns& columns) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ", ";
        list += columnName(column);
    }
    return list;
}

// Every column in the order of Col: a full row.
std::string allColumns(bool withId);

// The columns of the links table, in the order they are inserted and read.
enum class LinkCol : int {
    CheckId,
    Ordinal,
    Url,
    Href,
    AnchorText,
    Rel,
    Snippet,
    HasKeyword,
    Followable
};
inline constexpr std::array<const char*, 9> LinkColumnNames{
    "check_id", "ordinal", "url",         "href",      "anchor_text",
    "rel",      "snippet", "has_keyword", "followable"};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool owned = true;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
    }
    // A statement the store keeps prepared: reset for its next use.
    explicit Statement(sqlite3_stmt* kept) : stmt(kept), owned(false) {}
    ~Statement() {
        if (owned) {
            sqlite3_finalize(stmt);
        } else if (stmt != nullptr) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt != nullptr; }
    // Ends the statement's use before its scope does (a kept one is reset).
    void reset() {
        if (stmt != nullptr) sqlite3_reset(stmt);
    }

    void bind(int i, std::string_view text) {
        sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::string_view bytes) {
        sqlite3_bind_blob64(stmt, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt, i, value); }
    void bindNull(int i) { sqlite3_bind_null(stmt, i); }
    std::string text(int i) const {
        const auto* p = sqlite3_column_text(stmt, i);
        return p == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(p),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(stmt, i); }
    bool isNull(int i) const { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
};

inline bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A result code that means the file is damaged or no database.
inline bool isDamage(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// What opening found besides an SQLite result code.
enum class Layout { Current, Older, Newer };

// Sets up a connection on an opened file: the store's check of its pages,
// its version, WAL and the layout brought up to date for a writer, views of
// an older layout for a reader, and a look at the columns that fails on a
// file that is not a store of this program.
int prepareStore(sqlite3* db, bool writable, bool checkPages, Layout& layout, int& version);

// The store's own check of every page (PRAGMA quick_check), stopped after
// `limit` or when `stop` is set; what it could not check counts as sound.
int quickCheck(sqlite3* db, std::chrono::seconds limit = std::chrono::seconds(2),
               const std::atomic<bool>* stop = nullptr);

} // namespace lm::history::detail
