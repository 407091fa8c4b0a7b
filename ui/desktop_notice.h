// The desktop channel: a run's news as a notification on the session bus
// (org.freedesktop.Notifications), whose click brings the window up. A
// notice is for now only: with no session bus or no notification service
// (a timer without a desktop) it is not delivered, and nothing keeps it.
#pragma once

#include "alerts/channel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace lm::ui {

class DesktopNotice final : public QObject, public alerts::AlertChannel {
    Q_OBJECT

  public:
    // The name and icon the notification server shows.
    static constexpr const char* AppName = "linkmonitor";
    // No notification server may hold a run or the window longer.
    static constexpr int CallTimeoutMs = 5000;

    // Delivers to the session bus of the environment, or to the bus at
    // `busAddress` when one is given. `clicked` runs on this object's thread
    // when the user clicks a notice this channel sent (its default action),
    // as long as an event loop runs there; none: a click does nothing.
    explicit DesktopNotice(std::function<void()> clicked = {}, QString busAddress = {},
                           QObject* parent = nullptr);
    ~DesktopNotice() override;

    alerts::ChannelKind kind() const override { return alerts::ChannelKind::Desktop; }
    // The summary (the digest's subject) on the first line, then the first
    // few partners, a line each: rows, domain and change.
    std::string message(const alerts::Digest& digest) const override;
    // Any thread; returns within CallTimeoutMs for each of its two calls.
    alerts::Delivery deliver(std::string_view message) override;
    std::string testMessage(std::int64_t nowMs) const override;
    // From now on, the bus at `address` (empty: the session bus of the
    // environment).
    void setBusAddress(const QString& address);

    // The partners a notice names at most; the rest are counted.
    static constexpr std::size_t PartnersShown = 3;

  private slots:
    void actionInvoked(uint id, const QString& action);

  private:
    std::function<void()> clicked_;
    QString busAddress_;
    std::mutex mutex_;       // held through a delivery
    QString connectionName_; // the connection, once made; empty before
    // Apart, so that a click is never held up by a delivery under way.
    std::mutex idsMutex_;
    std::set<uint> sentIds_; // the notices whose click is ours
};

} // namespace lm::ui
