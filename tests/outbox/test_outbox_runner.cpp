// The outbox's runner, on a clock and pauses of the test's: what each
// verdict makes of a part, the rules that keep a part from going twice or
// getting lost, retries, order, a gateway's delay, one runner at a time.
#include "core/outbox/outbox_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/net/transport.h"
#include "tests/outbox/outbox_support.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::fonexRecipient;
using test::megacomRecipient;
using test::queueMessage;
using test::setState;
using test::states;
using test::TempDir;

constexpr OutboxTime kStart = 1'700'000'000'000;  // ms

// The test's time: the pauses move it on, so that no wait is real.
struct TestTime {
    OutboxTime now = kStart;
    std::vector<OutboxTime> pausedUntil;

    WallClock clock() {
        return WallClock([this] { return systemTime(now); });
    }
};

class TestPause final : public Pause {
public:
    explicit TestPause(TestTime& time) : m_time(time) {}
    void pauseUntil(std::chrono::steady_clock::time_point end) override {
        // Up to the millisecond the runner asked for, less the microseconds
        // since it asked.
        const auto span =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        m_time.now += std::max<std::int64_t>(span.count(), 1);
        m_time.pausedUntil.push_back(m_time.now);
    }

private:
    TestTime& m_time;
};

// How the gateway's post ends, as the poster tells it.
enum class Answer {
    Delivered,     // the request went, the gateway took it
    MegacomPage,   // the request went, MEGACOM's page says it did not send
    Unreached,     // nothing went: no connection
    Refused,       // the request went, and an error status came back
    NoAnswer,      // the request went, and nothing came back
    SettingWrong,  // a setting stopped it before anything went
};

// Plays its answers in turn, the last one for ever, and notes what the
// journal held for each request as it went.
class ScriptedPoster final : public PartPoster {
public:
    ScriptedPoster(TestTime& time, const std::filesystem::path& journal)
        : m_time(time), m_journal(journal) {}

    std::deque<Answer> answers{Answer::Delivered};
    std::function<void()> beforeEachPost;  // the user, meanwhile

    std::vector<SendRequest> requests;     // those that went out
    std::vector<OutboxTime> times;         // when each went
    std::vector<std::string> journalSaid;  // the parts posting when each went

    PartReply post(const SendRequest& request,
                   const std::function<void()>& beforeRequest) override {
        const Answer answer = answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        if (beforeEachPost) {
            beforeEachPost();
        }
        if (answer == Answer::SettingWrong) {
            return {Delivery::NotPosted, false, false, "Не задан адрес шлюза"};
        }
        if (answer == Answer::Unreached) {
            return {Delivery::Failed, false, false, "Соединение отвергнуто"};
        }
        try {
            beforeRequest();
        } catch (...) {
            return {Delivery::Failed, false, false, "stopped before the request"};
        }
        requests.push_back(request);
        times.push_back(m_time.now);
        std::string posting;
        const OutboxState journal = OutboxFile(m_journal).read();
        for (const auto& [id, part] : journal.parts()) {
            if (part.state == PartState::Posting) {
                posting += (posting.empty() ? "" : " ") + std::to_string(id);
            }
        }
        journalSaid.push_back(posting);
        switch (answer) {
            case Answer::Delivered:
                return {Delivery::Delivered, true, true, {}};
            case Answer::MegacomPage:
                return {Delivery::NotSent, true, true, {}};
            case Answer::Refused:
                return {Delivery::Failed, true, true, "HTTP/1.0 500 Internal Server Error"};
            default:
                return {Delivery::Failed, true, false, "ответ не пришёл вовремя"};
        }
    }

private:
    TestTime& m_time;
    std::filesystem::path m_journal;
};

class OutboxRunnerTest : public ::testing::Test {
protected:
    OutboxRunnerTest() : m_pause(m_time), m_outbox(journal(), kOutboxLockWait, &m_pause) {}

