// The outboxes at work: channels that fail and recover, over a real store
// file. A mail or webhook digest that does not arrive waits with its reason
// and goes first next time; one that arrived never goes again; a channel
// stops at its first failure and the others go on; a desktop notice is for
// now only.
#include "alerts/dispatch.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace lm::alerts;
using lm::history::CheckStore;
using lm::testsupport::TempDir;
namespace text = lm::text;

// A channel whose server is up or down as the test says; it keeps what
// arrived.
class FakeChannel final : public AlertChannel {
  public:
    explicit FakeChannel(ChannelKind kind) : kind_(kind) {}
    ChannelKind kind() const override { return kind_; }
    std::string message(const Digest& digest) const override {
        return std::string(text::codeOf(kind_)) + " of run " + std::to_string(digest.run);
    }
    Delivery deliver(std::string_view message) override {
        ++attempts;
        // The next answers, when scripted; else as `up` says.
        bool arrives = up;
        if (!script.empty()) {
            arrives = script.front();
            script.pop_front();
        }
        if (!arrives) return {false, "connection refused"};
        arrived.emplace_back(message);
        return {true, ""};
    }
    std::string testMessage(std::int64_t) const override { return "test"; }

    bool up = true;
    std::deque<bool> script;
    int attempts = 0;
    std::vector<std::string> arrived;

  private:
    ChannelKind kind_;
};

using Messages = std::vector<std::string>;

Digest digestOfRun(std::int64_t run) {
    Digest digest;
    digest.run = run;
    digest.finishedAtMs = run * 1000;
    digest.entries.push_back({{2},
                              "序列 2",
                              "a.example",
                              "mysite.example",
                              "关键词",
                              "link_lost",
                              "linked",
                              "not_linked"});
    return digest;
}

struct Fixture {
    TempDir dir;
    CheckStore::Opened opened = CheckStore::openForWriting(dir / "checks.sqlite");
    CheckStore& store = *opened.store;
    FakeChannel mail{ChannelKind::Mail};
    FakeChannel webhook{ChannelKind::Webhook};
    FakeChannel desktop{ChannelKind::Desktop};
    std::vector<AlertChannel*> all{&mail, &webhook, &desktop};

    std::vector<ChannelReport> news(std::int64_t run) {
        return sendNews(store, digestOfRun(run), all, run * 1000);
    }
};

// A mail server down for a run and up for the next: the digest arrives
// once, late, before the newer one; the next run sends nothing again.
TEST(Dispatch, ADigestThatDidNotArriveGoesFirstNextTime) {
    Fixture f;
    f.mail.up = false;
    auto reports = f.news(1);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].kind, ChannelKind::Mail);
    EXPECT_EQ(reports[0].delivered, 0);
    EXPECT_EQ(reports[0].waiting, 1);
    EXPECT_EQ(reports[0].reason, "connection refused");
    EXPECT_EQ(reports[1].delivered, 1);
    EXPECT_EQ(reports[1].reason, "");
    const auto waiting = f.store.waitingMessages("mail");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].lastReason, "connection refused");
    EXPECT_EQ(deliveryProblems(reports),
              Messages{"the mail digest was not delivered (connection refused); 1 message "
                       "waits in its outbox for the next run"});

    f.mail.up = true;
    reports = f.news(2);
    EXPECT_EQ(reports[0].delivered, 2);
    EXPECT_EQ(reports[0].waiting, 0);
    EXPECT_TRUE(deliveryProblems(reports).empty());
    EXPECT_EQ(f.mail.arrived, (Messages{"mail of run 1", "mail of run 2"}));

    // Nothing new and nothing waiting: nothing goes.
    f.mail.attempts = f.webhook.attempts = f.desktop.attempts = 0;
    reports = sendWaiting(f.store, f.all, 3000);
    EXPECT_EQ(f.mail.attempts + f.webhook.attempts + f.desktop.attempts, 0);
    EXPECT_EQ(f.webhook.arrived, (Messages{"webhook of run 1", "webhook of run 2"}));
}

