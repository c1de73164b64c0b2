// textrel-send built with one more operator row (third_operator.cpp) and no
// other change: its command, help, settings, form, delivery rule, history
// prefix and numbers all come from the row.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/files/history_file.h"
#include "tests/cli/program_runner.h"
#include "tests/support/expected_request.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::Reply;
using test::TempDir;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";
const std::string kNetwork = "Прошла сетевая ошибка, проверьте соединение";

class ThirdOperator : public ::testing::Test {
protected:
    // The third build of textrel-send in the folder, every gateway at the
    // loopback server unless `environment` says otherwise.
    ProgramRun send(std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, std::string>> environment = {}) {
        const std::string gateway = "127.0.0.1:" + std::to_string(m_server.port());
        ProgramCall call;
        call.arguments = std::move(arguments);
        call.directory = m_dir.path();
        call.environment = {{"TEXTREL_FONEX_HOST", gateway},
                            {"TEXTREL_MEGACOM_HOST", gateway},
                            {"TEXTREL_TESTCOM_HOST", gateway}};
        for (auto& [name, value] : environment) {
            std::erase_if(call.environment, [&name](const auto& set) { return set.first == name; });
            call.environment.emplace_back(std::move(name), std::move(value));
        }
        return test::runTextrelSend(call, TEXTREL_THIRD_OPERATOR_SEND);
    }

    std::string posted(const std::string& target, const std::string& body) const {
        return test::expectedRequest({.target = target,
                                      .host = "127.0.0.1:" + std::to_string(m_server.port()),
                                      .body = body});
    }

    std::vector<HistoryRecord> history() const { return HistoryFile(m_dir / "SmsLog.dat").Load(); }

    TempDir m_dir;
    LoopbackServer m_server;
};

// Its own command, form and delivery rule, and its history prefix; the two
// operators of the program's own table go on as before beside it.
TEST_F(ThirdOperator, SendsThroughItsOwnFormAndRule) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string reply;
        int status;
        std::string target;
        std::string body;    // MEGACOM's up to the hour and minutes, which are the clock's
        std::string prefix;  // recorded under; empty: nothing recorded
    };
    const Case cases[] = {
        {"the second code, delivered by a 2xx",
         {"testcom", "707", "123456", "Привет"},
         kOk,
         0,
         "/api/send?v=1",
         "op=2&to=123456&text=privet&from=textrel",
         "0707"},
        {"a redirect is no delivery by its rule",
         {"testcom", "700", "654321", "Да"},
         kRedirect,
         1,
         "/api/send?v=1",
         "op=1&to=654321&text=da&from=textrel",
         ""},
        {"FONEX beside it",
         {"fonex", "111111", "Да"},
         kOk,
         0,
         "/cgi-bin/sms.pl?sms=send",
         "dest=111111&smsbody=da",
         "0543"},
        {"MEGACOM beside it",
         {"megacom", "551", "222222", "Да"},
         kRedirect,
         0,
         "/our_services/send_sms",
         "destCode=3&dest=222222&smska=da&trans=1&time=0&hh=",
         "0551"},
    };
    std::size_t records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_server.requests().size();
        m_server.setReply(Reply::answer(c.reply));
        const ProgramRun run = send(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_EQ(m_server.requests().size(), before + 1);
        const std::string request = m_server.request(before);
        if (c.body.ends_with("hh=")) {
            EXPECT_TRUE(request.starts_with("POST " + c.target + " HTTP/1.0\r\n")) << request;
            EXPECT_NE(request.find("\r\n\r\n" + c.body), std::string::npos) << request;
        } else {
            EXPECT_EQ(request, posted(c.target, c.body));
        }
        if (c.prefix.empty()) {
            EXPECT_TRUE(run.err.starts_with("textrel-send: " + kNetwork)) << run.err;
            EXPECT_TRUE(history().at(records).number().empty());
            continue;
        }
        const HistoryRecord record = history().at(records++);
        EXPECT_EQ(record.prefix(), c.prefix);
        EXPECT_EQ(record.number(), c.arguments.at(c.arguments.size() - 2));
    }
}

