// Partner lists in and out of the window: a list pasted from the clipboard
// or read from a file is appended to the table and saved once, with a box
// that says what was imported and skipped; "导入伙伴…" and "导出 CSV…" ask
// for the file first.
#pragma once

#include "table/link_table.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <string_view>

class QMessageBox;
class QWidget;

namespace lm::ui {

class Program;
class TableView;

class PartnerListDialogs : public QObject {
    Q_OBJECT

  public:
    // The boxes and choosers open over `owner`; the table, its view and the
    // program outlive this object, which `owner` owns.
    PartnerListDialogs(QWidget& owner, table::LinkTable& table, TableView& view, Program& program);

    // Appends the partners of a list (CSV or tab-separated bytes, as
    // table::readPartnerList reads them), saves once, and shows what it did
    // ("导入 N 行，跳过 M 行" and every skipped or changed row) in a box,
    // which it returns. When the save fails the rows are taken out again.
    QMessageBox* importList(std::string_view bytes);
    QMessageBox* importFile(const QString& path);
    // The clipboard's rows, as spreadsheets copy them; null when it holds
    // no text. A single value (no tab, one line) with a focus cell is pasted
    // into that cell instead, as an edit of it, and gives null too.
    QMessageBox* paste();
    // A file chooser, then the import or the export. The export's chooser
    // proposes partners_<day>.csv.
    QWidget* chooseImportFile();
    QWidget* chooseExportFile(QDate day = QDate::currentDate());

  signals:
    // An export wrote `rows` partner rows to `path`.
    void exported(int rows, const QString& path);

  private:
    QWidget& owner_;
    table::LinkTable& table_;
    TableView& view_;
    Program& program_;
};

} // namespace lm::ui
