// The send rules of both gateways, without windows: what is posted, what is
// recorded, and the one outcome each send ends in.
#include "core/send/send_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/local_time.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

constexpr std::time_t kNow = 1'245'431'107;  // 2009-06-19 17:05:07 UTC

// Answers every post with one delivery and keeps what it was asked to post.
class FakePoster final : public GatewayPoster {
public:
    explicit FakePoster(Delivery answer) : m_answer(answer) {}
    // Keeps a copy of the request, so a test can inspect it after the run. The result beside the
    // delivery is left at its defaults, so a reason seen in a test with this poster comes from
    // SendCommand.
    PostReply post(const SendRequest& request) override {
        requests.push_back(request);
        return {m_answer, {}};
    }
    std::vector<SendRequest> requests;

private:
    Delivery m_answer;
};

// Makes the typed and the wire text equal; a test that needs them to differ overwrites
// wireMessage.
SendInput fonex(std::string number, std::string message) {
    SendInput input;
    input.gateway = GatewayKind::Fonex;
    input.number = std::move(number);
    // The copy must come before the move in the next line, which may leave `message` empty.
    input.message = message;
    input.wireMessage = std::move(message);
    return input;
}

// Builds on fonex() and changes the gateway. codeNumber is what gets posted, while codeText ends
// up in the history prefix: "551" is recorded as "0551".
SendInput megacom(std::string codeNumber, std::string codeText, std::string number,
                  std::string message) {
    SendInput input = fonex(std::move(number), std::move(message));
    input.gateway = GatewayKind::Megacom;
    input.codeNumber = std::move(codeNumber);
    input.codeText = std::move(codeText);
    return input;
}

struct SendCase {
    const char* what;
    SendInput input;
    // In the refused cases this is Delivered although nobody asks for it: a send that slipped past
    // the checks would then show up as a delivery.
    Delivery answer;
    SendOutcome outcome;
    bool posted;
    std::string recordedPrefix;  // empty: nothing recorded
};

