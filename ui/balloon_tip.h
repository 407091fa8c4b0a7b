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

namespace lm::ui {

// The balloon itself: a tool-tip window shaped by one path (rounded
// rectangle and stem), painted and masked with it.
class BalloonTip : public QWidget {
    Q_OBJECT

  public:
    explicit BalloonTip(const QString& text);

    // Places the balloon so that its stem's point is at `target` (global),
    // above the point when there is room, otherwise below.
    void pointAt(QPoint target);
    QString text() const { return text_; }
    // The global point the stem points at.
    QPoint target() const { return target_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPainterPath outline() const;

    QString text_;
    QPoint target_;
    bool stemBelow_ = true; // the stem hangs from the bottom edge
    int stemX_ = 0;         // x of the stem's point within the widget
};

// Attaches tips to controls. A tip shows once the pointer has rested
// RestMs on its control and stays ShowMs, or until the pointer leaves, a
// button is pressed or a key is typed.
class BalloonTips : public QObject {
    Q_OBJECT

  public:
    static constexpr int RestMs = 600;
    static constexpr int ShowMs = 6000;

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
    // Shows `text` at once over `control`, pointing at `globalPoint`: news
    // that is not the control's own tip. It goes as every tip goes.
    void showText(QWidget* control, QPoint globalPoint, const QString& text);
    void hideTip();
    // The balloon on screen, or null.
    BalloonTip* shownTip() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* controlOf(QObject* watched) const;
    void watch(QWidget* widget, QWidget* control);

    QString textAt(const QWidget* control, QPoint globalPoint) const;
    void show(QWidget* control, QPoint globalPoint, const QString& text, bool news);

    QHash<const QWidget*, QString> texts_;
    QHash<const QWidget*, std::function<QString(QPoint)>> placeTexts_;
    QHash<const QObject*, QWidget*> watched_; // a control and its descendants -> the control
    QTimer restTimer_;
    QTimer showTimer_;
    QPointer<QWidget> resting_; // the control the pointer rests on
    QPoint restPoint_;
    BalloonTip* tip_ = nullptr;
    bool news_ = false; // the balloon shows news from showText, not a tip
};

} // namespace lm::ui
