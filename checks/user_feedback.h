// How the core reaches the user: the status line and message boxes.
// The window, the command line and the tests each implement it.
#pragma once

#include "checks/check_kinds.h"
#include "net/fetch.h"
#include "table/link_table.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lm::checks {

// What an update run did, told to its caller row by row (rowDone) and whole
// when it ends (runEnded).
struct RunEnd {
    // A check of a row whose page gave no answer.
    struct PageNotAnswered {
        CheckKind kind = CheckKind::Backlink;
        std::string address; // as asked for (GBK)
        std::string proxy;   // the proxy asked, without credentials; empty: none
        net::NoAnswerReason why = net::NoAnswerReason::Other;
        bool operator==(const PageNotAnswered&) const = default;
    };
    struct Row {
        table::RowId row = table::RowId::None;
        int pagesNotAnswered = 0; // checks whose page gave no answer (notAnswered's size)
        // The row's number when it was done, its partner's domain (GBK) as
        // the row named it when its update began, and the checks whose page
        // gave no answer, in the order they ran.
        int index = 0;
        std::string domain = {};
        std::vector<PageNotAnswered> notAnswered = {};
        bool operator==(const Row&) const = default;
    };
    // The rows the run updated, in the order it updated them; a row deleted
    // during its update is not among them.
    std::vector<Row> rows;
};

class UserFeedback {
  public:
    virtual ~UserFeedback() = default;
    // Replaces the status line text (GBK); returns once it is shown.
    // Callable from any thread.
    virtual void showStatus(std::string_view text) = 0;
    // Shows a box with an OK button (GBK texts) and returns when it is closed.
    // Blocks only the calling thread. Callable from any thread.
    virtual void showMessage(std::string_view text, std::string_view title) = 0;
    // A worker's save of the table to `file` failed for `error`. The window
    // says nothing of it (its edits report their own saves); the command
    // line tells the user why.
    virtual void saveFailed(const std::filesystem::path& file, const std::error_code& error) {
        static_cast<void>(file);
        static_cast<void>(error);
    }
    // The store of the checks' facts could not keep a record while a run
    // went on: its notice (UTF-8), also said on standard error. The window
    // shows it on the status line; the command line has said it already.
    // Callable from any thread (the recorder's, which may hold the store);
    // never waits for the caller.
    virtual void recordingFailed(std::string_view notice) { static_cast<void>(notice); }
    // A row of an update run is done: the table is saved and the row's
    // record handed to the recorder (which may still be keeping it). Once for
    // each row of RunEnd::rows, in that order, before runEnded. Callable from
    // any thread; need not wait for the caller.
    virtual void rowDone(const RunEnd::Row& row) { static_cast<void>(row); }
    // An update run ended: its records are kept by now, and its last status
    // text follows. Callable from any thread; need not wait for the caller.
    virtual void runEnded(const RunEnd& run) { static_cast<void>(run); }
    // Update-all is at the `done`-th of its `total` rows; (0, 0) once it
    // has ended. Callable from any thread; need not wait for the caller.
    virtual void showProgress(int done, int total) {
        static_cast<void>(done);
        static_cast<void>(total);
    }
};

} // namespace lm::checks
