/*
 * Sends a run's alerts as desktop notifications over D-Bus. The first delivery opens a private
 * connection under a unique name, and later deliveries reuse it until the bus is lost or
 * setBusAddress drops it. Each delivery first asks the service for its capabilities, then sends
 * Notify with the message's first line as the summary and the rest as the body. The ids the server
 * returns are kept so that ActionInvoked signals for other programs' notices are ignored. mutex_
 * guards the connection for a whole delivery, and idsMutex_ guards only the ids.
 */
#include "ui/desktop_notice.h"

#include "alerts/digest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace lm::ui {
namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// Turns control bytes (below 0x20, and DEL) into spaces, so that a newline inside a name cannot
// break the one-entry-per-line layout: "a\nb" becomes "a b". UTF-8 bytes of 0x80 and up are left
// alone.
std::string oneLine(std::string_view s) {
    std::string line(s);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// Servers that read markup in the body would take a "&" or "<" of a domain
// or a row name for markup of their own.
QString escapedForMarkup(const QString& text) {
    return text.toHtmlEscaped();
}

// The hex address plus a counter keeps names apart for two objects, and for a reconnect after the
// bus went away. The counter is atomic because deliver may run on any thread.
QString connectionNameFor(const void* channel) {
    static std::atomic<int> count{0};
    return QStringLiteral("lm-desktop-notice-%1-%2")
        .arg(reinterpret_cast<quintptr>(channel), 0, 16)
        .arg(++count);
}

} // namespace

DesktopNotice::DesktopNotice(std::function<void()> clicked, QString busAddress, QObject* parent)
    : QObject(parent), clicked_(std::move(clicked)), busAddress_(std::move(busAddress)) {}

// Takes mutex_ so that a delivery running on another thread is not disconnected in the middle of a
// call.
DesktopNotice::~DesktopNotice() {
    const std::lock_guard lock(mutex_);
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void DesktopNotice::setBusAddress(const QString& address) {
    const std::lock_guard lock(mutex_);
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    connectionName_.clear();
    busAddress_ = address;
    // Forgets the ids because they were numbered by the old server, so a notice from the new one
    // could otherwise share an id with an old notice.
    const std::lock_guard ids(idsMutex_);
    sentIds_.clear();
}

std::string DesktopNotice::message(const alerts::Digest& digest) const {
    std::string text = oneLine(alerts::digestSubject(digest));
    std::size_t partners = 0;
    const std::vector<int>* partner = nullptr;
    for (const alerts::DigestEntry& entry : digest.entries) {
        // A new partner begins wherever an entry's rows differ from those of the entry before it.
        // Rows {1},{1},{2},{3},{4} make 4 partners: the four entries of the first three are
        // listed, then "……共 4 个伙伴" is added. Entries past the limit still reach the count through
        // the continue.
        if (partner == nullptr || *partner != entry.rows) {
            partner = &entry.rows;
            ++partners;
        }
        if (partners > PartnersShown) continue;
        text += "\n" + oneLine(entry.rowNames) + " " + oneLine(entry.domain) + "：" +
                oneLine(entry.change);
    }
    if (partners > PartnersShown) text += "\n……共 " + std::to_string(partners) + " 个伙伴";
    return text;
}

std::string DesktopNotice::testMessage(std::int64_t /*nowMs*/) const {
    return "友情链接监控：测试提醒\n提醒已设置好，此桌面通知会告诉你每次运行的变化。";
}

alerts::Delivery DesktopNotice::deliver(std::string_view message) {
    const std::lock_guard lock(mutex_);
    if (connectionName_.isEmpty()) {
        const QString name = connectionNameFor(this);
        QDBusConnection bus = busAddress_.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                  : QDBusConnection::connectToBus(busAddress_, name);
        // On failure the name is released and connectionName_ stays empty, so the next delivery
        // tries to connect again.
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            QDBusConnection::disconnectFromBus(name);
            return {false,
                    "no session bus" + (why.isEmpty() ? std::string() : ": " + why.toStdString()),
                    true};
        }
        // A click on a notice reaches this object's thread, where the window
        // lives.
        if (clicked_)
            bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
        connectionName_ = name;
    }
    QDBusConnection bus(connectionName_);

    // The reply shows whether a notification service is there at all, and whether it reads body
    // markup.
    const QDBusMessage capabilities = bus.call(
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities")),
        QDBus::Block, CallTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage) {
        // Only a lost connection is forgotten, so the next delivery reconnects. A missing service
        // keeps the connection.
        const bool gone = !bus.isConnected();
        const std::string why = capabilities.errorMessage().toStdString();
        if (gone) {
            QDBusConnection::disconnectFromBus(connectionName_);
            connectionName_.clear();
        }
        return {false,
                std::string(gone ? "the session bus went away" : "no notification service") +
                    (why.empty() ? std::string() : ": " + why),
                !gone};
    }
    const QStringList offered = capabilities.arguments().isEmpty()
                                    ? QStringList()
                                    : capabilities.arguments()[0].toStringList();
    const bool markup = offered.contains(QStringLiteral("body-markup"));

    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // Splits at the first newline: "subject\nrow a.com：change" gives the summary "subject". A
    // message with no newline gets an empty body.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString summary = lineEnd < 0 ? text : text.left(lineEnd);
    QString body = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    if (markup) body = escapedForMarkup(body);

    QDBusMessage notify =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QString app = QString::fromUtf8(AppName);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), app);
    // Arguments in Notify's order: app name, replaces id 0 (a new notice), icon, summary, body,
    // actions as key/label pairs ("default" is a click on the notice itself), hints, and expire
    // timeout -1 (the server's default).
    notify << app << QVariant::fromValue(uint(0)) << app << summary << body
           << QStringList{QStringLiteral("default"), QString::fromUtf8("打开窗口")} << hints
           << int(-1);
    const QDBusReply<uint> reply = bus.call(notify, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid())
        return {false, "the notification service refused the notice: " +
                           reply.error().message().toStdString()};
    // sentIds_ grows with each notice and is cleared only by setBusAddress.
    const std::lock_guard ids(idsMutex_);
    sentIds_.insert(reply.value());
    return {true, {}};
}

void DesktopNotice::actionInvoked(uint id, const QString& action) {
    bool ours = false;
    {
        // The lock is released before clicked_ runs, so the callback can start a delivery, which
        // takes idsMutex_ itself.
        const std::lock_guard ids(idsMutex_);
        ours = sentIds_.count(id) > 0;
    }
    if (ours && action == QStringLiteral("default") && clicked_) clicked_();
}

} // namespace lm::ui
