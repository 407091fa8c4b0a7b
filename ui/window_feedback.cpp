/*
 * Carries status text, message boxes, row and run results and progress from checks and workers to
 * the window's thread through the mailbox; on the window's thread itself the same calls act
 * directly. showStatus and showMessage hold the worker on a shared promise until the text is
 * painted or the box is answered, while the other calls return at once. close sets the flag that
 * each call and each posted lambda checks, and answers the boxes workers still wait on.
 */
#include "ui/window_feedback.h"

#include "ui/control_names.h"
#include "ui/qt_text.h"
#include "ui/texts.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <future>
#include <memory>

namespace lm::ui {

WindowFeedback::WindowFeedback(QLineEdit& statusLine, QObject* parent)
    : QObject(parent), statusLine_(&statusLine) {}

void WindowFeedback::setStatusNow(const QString& text) {
    // statusLine_ is a QPointer, so a line edit already deleted reads as null and nothing is
    // shown.
    if (closed_ || !statusLine_) return;
    statusLine_->setText(text);
    statusLine_->setCursorPosition(0);
    // On screen now, not at the next idle moment: the caller goes on as soon
    // as this returns.
    statusLine_->repaint();
}

void WindowFeedback::showStatus(std::string_view text) {
    if (closed_) return;
    const QString shown = fromGbk(text);
    if (QThread::currentThread() == thread()) {
        setStatusNow(shown);
        return;
    }
    // The promise is released unfulfilled if the call is dropped (the window
    // is gone), which also ends the wait.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> shownOnScreen = done->get_future();
    mailbox_.post([this, shown, done] {
        setStatusNow(shown);
        done->set_value();
    });
    // Without this reset the caller's own copy would keep the promise alive, and a dropped call
    // would leave the wait below blocked for good.
    done.reset();
    shownOnScreen.wait();
}

QMessageBox* WindowFeedback::makeBox(const QString& text, const QString& title, QWidget* owner) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    box->setObjectName(QString::fromUtf8(names::MessageBox));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(QString::fromUtf8(texts::OkButton));
    return box;
}

QMessageBox* WindowFeedback::openModalBox(QWidget* owner, const QString& text,
                                          const QString& title) {
    QMessageBox* box = makeBox(text, title, owner);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

void WindowFeedback::showMessage(std::string_view text, std::string_view title) {
    if (closed_) return;
    const QString boxText = fromGbk(text), boxTitle = fromGbk(title);
    if (QThread::currentThread() == thread()) {
        // Only a caller on the window's thread itself gets here; it cannot
        // wait for its own thread, so the box is modal.
        QMessageBox* box = makeBox(boxText, boxTitle, nullptr);
        // Turned off so the box is freed only by the delete below, after exec has returned.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->exec();
        delete box;
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    mailbox_.post([this, boxText, boxTitle, done] {
        // The window may have closed between posting and running; the worker is then released at
        // once and no box is made.
        if (closed_) {
            done->set_value();
            return;
        }
        QMessageBox* box = makeBox(boxText, boxTitle, nullptr);
        box->setWindowModality(Qt::NonModal);
        // std::exchange empties the captured pointer, so the promise is fulfilled only once even
        // if finished were raised again; a second set_value would throw.
        connect(box, &QMessageBox::finished, box, [done]() mutable {
            if (done) std::exchange(done, nullptr)->set_value();
        });
        // Boxes already deleted on close read as null and are dropped first, so the list holds
        // only boxes still open.
        std::erase_if(workerBoxes_, [](const QPointer<QMessageBox>& gone) { return !gone; });
        workerBoxes_.emplace_back(box);
        box->show();
    });
    // As in showStatus, the lambda becomes the promise's only owner.
    done.reset();
    answered.wait();
}

void WindowFeedback::rowDone(const checks::RunEnd::Row& row) {
    if (closed_) return;
    if (QThread::currentThread() == thread()) {
        emit rowFinished(row);
        return;
    }
    mailbox_.post([this, row] {
        if (!closed_) emit rowFinished(row);
    });
}

void WindowFeedback::runEnded(const checks::RunEnd& run) {
    if (closed_) return;
    if (QThread::currentThread() == thread()) {
        emit runFinished(run);
        return;
    }
    mailbox_.post([this, run] {
        if (!closed_) emit runFinished(run);
    });
}

void WindowFeedback::recordingFailed(std::string_view notice) {
    if (closed_) return;
    const QString shown = QString::fromUtf8(texts::RecordingFailed) +
                          QString::fromUtf8(notice.data(), static_cast<qsizetype>(notice.size()));
    mailbox_.post([this, shown] { setStatusNow(shown); });
}

void WindowFeedback::showProgress(int done, int total) {
    if (closed_) return;
    mailbox_.post([this, done, total] {
        if (!closed_) emit progressChanged(done, total);
    });
}

void WindowFeedback::close() {
    closed_ = true;
    // The workers waiting on a box go on as if OK had been pressed.
    for (const QPointer<QMessageBox>& box : std::exchange(workerBoxes_, {}))
        if (box) box->done(QMessageBox::Ok);
}

} // namespace lm::ui
