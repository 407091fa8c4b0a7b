#include "ui/mailbox.h"

namespace lm::ui {

Mailbox::Mailbox(QObject* parent) : QObject(parent) {}

void Mailbox::post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = mail_.empty();
        mail_.push_back(std::move(work));
    }
    // A call is already on its way while earlier mail waits. The call is
    // named rather than a functor so that nothing but the mailbox itself
    // crosses Qt's event queue.
    if (wake) QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void Mailbox::deliver() {
    std::vector<std::function<void()>> mail;
    {
        std::lock_guard lock(mutex_);
        mail.swap(mail_);
    }
    for (auto& work : mail)
        work();
}

} // namespace lm::ui
