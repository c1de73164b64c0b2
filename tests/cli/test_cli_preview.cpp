#include <gtest/gtest.h>

#include <string>

#include "tests/cli/program_runner.h"

namespace textrel {
namespace {

using test::ProgramCall;
using test::ProgramRun;
using test::runTextrelSend;

// The transliterated text, the FONEX body, and what is dropped.
TEST(CliPreview, ShowsWhatTheGatewayReceivesAndWhatIsDropped) {
    struct Case {
        std::string message;
        std::string output;
    };
    const Case cases[] = {
        {"Привет, Мир!", "privet, mir!\ndest=&smsbody=privet,%20mir!\nОтбрасываются:\n"},
        {"ЁЖИК", "ezhik\ndest=&smsbody=ezhik\nОтбрасываются:\n"},
        {"Съешь", "s'esh'\ndest=&smsbody=s'esh'\nОтбрасываются:\n"},
        {"Щука Юля", "schuka julja\ndest=&smsbody=schuka%20julja\nОтбрасываются:\n"},
        {"в 5 часов", "v  chasov\ndest=&smsbody=v%20%20chasov\nОтбрасываются: 5\n"},
        {"да\nнет", "danet\ndest=&smsbody=danet\nОтбрасываются: \\n\n"},
        // A lone CR is a line break too; each dropped character is named once.
        {"да\r\nнет\rи", "daneti\ndest=&smsbody=daneti\nОтбрасываются: \\n\n"},
        {"Tom & Jerry - 2",
         "tom  jerry  \ndest=&smsbody=tom%20%20jerry%20%20\nОтбрасываются: & - 2\n"},
        {"123 +-", " \ndest=&smsbody=%20\nОтбрасываются: 1 2 3 + -\n"},
        {"Да \U0001F600 \u4E2D\t\\№",
         "da  \ndest=&smsbody=da%20%20\nОтбрасываются: \U0001F600 \u4E2D \\t \\\\ №\n"},
        // What would show as nothing, or as a plain space, is named.
        {"да\u00A0нет\u200B\x01",
         "danet\ndest=&smsbody=danet\nОтбрасываются: \\u00A0 \\u200B \\x01\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramCall call;
        call.arguments = {"preview", c.message};
        const ProgramRun run = runTextrelSend(call);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output);
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliPreview, ReadsStandardInputAndRefusesInvalidUtf8) {
    ProgramCall call;
    call.arguments = {"preview", "-"};
    call.input = "Привет\n";
    ProgramRun run = runTextrelSend(call);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "privet\ndest=&smsbody=privet\nОтбрасываются:\n");

    call.input = "\xD0";  // a sequence cut short
    run = runTextrelSend(call);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("textrel-send: ")) << run.err;
}

}  // namespace
}  // namespace textrel
