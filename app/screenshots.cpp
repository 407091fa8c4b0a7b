#include "app/screenshots.h"

#include "checks/workers.h"
#include "text/codec.h"
#include "ui/balloon_tip.h"
#include "ui/qt_text.h"
#include "ui/table_view.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <iostream>

namespace lm::app {
namespace {

// A click as the window system delivers one, to the window of `widget` at
// `at` (in `widget`'s coordinates): the window passes it on as it would the
// pointer's.
void click(QWidget& widget, QPoint at, Qt::MouseButton button) {
    QWindow* window = widget.window()->windowHandle();
    const QPointF global = widget.mapToGlobal(QPointF(at));
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

bool save(const QPixmap& picture, const std::filesystem::path& file) {
    const bool ok = picture.save(QString::fromStdString(file.string()), "PNG");
    std::cout << (ok ? "saved " : "could not save ") << file.string() << std::endl;
    return ok;
}

// The find bar on a partner's name, then the box after an import of a list
// with an address for a domain and a partner already in the table, so the
// import changes no earlier picture; last, the guide.
void findAndImportScreenshots(ui::MainWindow& window, table::LinkTable& table,
                              const std::filesystem::path& folder, bool* ok) {
    QLineEdit& field = window.openFind();
    field.insert(ui::fromGbk(table.cellText(3, table::col::SiteName)).left(2));
    QTimer::singleShot(800, &window, [&window, &table, folder, ok] {
        *ok &= save(window.grab(), folder / "find-bar.png");
        const std::string list = "domain,name,keyword\n"
                                 "http://www.xinhuoban.example/,新伙伴,友情链接\n"
                                 "www.baiyun.example,白云网,友情链接\n" +
                                 text::toUtf8(table.cellText(1, table::col::Domain)) +
                                 ",重复的伙伴,友情链接\n";
        QMessageBox* box = window.importPartnerList(list);
        QTimer::singleShot(800, &window, [&window, box, folder, ok] {
            const QRect area = window.frameGeometry().united(box->frameGeometry());
            *ok &= save(
                window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                folder / "import-summary.png");
            box->accept();
            // The guide, opened from the row menu.
            QWidget* guide = window.openGuideWindow();
            QTimer::singleShot(800, &window, [guide, folder, ok] {
                *ok &= save(guide->grab(), folder / "guide.png");
                checks::endProcess(*ok ? 0 : 1);
            });
        });
    });
}

} // namespace

void takeScreenshots(ui::MainWindow& window, table::LinkTable& table,
                     const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    table.setFocusCell(2, 2);
    auto* ok = new bool(true);
    QTimer::singleShot(800, &window, [&window, folder, ok] {
        *ok &= save(window.grab(), folder / "main-window.png");
        auto* button = window.findChild<QPushButton*>(QStringLiteral("更新全部按钮"));
        window.balloonTips().showTip(button, button->mapToGlobal(button->rect().center()));
    });
    QTimer::singleShot(1600, &window, [&window, folder, ok] {
        QScreen* screen = window.screen();
        const QRect area = window.frameGeometry().united(
            window.balloonTips().shownTip() ? window.balloonTips().shownTip()->frameGeometry()
                                            : QRect());
        *ok &= save(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                    folder / "balloon-tip.png");
        window.balloonTips().hideTip();
        window.findChild<QPushButton*>(QStringLiteral("说明按钮"))->click();
    });
    QTimer::singleShot(2400, &window, [&window, folder, ok] {
        QWidget* help = QApplication::activeModalWidget();
        *ok &= help && save(help->grab(), folder / "help-window.png");
        if (help) help->close();
    });
    // Once the window is active again, which would hide a tip shown earlier.
    QTimer::singleShot(2800, &window, [&window] {
        ui::TableView& view = window.tableView();
        const QPoint cell = view.cellRect(3, table::col::Backlink).center();
        window.balloonTips().showTip(&view, view.viewport()->mapToGlobal(cell));
    });
    QTimer::singleShot(3600, &window, [&window, &table, folder, ok] {
        QScreen* screen = window.screen();
        const ui::BalloonTip* tip = window.balloonTips().shownTip();
        *ok &= tip != nullptr;
        const QRect area = window.frameGeometry().united(tip ? tip->frameGeometry() : QRect());
        *ok &= save(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                    folder / "check-tip.png");
        window.balloonTips().hideTip();
        // The row menu of row 3, from a right click on its name.
        ui::TableView& view = window.tableView();
        click(*view.viewport(), view.cellRect(3, table::col::SiteName).center(), Qt::RightButton);
        QTimer::singleShot(800, &window, [&window, &table, folder, ok] {
            QMenu& menu = window.rowMenu();
            *ok &= menu.isVisible() && !menu.actions().isEmpty();
            const QRect area = window.frameGeometry().united(menu.frameGeometry());
            *ok &= save(
                window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                folder / "row-menu.png");
            if (!menu.actions().isEmpty())
                click(menu, menu.actionGeometry(menu.actions().front()).center(), Qt::LeftButton);
            // The details window of row 3, with its sixty days of checks.
            QTimer::singleShot(1200, &window, [&window, &table, folder, ok] {
                auto* details = window.findChild<QDialog*>(QStringLiteral("检查详情窗口"));
                *ok &= details != nullptr && save(details->grab(), folder / "check-details.png");
                if (details) details->close();
                // As after an update run of every row: row 2's link is gone,
                // and the audit reads row 3's link the cell misses.
                checks::RunEnd run;
                for (int row = 1; row < table.rowCount(); ++row)
                    run.rows.push_back({table.rowId(row), 0});
                window.showRunSummary(run);
                QTimer::singleShot(800, &window, [&window, &table, folder, ok] {
                    const ui::BalloonTip* tip = window.balloonTips().shownTip();
                    *ok &= tip != nullptr;
                    const QRect area =
                        window.frameGeometry().united(tip ? tip->frameGeometry() : QRect());
                    *ok &= save(window.screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                            area.height()),
                                folder / "run-summary.png");
                    window.balloonTips().hideTip();
                    findAndImportScreenshots(window, table, folder, ok);
                });
            });
        });
    });
}

} // namespace lm::app
