// What the window shows of the stored checks, beside the cells it never
// changes: the tip of a result cell and the details window of a row (the
// corner marks are history::cellMark's).
#pragma once

#include "history/check_store.h"

#include <QString>

#include <string_view>

class QWidget;

namespace lm::ui {

// The facts behind result column `column` (5 to 11) of a row whose latest
// update is `update`, for a tip (Chinese); empty for any other column.
QString checkTip(const history::StoredUpdate& update, int column);

// The audit's verdict in the window's words; a code this program does not
// know is shown as unknown, with the code.
QString verdictText(const history::StoredVerdict& verdict);

// Opens the details window of a row: its facts, the audit's verdict, every
// link to the user with anchor text, rel words and the HTML around it, and
// the partner's history, which fills in once read. Not modal; it closes
// itself. `store` must outlive the window's reading of the history.
QWidget* openCheckDetails(QWidget* parent, const history::CheckStore& store,
                          const history::StoredUpdate& update);

} // namespace lm::ui