TEST(SendCommand, OutcomesByGatewayAndAnswer) {
    // The rows stand on both sides of each limit: numbers of 5 and 7 characters are refused and 6
    // pass, and a FONEX message passes at 120 characters but not at 121. Only the length of a
    // number counts here, so "12345a" is posted. For MEGACOM a code number of "0" or an empty one
    // is refused, even with a good number and message.
    const SendCase cases[] = {
        {"fonex delivered", fonex("123456", "hi"), Delivery::Delivered, SendOutcome::Delivered,
         true, "0543"},
        {"fonex failed", fonex("123456", "hi"), Delivery::Failed, SendOutcome::NotDelivered, true,
         ""},
        {"fonex number of 5", fonex("12345", "hi"), Delivery::Delivered, SendOutcome::InputRefused,
         false, ""},
        {"fonex number of 7", fonex("1234567", "hi"), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
        {"fonex number not digits", fonex("12345a", "hi"), Delivery::Delivered,
         SendOutcome::Delivered, true, "0543"},
        {"fonex empty message", fonex("123456", ""), Delivery::Delivered, SendOutcome::InputRefused,
         false, ""},
        {"fonex 121 characters", fonex("123456", std::string(121, 'a')), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
        {"fonex 120 characters", fonex("123456", std::string(120, 'a')), Delivery::Delivered,
         SendOutcome::Delivered, true, "0543"},
        {"megacom redirect", megacom("3", "551", "123456", "hi"), Delivery::Delivered,
         SendOutcome::Delivered, true, "0551"},
        {"megacom completed", megacom("3", "551", "123456", "hi"), Delivery::NotSent,
         SendOutcome::NotSent, true, ""},
        {"megacom failed", megacom("3", "551", "123456", "hi"), Delivery::Failed,
         SendOutcome::NotDelivered, true, ""},
        {"megacom code 0", megacom("0", "9", "123456", "hi"), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
        {"megacom before any code", megacom("", "Код", "123456", "hi"), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
        {"megacom number of 5", megacom("1", "555", "12345", "hi"), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
        {"megacom empty message", megacom("1", "555", "123456", ""), Delivery::Delivered,
         SendOutcome::InputRefused, false, ""},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the histories apart, so record 0 can only come from
        // this send.
        test::TempDir dir;
        HistoryFile history(dir / "SmsLog.dat");
        FakePoster poster(c.answer);
        SendCommand command(poster, history, WallClock::fixedAt(kNow));

        const SendResult result = command.run(c.input);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(poster.requests.size(), c.posted ? 1u : 0u);
        // A reason is given exactly when the input was refused. The other outcomes stay without
        // one because FakePoster supplies none.
        EXPECT_EQ(result.reason.empty(), c.outcome != SendOutcome::InputRefused);
        // Loading must yield a record 0 even if nothing was ever written; its empty prefix then
        // stands for "nothing recorded".
        const HistoryRecord record = history.Load().at(0);
        EXPECT_EQ(record.prefix(), c.recordedPrefix);
        if (!c.recordedPrefix.empty()) {
            EXPECT_EQ(record.number(), c.input.number);
            EXPECT_EQ(record.entry(0).message, c.input.message);
            // Date and time are compared with the first ten characters of their texts, the part an
            // entry is expected to hold. The fixed clock makes both predictable.
            EXPECT_EQ(record.entry(0).date, dateText(kNow).substr(0, 10));
            EXPECT_EQ(record.entry(0).time, timeText(kNow).substr(0, 10));
        }
    }
}

TEST(SendCommand, PostsTheWireMessageAndRecordsTheTypedOne) {
    test::TempDir dir;
    HistoryFile history(dir / "SmsLog.dat");
    FakePoster poster(Delivery::Delivered);
    SendCommand command(poster, history, WallClock::fixedAt(kNow));
    // Typed and wire text differ, as do code number and code text, so a mix-up of either pair
    // shows up in the checks below.
    SendInput input = megacom("10", "559", "654321", "a?b");
    input.wireMessage = "ab";

    ASSERT_EQ(command.run(input).outcome, SendOutcome::Delivered);
    ASSERT_EQ(poster.requests.size(), 1u);
    const SendRequest& sent = poster.requests[0];
    EXPECT_EQ(sent.gateway, GatewayKind::Megacom);
    EXPECT_EQ(sent.number, "654321");
    EXPECT_EQ(sent.message, "ab");
    EXPECT_EQ(sent.codeNumber, "10");
    EXPECT_EQ(sent.timeText, timeText(kNow));
    EXPECT_EQ(history.Load().at(0).entry(0).message, "a?b");
}

// The six digits of one subscriber of each operator: each send is recorded
// under its own prefix, never in the other's record of the same digits.
TEST(SendCommand, EachSendIsRecordedUnderItsOwnSubscriber) {
    struct Step {
        SendInput input;
        std::size_t record;  // where its message lands
        std::size_t slot;
    };
    const Step steps[] = {
        {megacom("1", "555", "654321", "to megacom"), 0, 0},
        {fonex("654321", "to fonex"), 1, 0},
        {megacom("3", "551", "654321", "to 551"), 2, 0},
        {fonex("654321", "fonex again"), 1, 1},
        {megacom("1", "555", "654321", "megacom again"), 0, 1},
    };
    test::TempDir dir;
    HistoryFile history(dir / "SmsLog.dat");
    FakePoster poster(Delivery::Delivered);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input.message);
        ASSERT_EQ(SendCommand(poster, history).run(step.input).outcome, SendOutcome::Delivered);
        const HistoryRecord record = history.Load().at(step.record);
        EXPECT_EQ(record.prefix(), step.input.gateway == GatewayKind::Fonex
                                       ? std::string("0543")
                                       : "0" + step.input.codeText);
        EXPECT_EQ(record.number(), "654321");
        EXPECT_EQ(record.entry(step.slot).message, step.input.message);
    }
    EXPECT_TRUE(history.Load().at(3).number().empty());
}

// The three parts share one history file and depend on their order: the check that the file does
// not exist covers both kinds of refusal and must come before the file is filled.
TEST(SendCommand, RefusedNumbersSettingsAndAFullHistory) {
    test::TempDir dir;
    HistoryFile history(dir / "SmsLog.dat");
    // A number with a control character is refused before anything is posted.
    FakePoster poster(Delivery::Delivered);
    // Each number is six characters long and so meets the length rule; only the control character
    // can get it refused. The last literal is split because "\0456" would be read as an octal
    // escape followed by a 6, and its length is given to keep the zero byte.
    for (const std::string& number : {std::string("12345\n"), std::string("1234\r\n"),
                                      std::string("12\0"
                                                  "456",
                                                  6)}) {
        const SendResult result = SendCommand(poster, history).run(fonex(number, "hi"));
        EXPECT_EQ(result.outcome, SendOutcome::InputRefused);
        EXPECT_EQ(result.reason, "номер содержит управляющий знак");
    }
    EXPECT_TRUE(poster.requests.empty());

    // A setting error stops the post: nothing goes out, nothing is recorded.
    HttpClient client;
    // With a setting error in hand this poster reports it instead of posting, so the empty hosts
    // are never used.
    ClientPoster wrong(client, GatewayHosts{}, "адрес шлюза неверен");
    const SendResult refused = SendCommand(wrong, history).run(fonex("123456", "hi"));
    EXPECT_EQ(refused.outcome, SendOutcome::SettingWrong);
    EXPECT_EQ(refused.reason, "адрес шлюза неверен");
    EXPECT_FALSE(std::filesystem::exists(history.path()));

    // Every record is another number's: delivered, but there is no room.
    for (int k = 0; k < 100; ++k) {
        // The numbers run from 200000 to 200099, so each fills a record of its own and none is the
        // 123456 sent below.
        history.Append("0543", std::to_string(200000 + k), "m", "d", "t");
    }
    for (const SendInput& input : {fonex("123456", "hi"), megacom("1", "555", "123456", "hi")}) {
        const SendResult result = SendCommand(poster, history).run(input);
        // Told as any recording that failed, with the reason.
        EXPECT_EQ(result.outcome, SendOutcome::DeliveredNotRecorded);
        EXPECT_EQ(result.reason, "в истории нет места для этого сообщения");
    }
}

TEST(SendCommand, ARecordingErrorIsReportedWithItsText) {
    test::TempDir dir;
    // The folder "missing" is never created, so the post succeeds but the history cannot be
    // written.
    HistoryFile history(dir / "missing" / "SmsLog.dat");
    for (const SendInput& input : {fonex("123456", "hi"), megacom("1", "555", "123456", "hi")}) {
        FakePoster poster(Delivery::Delivered);
        const SendResult result = SendCommand(poster, history).run(input);
        EXPECT_EQ(result.outcome, SendOutcome::DeliveredNotRecorded);
        // Only the file name is looked for, since the rest of the text may depend on the system.
        EXPECT_NE(result.reason.find("SmsLog.dat"), std::string::npos) << result.reason;
    }
}

}  // namespace
}  // namespace textrel
