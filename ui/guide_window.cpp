/*
 * Builds the guide as a top-level window of its own under `owner`: a margin-free layout holding
 * one read-only rich-text browser filled with the built-in guide HTML. The window is shown at
 * once, is not modal, and is deleted when closed.
 */
#include "ui/guide_window.h"

#include "ui/control_names.h"
#include "ui/texts.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace lm::ui {

QWidget* openGuide(QWidget* owner) {
    auto* window = new QWidget(owner, Qt::Window);
    window->setObjectName(QString::fromUtf8(names::GuideWindow));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromUtf8(texts::GuideTitle));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QTextBrowser(window);
    text->setObjectName(QString::fromUtf8(names::GuideText));
    // Clicked links do not navigate the browser away from the guide text.
    text->setOpenLinks(false);
    text->setHtml(QString::fromUtf8(texts::GuideHtml));
    layout->addWidget(text);
    // Whole on a 1024 x 768 screen, frame and task bar included; the text
    // scrolls.
    window->resize(560, 600);
    window->show();
    return window;
}

} // namespace lm::ui
