/*
 * Sits on the table's viewport as the in-place editor. It hands every ending back to
 * TableView::finishEditing, with true for Enter, Tab and a focus loss, and false for Esc.
 */
#include "ui/cell_editor.h"

#include "ui/control_names.h"
#include "ui/table_view.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace lm::ui {

CellEditor::CellEditor(TableView& view) : QPlainTextEdit(view.viewport()), view_(view) {
    setObjectName(QString::fromUtf8(names::CellEditor));
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    document()->setDocumentMargin(1);
    setViewportMargins(0, 0, 0, 0);
}

bool CellEditor::event(QEvent* event) {
    // Accepting ShortcutOverride for these keys stops a window shortcut bound to them from taking
    // the press, so the KeyPress that follows reaches the switch below.
    if (event->type() == QEvent::ShortcutOverride) {
        // These keys belong to the edit, not to the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->accept();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            view_.finishEditing(true);
            return true;
        case Qt::Key_Escape:
            view_.finishEditing(false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without Control, Enter ends the edit even in multi-line text, so a line break can
            // only be typed with Control held.
            if (key->modifiers() & Qt::ControlModifier)
                insertPlainText(QStringLiteral("\n"));
            else
                view_.finishEditing(true);
            return true;
        default:
            break;
        }
    }
    return QPlainTextEdit::event(event);
}

void CellEditor::focusOutEvent(QFocusEvent* event) {
    // Any other reason, such as a click on another widget of the window, commits the edit.
    QPlainTextEdit::focusOutEvent(event);
    // Another window coming to the front (a worker's message box, for
    // instance) or the editor's own context menu does not end the edit.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        view_.finishEditing(true);
}

} // namespace lm::ui
