#include "ui/look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace lm::ui {

QColor fromColorRef(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QColor faceColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

QFont songFont(int pixels) {
    QFont font;
    // Windows names first, then the Song-style (Ming) serifs of Linux
    // distributions, then any CJK face so that the text shows at all.
    font.setFamilies({"宋体", "SimSun", "NSimSun", "AR PL UMing CN", "AR PL UMing TW",
                      "AR PL SungtiL GB", "Noto Serif CJK SC", "Source Han Serif SC",
                      "WenQuanYi Micro Hei"});
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::Serif);
    return font;
}

// The icon of the menu entry (packaging/linkmonitor.png, built in as a
// resource); the toolkit scales it to each size asked for.
QIcon programIcon() {
    static const QIcon icon(QStringLiteral(":/linkmonitor.png"));
    return icon;
}

void applyProgramLook(QApplication& app) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);
    app.setWindowIcon(programIcon());
}

void fixWindowFrame(QWidget& window, Qt::WindowType kind, int clientWidth, int clientHeight) {
    Qt::WindowFlags flags = kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (kind == Qt::Window) flags |= Qt::WindowMinimizeButtonHint;
    window.setWindowFlags(flags);
    window.setFixedSize(clientWidth, clientHeight);
}

void centreOnPrimaryScreen(QWidget& window, int outerWidth, int outerHeight) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // move() places the frame's top-left corner.
    window.move(area.x() + (area.width() - outerWidth) / 2,
                area.y() + (area.height() - outerHeight) / 2);
}

} // namespace lm::ui