    std::filesystem::path journal() const { return m_dir / "outbox.log"; }
    std::filesystem::path historyPath() const { return m_dir / "SmsLog.dat"; }

    OutboxTiming timing(std::chrono::milliseconds fonexDelay = 0ms,
                        std::chrono::milliseconds megacomDelay = 0ms) const {
        OutboxTiming t;
        t.delays = {fonexDelay, megacomDelay};
        t.runnerLockWait = 100ms;
        return t;
    }

    OutboxRunEnd run(PartPoster& poster, OutboxRun what = {},
                     std::optional<OutboxTiming> t = std::nullopt) {
        HistoryFile history(historyPath());
        OutboxRunner runner(m_outbox, poster, history, m_pause, m_time.clock(),
                            t.value_or(timing()));
        return runner.run(what);
    }

    // The messages recorded under the number, in slot order.
    std::vector<std::string> recorded(std::string_view number) const {
        std::vector<std::string> messages;
        for (const HistoryRecord& record : HistoryFile(historyPath()).Load()) {
            if (record.number() == number) {
                for (const HistoryEntry& entry : record.entries()) {
                    if (!entry.message.empty()) {
                        messages.emplace_back(entry.message);
                    }
                }
            }
        }
        return messages;
    }

    TempDir m_dir;
    TestTime m_time;
    TestPause m_pause;
    OutboxFile m_outbox;
};

TEST_F(OutboxRunnerTest, EachVerdictBringsThePartToItsState) {
    struct Case {
        const char* name;
        OutboxRecipient to;
        Answer answer;
        std::string state;
        NotSentKind kind;
        std::optional<OutboxTime> retryAt;
        std::string recorded;  // the prefix it is recorded under; empty for none
        OutboxRunEnd::How how;
    };
    const Case cases[] = {
        {"FONEX delivers", fonexRecipient("123456"), Answer::Delivered, "delivered",
         NotSentKind::Unreached, std::nullopt, "0543", OutboxRunEnd::How::Done},
        {"MEGACOM delivers", megacomRecipient("551", "123456"), Answer::Delivered, "delivered",
         NotSentKind::Unreached, std::nullopt, "0551", OutboxRunEnd::How::Done},
        {"MEGACOM's page: not sent, and not by itself again", megacomRecipient("551", "123456"),
         Answer::MegacomPage, "not-sent", NotSentKind::Refused, std::nullopt, "",
         OutboxRunEnd::How::Done},
        {"nothing reached the gateway: tried again in 30 s", fonexRecipient("123456"),
         Answer::Unreached, "not-sent", NotSentKind::Unreached, kStart + 30'000, "",
         OutboxRunEnd::How::Done},
        {"the gateway refused it: not by itself again", fonexRecipient("123456"), Answer::Refused,
         "not-sent", NotSentKind::Refused, std::nullopt, "", OutboxRunEnd::How::Done},
        {"the request went and no verdict came", fonexRecipient("123456"), Answer::NoAnswer,
         "unknown", NotSentKind::Unreached, std::nullopt, "", OutboxRunEnd::How::Done},
        {"a setting stops it before it goes", fonexRecipient("123456"), Answer::SettingWrong,
         "queued", NotSentKind::Unreached, std::nullopt, "", OutboxRunEnd::How::SettingWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journal());
        std::filesystem::remove(historyPath());
        queueMessage(m_outbox, {"привет"}, {c.to}, kStart);
        ScriptedPoster poster(m_time, journal());
        poster.answers = {c.answer};
        const OutboxRunEnd end = run(poster);
        EXPECT_EQ(end.how, c.how);
        EXPECT_EQ(states(end.state), c.state);
        EXPECT_EQ(states(OutboxFile(journal()).read()), c.state);
        const OutboxPart& part = *end.state.part(1);
        if (c.state == "not-sent") {
            EXPECT_EQ(part.kind, c.kind);
            EXPECT_EQ(part.retryAt, c.retryAt);
        }
        // Posting was in the journal before the request went.
        for (const std::string& said : poster.journalSaid) {
            EXPECT_EQ(said, "1");
        }
        const bool megacom = c.to.gateway == GatewayKind::Megacom;
        if (c.recorded.empty()) {
            EXPECT_TRUE(recorded("123456").empty());
        } else {
            EXPECT_EQ(recorded("123456"), std::vector<std::string>{"\xEF\xF0\xE8\xE2\xE5\xF2"});
            EXPECT_EQ(HistoryFile(historyPath()).Load().at(0).prefix(), c.recorded);
        }
        if (!poster.requests.empty()) {
            EXPECT_EQ(poster.requests[0].number, "123456");
            EXPECT_EQ(poster.requests[0].codeNumber, megacom ? "3" : "");
        }
        // A second run sends nothing: no part goes twice by itself.
        if (c.how == OutboxRunEnd::How::Done) {
            ScriptedPoster again(m_time, journal());
            run(again);
            EXPECT_TRUE(again.requests.empty());
        }
    }
}