// Three wait; the second fails: the first is delivered, the channel stops,
// and the second and third wait in order with the second's reason. The
// webhook, whose server is up, goes on regardless.
TEST(Dispatch, AChannelStopsAtItsFirstFailure) {
    Fixture f;
    f.mail.up = false;
    f.news(1);
    f.news(2);
    f.news(3);
    EXPECT_EQ(f.mail.attempts, 3) << "each run tries the oldest once";
    f.mail.attempts = 0;
    f.mail.script = {true, false};
    f.mail.up = true;
    const auto reports = sendWaiting(f.store, f.all, 4000);
    EXPECT_EQ(f.mail.attempts, 2);
    ASSERT_EQ(reports.size(), 2u) << "the desktop has nothing waiting";
    EXPECT_EQ(reports[0].delivered, 1);
    EXPECT_EQ(reports[0].waiting, 2);
    EXPECT_EQ(reports[0].reason, "connection refused");
    EXPECT_EQ(f.mail.arrived, Messages{"mail of run 1"});
    const auto waiting = f.store.waitingMessages("mail");
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].message, "mail of run 2");
    EXPECT_EQ(waiting[0].attempts, 1);
    EXPECT_EQ(f.store.outbox("mail")[0].attempts, 4);
    EXPECT_EQ(f.webhook.arrived.size(), 3u);
}

// A desktop notice goes now or never: one that could not be shown is not
// kept, and a run without news shows none.
TEST(Dispatch, ADesktopNoticeIsNeverKept) {
    Fixture f;
    f.desktop.up = false;
    auto reports = f.news(1);
    EXPECT_EQ(reports[2].kind, ChannelKind::Desktop);
    EXPECT_EQ(reports[2].delivered, 0);
    EXPECT_EQ(reports[2].waiting, 0);
    EXPECT_EQ(deliveryProblems(reports),
              Messages{"the desktop notice was not shown (connection refused)"});
    EXPECT_TRUE(f.store.waitingMessages("desktop").empty());

    f.desktop.up = true;
    reports = sendNews(f.store, Digest{2, 2000, {}}, f.all, 2000);
    EXPECT_EQ(f.desktop.attempts, 1);
    EXPECT_TRUE(f.desktop.arrived.empty());
    reports = f.news(3);
    EXPECT_EQ(f.desktop.arrived, Messages{"desktop of run 3"});
}

// A run without news composes nothing, and what waits from before still goes.
TEST(Dispatch, ARunWithoutNewsSendsOnlyWhatWaits) {
    Fixture f;
    f.webhook.up = false;
    f.news(1);
    f.webhook.up = true;
    const auto reports = sendNews(f.store, Digest{2, 2000, {}}, f.all, 2000);
    EXPECT_EQ(f.webhook.arrived, Messages{"webhook of run 1"});
    EXPECT_EQ(f.mail.arrived, Messages{"mail of run 1"});
    EXPECT_EQ(f.store.outbox("mail").size(), 1u);
    EXPECT_EQ(f.store.outbox("webhook").size(), 1u);
    ASSERT_EQ(reports.size(), 2u);
}

// A store that cannot keep the new message (another program's newer store
// is no store; here the outbox is gone): the message goes now, and the
// report says it would be lost.
TEST(Dispatch, AMessageTheStoreCannotKeepGoesNowOrIsSaidLost) {
    Fixture f;
    f.store.onNotice = [](const std::string&) {};
    auto reader = CheckStore::openForReading(f.dir / "checks.sqlite");
    FakeChannel mail{ChannelKind::Mail};
    std::vector<AlertChannel*> channels{&mail};
    auto reports = sendNews(*reader.store, digestOfRun(1), channels, 1000);
    EXPECT_EQ(mail.arrived, Messages{"mail of run 1"});
    EXPECT_EQ(reports[0].delivered, 1);
    mail.up = false;
    reports = sendNews(*reader.store, digestOfRun(2), channels, 2000);
    EXPECT_EQ(reports[0].reason,
              "connection refused; the message could not be kept in the check store and is lost");
}

} // namespace
