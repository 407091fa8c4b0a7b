// Work handed from any thread to the thread a QObject lives on.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

namespace lm::ui {

// Posted work waits under the mailbox's own lock and is run, in the order it
// came, by one queued call on the mailbox's thread. The queued call carries
// nothing: everything a worker hands over (texts, rows, promises) passes
// through the lock, so the hand-over is plain to see, ThreadSanitizer
// included, and a burst of posts costs one event. Work still waiting when the
// mailbox goes is dropped unrun; a promise it holds is then broken, which
// ends any wait on it.
class Mailbox final : public QObject {
    Q_OBJECT

  public:
    explicit Mailbox(QObject* parent = nullptr);

    // Any thread; returns at once.
    void post(std::function<void()> work);

  private:
    Q_INVOKABLE void deliver();

    std::mutex mutex_;
    std::vector<std::function<void()>> mail_;
};

} // namespace lm::ui