// A runner that ended between writing posting and the verdict: the gateway
// may have the part, so it is unknown, and neither it nor the parts after it
// to that recipient go by themselves; the other recipients' parts do.
TEST_F(OutboxRunnerTest, APartLeftPostingIsUnknownAndNeverSentByItself) {
    queueMessage(m_outbox, {"(I из II) a", "(II из II) b"},
                 {fonexRecipient("111111"), fonexRecipient("222222")}, kStart);
    setState(m_outbox, 1, PartState::Posting, kStart);
    ScriptedPoster poster(m_time, journal());
    const OutboxRunEnd end = run(poster);
    EXPECT_EQ(states(end.state), "unknown queued delivered delivered");
    EXPECT_EQ(end.state.part(1)->reason, kRunnerEndedReason);
    ASSERT_EQ(poster.requests.size(), 2u);
    EXPECT_EQ(poster.requests[0].number, "222222");

    // Sent again by the user: it goes, and the part behind it then.
    setState(m_outbox, 1, PartState::Queued, m_time.now);
    ScriptedPoster again(m_time, journal());
    EXPECT_EQ(states(run(again).state), "delivered delivered delivered delivered");
    EXPECT_EQ(again.requests.size(), 2u);
    EXPECT_EQ(recorded("111111"),
              (std::vector<std::string>{"(I \xE8\xE7 II) a", "(II \xE8\xE7 II) b"}));
}

// A runner that ended between the delivery and its record: the part went,
// so it is delivered and not recorded, never sent again; and a compaction
// meanwhile keeps it while it is being recorded.
TEST_F(OutboxRunnerTest, APartLeftBeingRecordedIsDeliveredNotRecorded) {
    queueMessage(m_outbox, {"a"}, {fonexRecipient("111111")}, kStart);
    m_outbox.change([](const OutboxState& state) {
        OutboxPart part = *state.part(1);
        part.recording = true;
        return std::vector{OutboxEvent::change(part, PartState::DeliveredNotRecorded, kStart)};
    });
    EXPECT_EQ(OutboxFile(journal()).read().snapshot(kStart + 100'000'000).size(), 3u);
    ScriptedPoster poster(m_time, journal());
    const OutboxRunEnd end = run(poster);
    EXPECT_EQ(states(end.state), "delivered-not-recorded");
    EXPECT_FALSE(end.state.part(1)->recording);
    EXPECT_EQ(end.state.part(1)->reason, kRecordingCutReason);
    EXPECT_TRUE(poster.requests.empty());
}

