/*
 * Draws balloon windows and decides when they appear. A BalloonTip sizes itself in its
 * constructor, from wrapped text or from laid-out pieces. pointAt then chooses the stem's side,
 * moves the window and masks it with the same outline that paintEvent draws, so pointAt comes
 * before show. BalloonTips filters the events of watched widgets, maps each to its control,
 * restarts a rest timer while the pointer stays still and shows the control's tip when it fires.
 * The show and news timers hide the two balloons, tip_ and newsTip_, which it owns and deletes.
 */
#include "ui/balloon_tip.h"

#include "ui/control_names.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextOption>

namespace lm::ui {
namespace {

constexpr int Radius = 7;
constexpr int StemHeight = 12;
constexpr int StemWidth = 12;
constexpr int StemInset = 16; // from the balloon's left edge to the stem's point
constexpr int Padding = 8;
constexpr int MaxTextWidth = 300;

const QColor Paper(255, 255, 225);
const QColor Ink(0, 0, 0);
const QColor LinkInk(0, 0, 204);
const QColor Edge(118, 118, 118);

} // namespace

BalloonTip::BalloonTip(const QString& text)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text_(text) {
    setObjectName(QString::fromUtf8(names::BalloonTip));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QFontMetrics metrics(font());
    const QRect textBox = metrics.boundingRect(QRect(0, 0, MaxTextWidth, 1000),
                                               Qt::AlignLeft | Qt::TextWordWrap, text_);
    // paintEvent's box is the width minus both paddings, which leaves it 4 pixels wider than the
    // measured text; the height adds the stem and one spare pixel.
    resize(textBox.width() + 2 * Padding + 4, textBox.height() + 2 * Padding + StemHeight + 1);
}

// Each piece gets a rect at the running x of its line, measured with the underlined font when it
// is a link, and rows are one plain line height apart. The joined text_ lets text() answer for
// news too.
BalloonTip::BalloonTip(BalloonLines lines)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QString::fromUtf8(names::BalloonTip));
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    const QFontMetrics metrics(font()), linkMetrics(linkFont);
    int width = 0, y = 0;
    QStringList text;
    for (const auto& line : lines) {
        int x = 0;
        QString lineText;
        for (const BalloonPiece& piece : line) {
            const int advance =
                (piece.link >= 0 ? linkMetrics : metrics).horizontalAdvance(piece.text);
            pieces_.push_back({piece, QRect(x, y, advance, metrics.height())});
            x += advance;
            lineText += piece.text;
        }
        width = std::max(width, x);
        y += metrics.height();
        text << lineText;
    }
    text_ = text.join(QLatin1Char('\n'));
    resize(width + 2 * Padding + 4, y + 2 * Padding + StemHeight + 1);
}

// When the stem is on top the body starts below it, so the text origin moves down by StemHeight.
QPoint BalloonTip::textOrigin() const {
    return QPoint(Padding, (stemBelow_ ? 0 : StemHeight) + Padding);
}

QRect BalloonTip::linkRect(int link) const {
    for (const PlacedPiece& placed : pieces_)
        if (placed.piece.link == link && link >= 0) return placed.rect.translated(textOrigin());
    return {};
}

// Only news receives clicks, because the text tip is transparent to the mouse. Pieces are checked
// in widget coordinates, and a click beside every link still emits clicked(-1).
void BalloonTip::mousePressEvent(QMouseEvent* event) {
    int link = -1;
    for (const PlacedPiece& placed : pieces_)
        if (placed.piece.link >= 0 &&
            placed.rect.translated(textOrigin()).contains(event->position().toPoint()))
            link = placed.piece.link;
    event->accept();
    emit clicked(link);
}

// The body leaves out the stem's height at whichever edge the stem is on, using half-pixel offsets
// so that 1-pixel lines fall on pixel centres. The stem triangle reaches 1 pixel into the body, so
// the union is one closed outline.
QPainterPath BalloonTip::outline() const {
    const int bodyTop = stemBelow_ ? 0 : StemHeight;
    const QRectF body(0.5, bodyTop + 0.5, width() - 1.0, height() - StemHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, Radius, Radius);
    QPolygonF stem;
    const double x = stemX_ + 0.5;
    if (stemBelow_)
        stem << QPointF(x, height() - 0.5) << QPointF(x + StemWidth * 0.3, body.bottom() - 1)
             << QPointF(x + StemWidth, body.bottom() - 1);
    else
        stem << QPointF(x, 0.5) << QPointF(x + StemWidth * 0.3, body.top() + 1)
             << QPointF(x + StemWidth, body.top() + 1);
    QPainterPath stemPath;
    stemPath.addPolygon(stem);
    stemPath.closeSubpath();
    return path.united(stemPath);
}

