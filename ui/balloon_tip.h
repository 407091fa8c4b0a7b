// Balloon tips: a rounded box with a small stem pointing at the control,
// shown when the pointer has rested on the control for a while.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace lm::ui {

// A piece of a balloon's line: plain text, or a link (`link` >= 0) drawn
// as one and reported when clicked.
struct BalloonPiece {
    QString text;
    int link = -1;
};
using BalloonLines = std::vector<std::vector<BalloonPiece>>;

// The balloon itself: a tool-tip window shaped by one path (rounded
// rectangle and stem), painted and masked with it.
class BalloonTip : public QWidget {
    Q_OBJECT

  public:
    // A tip: wrapped text; the pointer's clicks go through it.
    explicit BalloonTip(const QString& text);
    // News: one line each, with links; a click anywhere on it is reported.
    explicit BalloonTip(BalloonLines lines);

    // Places the balloon so that its stem's point is at `target` (global),
    // above the point when there is room, otherwise below.
    void pointAt(QPoint target);
    QString text() const { return text_; }
    // The global point the stem points at.
    QPoint target() const { return target_; }
    // Where link `link` is drawn, in the balloon's coordinates; empty when
    // there is no such link.
    QRect linkRect(int link) const;

  signals:
    // A click on the balloon: on link `link`, or -1 beside the links.
    void clicked(int link);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    struct PlacedPiece {
        BalloonPiece piece;
        QRect rect; // from the text's top left corner
    };

    QPainterPath outline() const;
    QPoint textOrigin() const;

    QString text_;
    std::vector<PlacedPiece> pieces_; // news only
    QPoint target_;
    bool stemBelow_ = true; // the stem hangs from the bottom edge
    int stemX_ = 0;         // x of the stem's point within the widget
};

// Attaches tips to controls. A tip shows once the pointer has rested
// RestMs on its control and stays ShowMs, or until the pointer leaves, a
// button is pressed or a key is typed. News is a balloon of its own beside
// the tips: while it shows, tips come and go as ever.
class BalloonTips : public QObject {
    Q_OBJECT

  public:
    static constexpr int RestMs = 600;
    static constexpr int ShowMs = 6000;
    // News stays until it is clicked, or this long.
    static constexpr int NewsMs = 20000;

    explicit BalloonTips(QObject* parent = nullptr);
    ~BalloonTips() override;

    void attach(QWidget* control, const QString& text);
    // A text for one place of an attached control (a table cell, say), given
    // the global point the pointer rests on; where it gives an empty text the
    // control's own text shows.
    void attachPlaceText(QWidget* control, std::function<QString(QPoint globalPoint)> textAt);
    QString textFor(const QWidget* control) const;

    // Shows the tip of `control` at once, pointing at `globalPoint`.
    void showTip(QWidget* control, QPoint globalPoint);
    // Shows news at once over `control`, pointing at `globalPoint`: lines
    // that are not the control's own tip. It stays NewsMs or until it is
    // clicked; a click on a link calls `onLink` with the link's number.
    void showNews(QWidget* control, QPoint globalPoint, BalloonLines lines,
                  std::function<void(int link)> onLink = {});
    // Hides the tip and the news.
    void hideTip();
    void hideNews();
    // The balloon on screen, the tip before the news; or null.
    BalloonTip* shownTip() const;
    // The news on screen, or null.
    BalloonTip* shownNews() const { return newsTip_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* controlOf(QObject* watched) const;
    void watch(QWidget* widget, QWidget* control);

    QString textAt(const QWidget* control, QPoint globalPoint) const;
    // Hides the tip only; the news stays.
    void hideControlTip();

    QHash<const QWidget*, QString> texts_;
    QHash<const QWidget*, std::function<QString(QPoint)>> placeTexts_;
    QHash<const QObject*, QWidget*> watched_; // a control and its descendants -> the control
    QTimer restTimer_;
    QTimer showTimer_;
    QTimer newsTimer_;
    QPointer<QWidget> resting_; // the control the pointer rests on
    QPoint restPoint_;
    BalloonTip* tip_ = nullptr;     // a control's tip
    BalloonTip* newsTip_ = nullptr; // news from showNews
};

} // namespace lm::ui
