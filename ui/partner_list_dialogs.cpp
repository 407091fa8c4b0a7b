/*
 * Moves partner lists between the window and files or the clipboard. Clipboard text and chosen
 * files both go through importList, which reads the list, appends its partners to the link table,
 * and saves once through Program::saveUserChange. When that save fails, the appended rows are
 * removed again. Every outcome ends in a modal box over the owner, which is returned to the
 * caller. The file choosers open without blocking and delete themselves on close; the import or
 * export runs later, from their fileSelected signal.
 */
#include "ui/partner_list_dialogs.h"

#include "table/partner_import.h"
#include "ui/control_names.h"
#include "ui/program.h"
#include "ui/table_view.h"
#include "ui/texts.h"
#include "ui/window_feedback.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>
#include <string>

namespace lm::ui {
namespace {

QString toQString(const char* text) {
    return QString::fromUtf8(text);
}

// Opening wants an existing file, while saving accepts any name. The caller never deletes the
// chooser, since it goes away when closed.
QFileDialog* fileChooser(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode) {
    auto* chooser = new QFileDialog(owner, title);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAcceptMode(mode);
    chooser->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
    chooser->setNameFilters({toQString(texts::PartnerListFiles), toQString(texts::AllFiles)});
    return chooser;
}

} // namespace

PartnerListDialogs::PartnerListDialogs(QWidget& owner, table::LinkTable& table, TableView& view,
                                       Program& program)
    : QObject(&owner), owner_(owner), table_(table), view_(view), program_(program) {}

QMessageBox* PartnerListDialogs::importList(std::string_view bytes) {
    const QString title = toQString(texts::ImportTitle);
    const table::PartnerList list = table::readPartnerList(bytes);
    // A non-empty refusal means nothing was read, so the table is left untouched.
    if (!list.refusal.empty())
        return WindowFeedback::openModalBox(
            &owner_, toQString(texts::NotImported) + toQString(list.refusal.c_str()), title);
    view_.endEditing();
    // Rollback target: with 40 rows before and 5 added, rows 44 down to 40 are deleted, last
    // first, leaving 40.
    const int before = table_.rowCount();
    const table::ImportOutcome outcome = table::importPartners(table_, list);
    QString text = QString::fromStdString(outcome.summary());
    // Only an import that added rows saves. That save also ends what Program::undoDelete can undo.
    if (outcome.added > 0 && program_.saveUserChange() != Program::Saved::Yes) {
        // Nothing of the list stays when it could not be kept.
        while (table_.rowCount() > before)
            static_cast<void>(table_.deleteRow(table_.rowCount() - 1));
        text = toQString(texts::DataNotSaved) + toQString(texts::NotImportedAfter);
    }
    // Picks up the changes the import queued for the view, then shows the newest row.
    view_.applyTableChanges();
    if (outcome.added > 0) view_.scrollToCell(table_.rowCount() - 1, table::col::Target);
    QMessageBox* box = WindowFeedback::openModalBox(&owner_, text, title);
    box->setObjectName(toQString(names::ImportResult));
    // The first lines in the box, all of them behind "Show Details".
    constexpr std::size_t Shown = 12;
    QStringList notes, all;
    for (const std::string& note : outcome.notes) {
        all << QString::fromStdString(note);
        if (static_cast<std::size_t>(notes.size()) < Shown) notes << all.back();
    }
    if (all.size() > notes.size()) notes << toQString(texts::MoreImportNotes).arg(all.size());
    if (!notes.isEmpty()) box->setInformativeText(notes.join(QLatin1Char('\n')));
    if (all.size() > static_cast<qsizetype>(Shown))
        box->setDetailedText(all.join(QLatin1Char('\n')));
    return box;
}

QMessageBox* PartnerListDialogs::importFile(const QString& path) {
    std::string why;
    // On failure, the bytes are empty and why holds the reason, which the box shows with the path.
    const auto bytes = table::readPartnerFile(path.toStdString(), why);
    if (!bytes)
        return WindowFeedback::openModalBox(
            &owner_, toQString(texts::FileNotImported).arg(QString::fromStdString(why), path),
            toQString(texts::ImportTitle));
    return importList(*bytes);
}

QMessageBox* PartnerListDialogs::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) return nullptr;
    // One value, as a spreadsheet copies a single cell (a line break at its
    // end is no second line), is an edit of the focus cell; rows are added.
    QString value = text;
    // "abc\r\n" becomes "abc" and counts as one value; "a\tb" or two lines go to the import.
    if (value.endsWith(QLatin1String("\r\n")))
        value.chop(2);
    else if (value.endsWith(QLatin1Char('\n')) || value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    const bool oneValue = !value.contains(QLatin1Char('\t')) &&
                          !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'));
    // When the focus cell cannot take the value (no data cell, an edit open, or a table that is
    // not editable), the unchopped text is imported instead.
    if (oneValue && view_.pasteIntoFocusCell(value)) return nullptr;
    return importList(text.toStdString());
}

QWidget* PartnerListDialogs::chooseImportFile() {
    QFileDialog* chooser =
        fileChooser(&owner_, toQString(texts::ImportTitle), QFileDialog::AcceptOpen);
    chooser->setObjectName(toQString(names::ImportChooser));
    // The box importFile returns is not kept here; it is already open over the owner.
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& path) { importFile(path); });
    chooser->open();
    return chooser;
}

QWidget* PartnerListDialogs::chooseExportFile(QDate day) {
    QFileDialog* chooser =
        fileChooser(&owner_, toQString(texts::ExportTitle), QFileDialog::AcceptSave);
    chooser->setObjectName(toQString(names::ExportChooser));
    // Adds .csv when the user types a name without a suffix.
    chooser->setDefaultSuffix(QStringLiteral("csv"));
    chooser->selectFile(toQString(texts::ExportFileName).arg(day.toString(Qt::ISODate)));
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        view_.endEditing();
        // Counted before writing, with the heading row left out and floored at 0, so a one-row
        // table reports 0.
        const int rows = std::max(0, table_.rowCount() - 1); // the heading row aside
        // A failed export shows a box and emits nothing.
        if (!program_.exportCsv(path.toStdString())) {
            WindowFeedback::openModalBox(&owner_, toQString(texts::ExportFailed).arg(path),
                                         toQString(texts::ExportTitle));
            return;
        }
        emit exported(rows, QDir::toNativeSeparators(path));
    });
    chooser->open();
    return chooser;
}

} // namespace lm::ui