// The balloon goes above the target, with stemBelow_ set, unless that crosses the top of the
// available area. With no screen at all, the area is the balloon's own rectangle at the target,
// which keeps left at target.x().
void BalloonTip::pointAt(QPoint target) {
    target_ = target;
    const QScreen* screen = QGuiApplication::screenAt(target);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(target, size());
    stemBelow_ = target.y() - height() >= area.top();
    int left = target.x() - StemInset;
    // The max keeps the clamp range valid when the balloon is wider than the area. Example: area
    // right 1919, width 200, target x 1900 gives left 1884, clamped to 1720, and stemX_ 180,
    // within 7..181.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - width()));
    stemX_ = std::clamp(target.x() - left, Radius, width() - Radius - StemWidth);
    move(left, stemBelow_ ? target.y() - height() : target.y());
    // The window takes the balloon's shape.
    QBitmap shape(size());
    // color0 pixels are cut from the window and color1 pixels are kept; the 1-pixel pen keeps the
    // edge that paintEvent strokes.
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(QPen(Qt::color1, 1));
    painter.setBrush(Qt::color1);
    painter.drawPath(outline());
    painter.end();
    setMask(shape);
    update();
}

void BalloonTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Edge, 1));
    painter.setBrush(Paper);
    painter.drawPath(outline());
    // Links are placed with the plain font's ascent as well, so every piece of a row shares one
    // baseline. A text tip is drawn wrapped inside the body instead.
    if (!pieces_.empty()) {
        QFont linkFont = font();
        linkFont.setUnderline(true);
        const QFontMetrics metrics(font());
        for (const PlacedPiece& placed : pieces_) {
            const bool link = placed.piece.link >= 0;
            painter.setFont(link ? linkFont : font());
            painter.setPen(link ? LinkInk : Ink);
            const QRect rect = placed.rect.translated(textOrigin());
            painter.drawText(rect.left(), rect.top() + metrics.ascent(), placed.piece.text);
        }
        return;
    }
    painter.setPen(Ink);
    const int bodyTop = stemBelow_ ? 0 : StemHeight;
    painter.drawText(QRect(Padding, bodyTop + Padding, width() - 2 * Padding,
                           height() - StemHeight - 2 * Padding),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

// A tip shows only if the control still exists (resting_ is a QPointer), is visible and sits in
// the active window, so no tip appears over a background window.
BalloonTips::BalloonTips(QObject* parent) : QObject(parent) {
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(RestMs);
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(ShowMs);
    newsTimer_.setSingleShot(true);
    newsTimer_.setInterval(NewsMs);
    connect(&restTimer_, &QTimer::timeout, this, [this] {
        if (resting_ && resting_->isVisible() && resting_->window()->isActiveWindow())
            showTip(resting_, restPoint_);
    });
    connect(&showTimer_, &QTimer::timeout, this, &BalloonTips::hideControlTip);
    connect(&newsTimer_, &QTimer::timeout, this, &BalloonTips::hideNews);
}

BalloonTips::~BalloonTips() {
    delete tip_;
    delete newsTip_;
}

void BalloonTips::attach(QWidget* control, const QString& text) {
    texts_.insert(control, text);
    watch(control, control);
    // Children (the editable field of a drop-down, a scroll area's viewport)
    // receive the pointer's moves over the control.
    for (QWidget* child : control->findChildren<QWidget*>())
        watch(child, control);
}

void BalloonTips::watch(QWidget* widget, QWidget* control) {
    watched_.insert(widget, control);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    // Dropping the entries keeps a later widget at the same address from being taken for this
    // control.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        watched_.remove(widget);
        texts_.remove(widget);
        placeTexts_.remove(widget);
    });
}

QString BalloonTips::textFor(const QWidget* control) const {
    return texts_.value(control);
}

void BalloonTips::attachPlaceText(QWidget* control,
                                  std::function<QString(QPoint globalPoint)> textAt) {
    placeTexts_.insert(control, std::move(textAt));
}

