// One line of links to the publisher's sites: blue 9-point text, underlined
// under the pointer, opened with the desktop's browser.
#pragma once

#include <QLabel>

namespace lm::ui {

class LinkStrip : public QLabel {
    Q_OBJECT

  public:
    explicit LinkStrip(QWidget* parent = nullptr);

    // The address under the pointer, or empty.
    QString hoveredAddress() const { return hovered_; }

  private:
    void render();

    QString hovered_;
};

} // namespace lm::ui
