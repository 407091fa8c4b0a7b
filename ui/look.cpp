#include "ui/look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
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

namespace {

// Two interlocked chain links on an orange tile: a link between two sites.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QLinearGradient orange(0, 0, 0, 32);
    orange.setColorAt(0, QColor(255, 170, 60));
    orange.setColorAt(1, QColor(230, 110, 20));
    p.fillPath(tile, orange);
    p.setPen(QPen(QColor(150, 70, 10), 1));
    p.drawPath(tile);
    p.translate(16, 16);
    p.rotate(-45);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawRoundedRect(QRectF(-12.5, -4.5, 15, 9), 4.5, 4.5);
    p.setPen(QPen(QColor(40, 90, 200), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawRoundedRect(QRectF(-2.5, -4.5, 15, 9), 4.5, 4.5);
    // The first link passes over the second on one side.
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(-1.5, -4.5), QPointF(1.5, -4.5));
    return pixmap;
}

} // namespace

QIcon programIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64})
            i.addPixmap(drawIcon(size));
        return i;
    }();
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
