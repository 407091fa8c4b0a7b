// The status line and message boxes for the checks and workers: every call
// is carried out by the window's thread while the calling worker waits.
#pragma once

#include "checks/user_feedback.h"
#include "ui/mailbox.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <vector>

class QLineEdit;
class QMessageBox;

namespace lm::ui {

class WindowFeedback final : public QObject, public checks::UserFeedback {
    Q_OBJECT

  public:
    explicit WindowFeedback(QLineEdit& statusLine, QObject* parent = nullptr);

    // Replaces the status line and returns once it is painted.
    void showStatus(std::string_view text) override;
    // A box without an owner and without an icon; it blocks no window. A
    // worker waits until OK. (On the window's own thread the box is modal.)
    void showMessage(std::string_view text, std::string_view title) override;
    // Hands the row's report to the window's thread (rowFinished) and
    // returns at once.
    void rowDone(const checks::RunEnd::Row& row) override;
    // Hands the run's end to the window's thread (runFinished) and returns
    // at once.
    void runEnded(const checks::RunEnd& run) override;
    // Puts the store's notice on the status line from the window's thread and
    // returns at once: the recorder that calls it may hold the store, which
    // the window reads.
    void recordingFailed(std::string_view notice) override;
    // Raises progressChanged on the window's thread and returns at once.
    void showProgress(int done, int total) override;

    // Shutdown has begun: nothing more is shown and no caller waits; the
    // boxes workers wait on are answered. On the window's thread.
    void close();

    // A message box of the window's own (e.g. "行未选中"): modal for `owner`,
    // which takes no input until OK; returns at once.
    static QMessageBox* openModalBox(QWidget* owner, const QString& text, const QString& title);

  signals:
    // A row of an update run is done; raised on the window's thread.
    void rowFinished(const lm::checks::RunEnd::Row& row);
    // An update run ended; raised on the window's thread.
    void runFinished(const lm::checks::RunEnd& run);
    // Update-all is at row `done` of `total`; (0, 0) when it has ended.
    void progressChanged(int done, int total);

  private:
    void setStatusNow(const QString& text);
    static QMessageBox* makeBox(const QString& text, const QString& title, QWidget* owner);

    QPointer<QLineEdit> statusLine_;
    std::atomic<bool> closed_{false};
    Mailbox mailbox_;
    std::vector<QPointer<QMessageBox>> workerBoxes_; // window's thread only
};

} // namespace lm::ui