// The parts to one recipient go in order, each once the one before has its
// verdict: a part whose verdict is not a delivery holds the rest back.
TEST_F(OutboxRunnerTest, APartWaitsForTheVerdictOfThePartBeforeIt) {
    queueMessage(m_outbox, {"(I из III) a", "(II из III) b", "(III из III) c"},
                 {fonexRecipient("111111"), fonexRecipient("222222")}, kStart);
    ScriptedPoster poster(m_time, journal());
    poster.answers = {Answer::Delivered, Answer::NoAnswer, Answer::Delivered};
    const OutboxRunEnd end = run(poster);
    EXPECT_EQ(states(end.state), "delivered unknown queued delivered delivered delivered");
    std::vector<std::string> order;
    for (const SendRequest& request : poster.requests) {
        order.push_back(request.number + " " + request.message.substr(0, 5));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"111111 (I \xE8\xE7", "111111 (II \xE8",
                                        "222222 (I \xE8\xE7", "222222 (II \xE8", "222222 (III "}));
}

// A part that reached nothing is tried after 30 s, 2 min and 10 min, then
// waits for the user; a gateway that comes back takes it, and the part
// behind it follows.
TEST_F(OutboxRunnerTest, RetriesWithBackoffThenWaitForTheUser) {
    struct Case {
        const char* name;
        std::deque<Answer> answers;
        std::vector<OutboxTime> tries;  // after kStart, in s
        std::string states;
        int triesLeft;  // the first part's count of failed tries
    };
    const Case cases[] = {
        {"the gateway comes back at the third try",
         {Answer::Unreached, Answer::Unreached, Answer::Delivered},
         {0, 30, 150, 150},
         "delivered delivered",
         2},
        {"the gateway never comes back",
         {Answer::Unreached},
         {0, 30, 150, 750},
         "not-sent queued",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journal());
        m_time.now = kStart;
        queueMessage(m_outbox, {"(I из II) a", "(II из II) b"}, {fonexRecipient("111111")}, kStart);
        ScriptedPoster poster(m_time, journal());
        poster.answers = c.answers;
        std::vector<OutboxTime> tries;
        poster.beforeEachPost = [&] { tries.push_back((m_time.now - kStart) / 1000); };
        const OutboxRunEnd end = run(poster, {{}, true});
        EXPECT_EQ(states(end.state), c.states);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(end.state.part(1)->tries, c.triesLeft);
        if (c.states.starts_with("not-sent")) {
            EXPECT_EQ(end.state.part(1)->retryAt, std::nullopt);  // waits for the user
        }
    }
}

// Without waiting, a run tries once; a later run takes the retry only once
// its time has come.
TEST_F(OutboxRunnerTest, ARunWithoutWaitingTakesARetryOnlyWhenItIsDue) {
    queueMessage(m_outbox, {"a"}, {fonexRecipient("111111")}, kStart);
    ScriptedPoster poster(m_time, journal());
    poster.answers = {Answer::Unreached, Answer::Delivered};
    EXPECT_EQ(states(run(poster).state), "not-sent");
    m_time.now += 29'000;
    EXPECT_EQ(states(run(poster).state), "not-sent");
    EXPECT_TRUE(m_time.pausedUntil.empty());
    m_time.now += 1'000;
    EXPECT_EQ(states(run(poster).state), "delivered");
    EXPECT_EQ(poster.requests.size(), 1u);
}

// Through the real client: a gateway whose port refuses the connection, and
// then takes it.
TEST_F(OutboxRunnerTest, AGatewayThatRefusesAndThenAcceptsGetsThePartOnce) {
    test::LoopbackServer server;
    test::RefusingPort refusing;
    HttpClient client;
    int lookups = 0;
    client.setNameLookup([&](const std::string&, std::uint16_t) {
        return resolveHost("127.0.0.1", ++lookups <= 2 ? refusing.port() : server.port());
    });
    GatewaySettings settings;
    settings.hosts = builtInGatewayHosts();
    settings.hosts.at(GatewayKind::Fonex.index()) = {"gateway.test", 80};
    ClientPartPoster poster(client, settings);
    queueMessage(m_outbox, {"(I из II) a", "(II из II) b"}, {fonexRecipient("111111")}, kStart);
    const OutboxRunEnd end = run(poster, {{}, true});
    EXPECT_EQ(states(end.state), "delivered delivered");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(m_time.pausedUntil, (std::vector<OutboxTime>{kStart + 30'000, kStart + 150'000}));
    EXPECT_NE(server.request(0).find("smsbody=(i%20iz%20ii)%20a"), std::string::npos);
    EXPECT_EQ(recorded("111111").size(), 2u);
}

