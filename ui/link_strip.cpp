/*
 * Draws the publisher links as one rich-text line, with only the link under the pointer
 * underlined. A click opens the address through the desktop rather than in the label. The two
 * signal handlers share hovered_: hovering updates it and calls render, which rebuilds the whole
 * markup from the link table and it.
 */
#include "ui/link_strip.h"

#include "ui/publisher_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace lm::ui {

LinkStrip::LinkStrip(QWidget* parent) : QLabel(parent) {
    QFont small = font();
    small.setPointSize(9);
    setFont(small);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentsMargins(0, 0, 0, 0);
    connect(this, &QLabel::linkHovered, this, [this](const QString& address) {
        // Only a change of address redraws. An address that matches no link leaves every link
        // plain.
        if (address == hovered_) return;
        hovered_ = address;
        render();
    });
    connect(this, &QLabel::linkActivated, this,
            [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
    render();
}

void LinkStrip::render() {
    QString html = QStringLiteral("<span style=\"white-space:pre\">");
    bool first = true;
    for (const auto& link : PublisherLinks) {
        // Links are separated by single spaces, and the pre-whitespace span keeps them on one
        // line.
        if (!first) html += QLatin1Char(' ');
        first = false;
        const QString address = QString::fromUtf8(link.address);
        const bool under = address == hovered_;
        html += QStringLiteral("<a href=\"%1\" style=\"color:#0000ff;text-decoration:%2\">%3</a>")
                    .arg(address.toHtmlEscaped(),
                         under ? QStringLiteral("underline") : QStringLiteral("none"),
                         QString::fromUtf8(link.text).toHtmlEscaped());
    }
    html += QStringLiteral("</span>");
    setText(html);
}

} // namespace lm::ui
