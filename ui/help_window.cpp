/*
 * Builds the help dialog: a fixed-size window on the face colour holding one blue-captioned group
 * box. In that box each entry of the help-line table becomes a black, single-line label at the
 * entry's own left, top and width. openHelp creates a dialog, makes it window-modal over its
 * owner, opens it without blocking, and runs the caller's callback once it finishes.
 */
#include "ui/help_window.h"

#include "ui/control_names.h"
#include "ui/look.h"
#include "ui/texts.h"

#include <QGroupBox>
#include <QLabel>

namespace lm::ui {

HelpWindow::HelpWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QString::fromUtf8(names::HelpWindow));
    setWindowTitle(QString::fromUtf8(texts::HelpTitle));
    fixWindowFrame(*this, Qt::Dialog, ClientWidth, ClientHeight);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(false);
    QPalette face = palette();
    face.setColor(QPalette::Window, faceColour());
    setPalette(face);

    auto* box = new QGroupBox(QString::fromUtf8(texts::AboutCaption), this);
    box->setObjectName(QString::fromUtf8(names::AboutBox));
    box->setGeometry(2, 11, 610, 440);
    QPalette caption = box->palette();
    caption.setColor(QPalette::WindowText, QColor(0, 0, 255));
    box->setPalette(caption);

    int n = 1;
    for (const auto& line : texts::HelpLines) {
        auto* label = new QLabel(QString::fromUtf8(line.text), box);
        // Labels are numbered from 1 in table order, and the number fills the name pattern's
        // placeholder, so the third entry's label gets 3.
        label->setObjectName(QString::fromUtf8(names::HelpLabel).arg(n++));
        label->setGeometry(line.left, line.top, line.width, 16);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        QPalette ink = label->palette();
        ink.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(ink);
    }
    centreOnPrimaryScreen(*this, OuterWidth, OuterHeight);
}

HelpWindow* openHelp(QWidget* owner, std::function<void()> closed) {
    auto* help = new HelpWindow(owner);
    help->setWindowModality(Qt::WindowModal);
    // The connection's context is `owner`, so the callback is dropped if the owner is gone first.
    // An empty callback is allowed and does nothing.
    QObject::connect(help, &QDialog::finished, owner, [closed = std::move(closed)] {
        if (closed) closed();
    });
    help->open();
    return help;
}

} // namespace lm::ui