// A place text that is set and non-empty wins. An empty result, or a null function, falls back to
// the control's own text, which may be empty too.
QString BalloonTips::textAt(const QWidget* control, QPoint globalPoint) const {
    if (const auto place = placeTexts_.find(control); place != placeTexts_.end() && *place) {
        const QString text = (*place)(globalPoint);
        if (!text.isEmpty()) return text;
    }
    return texts_.value(control);
}

QWidget* BalloonTips::controlOf(QObject* watched) const {
    return watched_.value(watched, nullptr);
}

// An empty text shows nothing and leaves resting_ as it was. Otherwise the tip is placed before
// show, so it appears already masked in its spot.
void BalloonTips::showTip(QWidget* control, QPoint globalPoint) {
    hideControlTip();
    const QString text = textAt(control, globalPoint);
    if (text.isEmpty()) return;
    resting_ = control;
    tip_ = new BalloonTip(text);
    tip_->pointAt(globalPoint);
    tip_->show();
    showTimer_.start(ShowMs);
}

void BalloonTips::showNews(QWidget*, QPoint globalPoint, BalloonLines lines,
                           std::function<void(int link)> onLink) {
    hideTip();
    if (lines.empty()) return;
    auto* tip = new BalloonTip(std::move(lines));
    // The balloon goes before the link is followed; it is deleted once its
    // own click has been handled.
    connect(tip, &BalloonTip::clicked, this, [this, tip, onLink = std::move(onLink)](int link) {
        // newsTip_ is cleared only while it is still this balloon. The balloon is emitting clicked
        // from its own mousePressEvent here, so deleteLater is used rather than delete.
        if (newsTip_ == tip) {
            newsTip_ = nullptr;
            newsTimer_.stop();
        }
        tip->hide();
        tip->deleteLater();
        if (link >= 0 && onLink) onLink(link);
    });
    newsTip_ = tip;
    newsTip_->pointAt(globalPoint);
    newsTip_->show();
    newsTimer_.start(NewsMs);
}

// std::exchange clears tip_ before the delete. resting_ stays, so the next move on the same
// control starts the wait again.
void BalloonTips::hideControlTip() {
    showTimer_.stop();
    delete std::exchange(tip_, nullptr);
}

void BalloonTips::hideNews() {
    newsTimer_.stop();
    delete std::exchange(newsTip_, nullptr);
}

void BalloonTips::hideTip() {
    hideControlTip();
    hideNews();
}

BalloonTip* BalloonTips::shownTip() const {
    return tip_ ? tip_ : newsTip_;
}

// Unwatched widgets pass untouched, and returning false always lets each event reach its widget.
bool BalloonTips::eventFilter(QObject* watched, QEvent* event) {
    QWidget* control = controlOf(watched);
    if (!control) return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        // Resting means not moving: every move starts the wait again until
        // the tip shows; a tip on screen stays while the pointer moves on
        // its control.
        if (event->type() == QEvent::MouseMove &&
            static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            break;
        if (resting_ != control) {
            hideControlTip();
            resting_ = control;
        }
        // Moving to a place with another text (another cell) starts over.
        if (tip_ && event->type() == QEvent::MouseMove &&
            textAt(control, static_cast<QMouseEvent*>(event)->globalPosition().toPoint()) !=
                tip_->text())
            hideControlTip();
        // Restarting the running single-shot timer starts the wait over: a pointer that moves
        // every 100 ms never reaches 600 ms. Enter carries no position here, so the cursor's is
        // used.
        if (!tip_) {
            restPoint_ = QCursor::pos();
            if (event->type() == QEvent::MouseMove)
                restPoint_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            restTimer_.start();
        }
        break;
    case QEvent::Leave:
        // A child's Leave is ignored, since the pointer may still be on the control.
        if (watched == control) {
            restTimer_.stop();
            hideControlTip();
            resting_ = nullptr;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::WindowDeactivate:
        // News stays until it is clicked or its time is up; the user may
        // work on meanwhile, e.g. go to the rows it names.
        restTimer_.stop();
        hideControlTip();
        break;
    case QEvent::Hide:
        restTimer_.stop();
        hideTip();
        break;
    default:
        break;
    }
    return false;
}

} // namespace lm::ui
