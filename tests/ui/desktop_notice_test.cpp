// The desktop channel against a notification server on a bus of its own:
// what the notice says, its click, and no bus or no server.
#include "alerts/digest.h"
#include "ui/desktop_notice.h"
#include "ui_support.h"

#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace lm::testsupport;
using lm::alerts::Digest;
using lm::alerts::DigestEntry;
using lm::ui::DesktopNotice;

Digest fourPartners() {
    Digest digest;
    digest.run = 7;
    digest.finishedAtMs = 1'797'200'000'000;
    const auto entry = [](int row, const char* domain, const char* change) {
        DigestEntry e;
        e.rows = {row};
        e.rowNames = "序列 " + std::to_string(row);
        e.domain = domain;
        e.change = change;
        return e;
    };
    digest.entries = {entry(2, "a.com", "link_lost"), entry(3, "b&c.com", "link_lost"),
                      entry(5, "c.com", "blocked"), entry(9, "d.com", "link_lost")};
    return digest;
}

TEST(DesktopNotice, ArrivesWithSubjectAndFirstPartnersAndItsClickShowsTheWindow) {
    NotificationServer server(NotificationServer::Mode::Clicking);
    ASSERT_FALSE(server.address.isEmpty());
    QWidget window;
    DesktopNotice channel([&window] { window.show(); }, server.address);
    const Digest digest = fourPartners();

    const lm::alerts::Delivery delivery = channel.deliver(channel.message(digest));
    EXPECT_TRUE(delivery.delivered) << delivery.reason;
    ASSERT_TRUE(eventually([&] { return !server.notices().isEmpty(); }));
    const QJsonObject notice = server.notices().front();
    EXPECT_EQ(notice[QStringLiteral("app")].toString(), QStringLiteral("linkmonitor"));
    EXPECT_EQ(notice[QStringLiteral("summary")].toString().toStdString(),
              lm::alerts::digestSubject(digest));
    const std::string body = notice[QStringLiteral("body")].toString().toStdString();
    // The server reads no markup: the domain's "&" arrives as it is.
    for (const char* shown : {"序列 2 a.com：link_lost", "序列 3 b&c.com：link_lost",
                              "序列 5 c.com：blocked", "共 4 个伙伴"})
        EXPECT_NE(body.find(shown), std::string::npos) << shown << " in " << body;
    EXPECT_EQ(body.find("d.com"), std::string::npos) << "three partners at most";
    EXPECT_TRUE(notice[QStringLiteral("actions")].toVariant().toStringList().contains(
        QStringLiteral("default")));
    // The server clicks the notice at once.
    EXPECT_TRUE(eventually([&] { return window.isVisible(); }));
}

// A server that reads markup gets the body's "&" and "<" escaped, so a
// domain or row name is shown as it is written.
TEST(DesktopNotice, ServerReadingMarkupGetsTheBodyEscaped) {
    NotificationServer server(NotificationServer::Mode::Markup);
    ASSERT_FALSE(server.address.isEmpty());
    DesktopNotice channel({}, server.address);
    ASSERT_TRUE(channel.deliver(channel.message(fourPartners())).delivered);
    ASSERT_TRUE(eventually([&] { return !server.notices().isEmpty(); }));
    const QString body = server.notices().front()[QStringLiteral("body")].toString();
    EXPECT_TRUE(body.contains(QStringLiteral("b&amp;c.com"))) << body.toStdString();
}

// A timer without a desktop: the notice is not delivered, says why, and
// returns well within the channel's 5 s limit for each call.
TEST(DesktopNotice, WithoutBusOrServiceIsNotDeliveredAndSaysWhy) {
    NotificationServer absent(NotificationServer::Mode::Absent);
    ASSERT_FALSE(absent.address.isEmpty());
    struct Case {
        const char* name;
        QString address;
        const char* reason;
    };
    for (const Case& c :
         {Case{"NoBus", QStringLiteral("unix:path=/nonexistent/bus"), "no session bus"},
          Case{"NoService", absent.address, "no notification service"}}) {
        SCOPED_TRACE(c.name);
        DesktopNotice channel({}, c.address);
        QElapsedTimer took;
        took.start();
        const lm::alerts::Delivery delivery = channel.deliver(channel.testMessage(0));
        EXPECT_LT(took.elapsed(), 3000);
        EXPECT_FALSE(delivery.delivered);
        EXPECT_NE(delivery.reason.find(c.reason), std::string::npos) << delivery.reason;
    }
}

} // namespace