// Two posts to one gateway are its delay apart, also from the next runner;
// the other gateway's parts go meanwhile.
TEST_F(OutboxRunnerTest, TwoPostsToAGatewayAreItsDelayApart) {
    queueMessage(
        m_outbox, {"a"},
        {fonexRecipient("111111"), fonexRecipient("222222"), megacomRecipient("555", "333333")},
        kStart);
    ScriptedPoster poster(m_time, journal());
    EXPECT_EQ(states(run(poster, {}, timing(5s, 2s)).state), "delivered delivered delivered");
    EXPECT_EQ(poster.times, (std::vector<OutboxTime>{kStart, kStart, kStart + 5'000}));
    EXPECT_EQ(poster.requests[1].gateway, GatewayKind::Megacom);

    m_time.now += 1'000;
    queueMessage(m_outbox, {"b"}, {fonexRecipient("111111")}, m_time.now);
    ScriptedPoster next(m_time, journal());
    run(next, {}, timing(5s, 2s));
    EXPECT_EQ(next.times, (std::vector<OutboxTime>{kStart + 10'000}));
}

// A part the user drops after the runner chose it does not go.
TEST_F(OutboxRunnerTest, APartDroppedMeanwhileIsNotSent) {
    queueMessage(m_outbox, {"a"}, {fonexRecipient("111111")}, kStart);
    ScriptedPoster poster(m_time, journal());
    poster.beforeEachPost = [this] {
        OutboxFile user(journal());
        setState(user, 1, PartState::Dropped, m_time.now);
    };
    EXPECT_EQ(states(run(poster).state), "dropped");
    EXPECT_TRUE(poster.requests.empty());
    EXPECT_TRUE(recorded("111111").empty());
}

// While another runner posts, a part it has posting is its own: no one
// makes it unknown, and a second runner waits for the lock.
TEST_F(OutboxRunnerTest, OneRunnerAtATime) {
    queueMessage(m_outbox, {"a"}, {fonexRecipient("111111")}, kStart);
    setState(m_outbox, 1, PartState::Posting, kStart);
    const FileDescriptor other = OutboxFile(journal()).lockRunner(0ms);
    EXPECT_EQ(states(settledOutbox(m_outbox, m_time.clock())), "posting");
    ScriptedPoster poster(m_time, journal());
    try {
        run(poster);
        ADD_FAILURE() << "ran beside another runner";
    } catch (const FileError& busy) {
        EXPECT_EQ(busy.code().value(), EWOULDBLOCK);
    }
    EXPECT_TRUE(poster.requests.empty());
    EXPECT_EQ(states(OutboxFile(journal()).read()), "posting");
}

TEST_F(OutboxRunnerTest, ARunStopsBeforeTheNextPartWhenAsked) {
    struct StopAfterFirst final : OutboxProgress {
        int changes = 0;
        void partChanged(const OutboxState&, const OutboxPart& part) override {
            changes += part.state == PartState::Delivered ? 1 : 0;
        }
        bool stopping() override { return changes > 0; }
    } progress;
    queueMessage(m_outbox, {"(I из II) a", "(II из II) b"}, {fonexRecipient("111111")}, kStart);
    ScriptedPoster poster(m_time, journal());
    HistoryFile history(historyPath());
    OutboxRunner runner(m_outbox, poster, history, m_pause, m_time.clock(), timing());
    const OutboxRunEnd end = runner.run({}, &progress);
    EXPECT_EQ(end.how, OutboxRunEnd::How::Stopped);
    EXPECT_EQ(states(end.state), "delivered queued");
}

}  // namespace
}  // namespace textrel
