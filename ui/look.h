// Colours, fonts and the icon shared by the program's windows.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

#include <cstdint>

class QApplication;
class QWidget;

namespace lm::ui {

// The program's colours are stored with red in the low byte, then green,
// then blue.
QColor fromColorRef(std::int32_t value);

// The face colour of buttons and 3-D surfaces.
QColor faceColour();

// "宋体" at `pixels` high, or the installed CJK serif closest to it.
QFont songFont(int pixels);

// The program's icon, the picture its menu entry shows.
QIcon programIcon();

// Application-wide look: the default GUI font at a fixed 12-pixel height, so
// that the fixed layout holds whatever the screen's resolution, and the icon.
void applyProgramLook(QApplication& app);

// Fixes a window's client size and takes away resizing and the maximize
// button. A main window (Qt::Window) keeps minimize and close, a dialog
// (Qt::Dialog) close only.
void fixWindowFrame(QWidget& window, Qt::WindowType kind, int clientWidth, int clientHeight);

// Places a window whose outer size is `outerWidth` x `outerHeight` centred on
// the primary screen, the frame included.
void centreOnPrimaryScreen(QWidget& window, int outerWidth, int outerHeight);

} // namespace lm::ui