// What textrel-send says of the third operator comes from its row: the
// command and its codes in the help, its variable and key among the
// settings, its codes when one is wrong, its name when its gateway is unset.
TEST_F(ThirdOperator, ItsTextsComeFromTheRow) {
    ProgramRun run = send({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const std::string part :
         {"textrel-send [ПАРАМЕТРЫ] testcom CODE NUMBER MESSAGE\n",
          "  testcom   отправить сообщение абоненту TESTCOM; CODE: 700 или 707\n",
          "TEXTREL_FONEX_HOST, TEXTREL_MEGACOM_HOST или TEXTREL_TESTCOM_HOST;",
          "«megacom = АДРЕС» и «testcom = АДРЕС»", "TESTCOM sms.testcom.example",
          "«megacom.delay = N» и «testcom.delay = N»",
          "текущая); fonex, megacom, testcom, to, send,"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }

    run = send({"testcom", "555", "123456", "hi"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("неизвестный код оператора «555»: 700 или 707"), std::string::npos)
        << run.err;

    // Left at its placeholder: a setting to write, under its own name.
    run = send({"testcom", "700", "123456", "hi"}, {{"TEXTREL_TESTCOM_HOST", ""}});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("Не задан адрес шлюза TESTCOM (в сборке лишь образец "
                           "«sms.testcom.example»)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("«testcom = https://узел[:порт]» или задайте TEXTREL_TESTCOM_HOST"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(m_server.requests().empty());
}

// Its key in gateways.conf sets its gateway, as the others' do.
TEST_F(ThirdOperator, GatewaysConfSetsItsGateway) {
    std::filesystem::create_directories(m_dir / "home/textrel");
    test::writeBytes(m_dir / "home/textrel/gateways.conf",
                     "testcom = 127.0.0.1:" + std::to_string(m_server.port()) + "\n");
    m_server.setReply(Reply::answer(kOk));
    const ProgramRun run =
        send({"testcom", "700", "123456", "hi"},
             {{"TEXTREL_TESTCOM_HOST", ""}, {"XDG_CONFIG_HOME", (m_dir / "home").string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_server.requests().size(), 1u);
}

// A number of its codes is its number: a contact with one is listed under
// it, `to` sends to it with the code's place, and the history names it.
TEST_F(ThirdOperator, ItsNumbersMapToIt) {
    ASSERT_EQ(send({"contacts", "add", "Азамат", "+996 707 123456"}).status, 0);
    ProgramRun run = send({"contacts", "--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "name,number,operator,code,subscriber,reason\r\n"
              "Азамат,\"'+996 707 123456\",testcom,707,123456,\r\n");

    m_server.setReply(Reply::answer(kOk));
    run = send({"to", "Азамат", "Салам"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(m_server.request(0),
              posted("/api/send?v=1", "op=2&to=123456&text=salam&from=textrel"));
    EXPECT_EQ(history().at(0).prefix(), "0707");

    run = send({"history"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Азамат"), std::string::npos) << run.out;

    // The number written in full where NUMBER goes, its code given.
    run = send({"testcom", "707", "+996 707 654321", "Да"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(m_server.requests().size(), 2u);
    EXPECT_EQ(m_server.request(1), posted("/api/send?v=1", "op=2&to=654321&text=da&from=textrel"));
}

// send takes its numbers through the rows too: a part to a number of its
// code goes through its form, is recorded under its prefix, and the outbox
// names its gateway by its key.
TEST_F(ThirdOperator, SendQueuesItsNumbersForIt) {
    m_server.setReply(Reply::answer(kOk));
    ProgramRun run = send({"send", "+996 707 123456", "-m", "Салам"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 707 123456 1/1: Cообщение отправлено!\n");
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(m_server.request(0),
              posted("/api/send?v=1", "op=2&to=123456&text=salam&from=textrel"));
    EXPECT_EQ(history().at(0).prefix(), "0707");
    EXPECT_EQ(history().at(0).number(), "123456");
    EXPECT_NE(test::readBytes(m_dir / "outbox.log").find(R"("gateway":"testcom")"),
              std::string::npos);

    run = send({"outbox"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("1 707 123456 1/1 delivered ")) << run.out;
}

}  // namespace
}  // namespace textrel
