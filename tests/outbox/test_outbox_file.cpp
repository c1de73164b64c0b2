// The outbox's journal: one line a change, flushed; a torn last line cut off;
// a bad line refused; compaction bounding it; another program's changes seen
// by one that read the journal before; a new journal the user's alone.
#include "core/outbox/outbox_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/files/data_place.h"
#include "tests/outbox/outbox_support.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

using test::fonexRecipient;
using test::lineCount;
using test::queueMessage;
using test::readBytes;
using test::setState;
using test::states;
using test::TempDir;
using test::writeBytes;

class OutboxJournal : public ::testing::Test {
protected:
    std::filesystem::path path() const { return m_dir / "outbox.log"; }
    TempDir m_dir;
};

TEST_F(OutboxJournal, EachChangeIsOneLineAndReadsBack) {
    OutboxFile outbox(path());
    EXPECT_EQ(outbox.read().parts().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path()));  // reading makes nothing

    queueMessage(outbox, {"(I из II) раз", "(II из II) два"},
                 {fonexRecipient("123456", "Мама"), test::megacomRecipient("551", "654321")}, 1000);
    EXPECT_EQ(lineCount(path()), 1u);
    setState(outbox, 1, PartState::Posting, 2000);
    EXPECT_EQ(lineCount(path()), 2u);
    outbox.change([](const OutboxState& state) {
        OutboxPart part = *state.part(3);
        part.kind = NotSentKind::Unreached;
        part.tries = 2;
        part.retryAt = 9000;
        part.reason = "соединение отвергнуто";
        return std::vector{OutboxEvent::change(part, PartState::NotSent, 3000)};
    });
    EXPECT_EQ(lineCount(path()), 3u);

    const OutboxState state = OutboxFile(path()).read();
    EXPECT_EQ(states(state), "posting queued not-sent queued");
    const OutboxPart& notSent = *state.part(3);
    EXPECT_EQ(notSent.recipient, 1u);
    EXPECT_EQ(notSent.part, 0u);
    EXPECT_EQ(notSent.tries, 2);
    EXPECT_EQ(notSent.retryAt, 9000);
    EXPECT_EQ(notSent.reason, "соединение отвергнуто");
    EXPECT_EQ(notSent.changed, 3000);
    EXPECT_EQ(state.textOf(*state.part(2)), "(II из II) два");
    EXPECT_EQ(state.recipientOf(*state.part(1)).name, "Мама");
    EXPECT_EQ(state.recipientOf(*state.part(4)).code, "551");
    EXPECT_EQ(state.lastPost(GatewayKind::Fonex), 2000);
    EXPECT_EQ(state.lastPost(GatewayKind::Megacom), std::nullopt);
    EXPECT_EQ(state.nextPart(), 5u);
    EXPECT_EQ(state.nextMessage(), 2u);
}

// A writer killed during its write leaves part of a line: left out, then
// cut off, so that the next line is not joined to it.
TEST_F(OutboxJournal, ATornLastLineIsLeftOutAndCutOff) {
    OutboxFile outbox(path());
    queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
    const std::string whole = readBytes(path());
    writeBytes(path(), whole + R"({"e":"state","at":5,"part":1,"sta)");

    EXPECT_EQ(states(outbox.read()), "queued");
    setState(outbox, 1, PartState::Posting);
    const std::string after = readBytes(path());
    EXPECT_EQ(after.substr(0, whole.size()), whole);
    EXPECT_EQ(after.find("\"sta)"), std::string::npos);
    EXPECT_EQ(lineCount(path()), 2u);
    EXPECT_EQ(states(OutboxFile(path()).read()), "posting");
}

// A whole line that is none of the journal's events is not guessed at: a
// skipped "posting" would send a part twice.
TEST_F(OutboxJournal, ABadWholeLineIsRefusedAndTheFileLeftAsItIs) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"not JSON", "garbage"},
        {"an unknown event", R"({"e":"burn","at":1})"},
        {"a part it lacks", R"({"e":"state","at":1,"part":7,"state":"posting","tries":0})"},
        {"an unknown state", R"({"e":"state","at":1,"part":1,"state":"sent","tries":0})"},
        {"a field missing", R"({"e":"state","at":1,"state":"posting","tries":0})"},
        // A row of another build's: its parts must not go through another gateway.
        {"a gateway of no row",
         R"({"e":"queue","at":1,"message":9,"first":9,"texts":["hi"],)"
         R"("to":[{"gateway":"testcom","code":"700","number":"123456","name":""}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        OutboxFile outbox(path());
        queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
        const std::string bytes = readBytes(path()) + c.line + "\n" + readBytes(path());
        writeBytes(path(), bytes);
        try {
            outbox.read();
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("строка 2 очереди не читается"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_THROW(setState(outbox, 1, PartState::Posting), FileError);
        EXPECT_EQ(readBytes(path()), bytes);
    }
}

TEST_F(OutboxJournal, AThrowFromTheChangeWritesNothing) {
    OutboxFile outbox(path());
    queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
    const std::string bytes = readBytes(path());
    EXPECT_THROW(outbox.change([](const OutboxState&) -> std::vector<OutboxEvent> {
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    // An event for a part that is not there is refused before it is written.
    OutboxPart missing;
    missing.id = 99;
    EXPECT_THROW(outbox.change([&](const OutboxState&) {
        return std::vector{OutboxEvent::change(missing, PartState::Posting, 0)};
    }),
                 OutboxCorrupt);
    EXPECT_EQ(readBytes(path()), bytes);
}

// However many messages go through, the journal stays within what a
// compaction bounds, and keeps what an unfinished message needs.
TEST_F(OutboxJournal, CompactionBoundsTheJournalAndKeepsTheUnfinished) {
    constexpr std::size_t kBound = 4096;
    OutboxFile outbox(path(), kOutboxLockWait, nullptr, kBound);
    const std::uint64_t kept =
        queueMessage(outbox, {"(I из II) ждёт", "(II из II) ждёт"}, {fonexRecipient("111111")});
    setState(outbox, 1, PartState::Unknown, 10);
    // Done with today: still listed, so kept.
    const OutboxTime today = outboxTime(std::chrono::system_clock::now());
    queueMessage(outbox, {"сегодня"}, {fonexRecipient("333333")}, today);
    setState(outbox, 3, PartState::Delivered, today);
    std::size_t largest = 0;
    for (int k = 0; k < 200; ++k) {
        queueMessage(outbox, {"сообщение " + std::to_string(k)}, {fonexRecipient("123456")});
        const std::uint64_t part = outbox.read().nextPart() - 1;
        setState(outbox, part, PartState::Posting, 100 + k);
        // As a runner records it: kept meanwhile, whatever a compaction does.
        outbox.change([&](const OutboxState& now) {
            OutboxPart recording = *now.part(part);
            recording.recording = true;
            return std::vector{
                OutboxEvent::change(recording, PartState::DeliveredNotRecorded, 100 + k)};
        });
        setState(outbox, part, PartState::Delivered, 100 + k);
        largest = std::max<std::size_t>(largest, std::filesystem::file_size(path()));
    }
    EXPECT_LE(largest, 2 * kBound);
    const OutboxState state = OutboxFile(path()).read();
    ASSERT_NE(state.part(1), nullptr);
    EXPECT_EQ(state.part(1)->state, PartState::Unknown);
    EXPECT_EQ(state.part(1)->changed, 10);
    EXPECT_EQ(state.part(2)->state, PartState::Queued);
    EXPECT_EQ(state.messageOf(*state.part(2)).id, kept);
    ASSERT_NE(state.part(3), nullptr);
    EXPECT_EQ(state.part(3)->state, PartState::Delivered);
    EXPECT_LT(state.parts().size(), 60u);  // the messages done with long ago forgotten
    // Ids go on from where they were, and the gateway's last post is kept.
    EXPECT_EQ(state.nextPart(), 204u);
    EXPECT_EQ(state.nextMessage(), 203u);
    EXPECT_EQ(state.lastPost(GatewayKind::Fonex), 299);
    queueMessage(outbox, {"ещё"}, {fonexRecipient("123456")});
    EXPECT_NE(OutboxFile(path()).read().part(204), nullptr);
}

// A program that has changed the outbox reads, at its next change, only the
// lines after those it knows, unless the journal is no longer the one they
// came from: whatever another program or the user did meanwhile, it sees the
// outbox a fresh reader sees, and its own line lands after it.
TEST_F(OutboxJournal, AChangeSeesWhatWasDoneSinceTheLast) {
    using Path = std::filesystem::path;
    const struct {
        const char* name;
        std::function<void(const Path&)> meanwhile;
    } cases[] = {
        {"another program's lines",
         [](const Path& path) {
             OutboxFile other(path);
             queueMessage(other, {"второе"}, {fonexRecipient("222222")}, 6);
             setState(other, 2, PartState::Dropped, 7);
         }},
        {"a compaction by another program",
         [](const Path& path) {
             OutboxFile other(path, kOutboxLockWait, nullptr, 1024);
             const std::uintmax_t before = std::filesystem::file_size(path);
             for (int k = 0; k < 20; ++k) {
                 queueMessage(other, {"старое"}, {fonexRecipient("333333")}, 10 + k);
                 setState(other, other.read().nextPart() - 1, PartState::Delivered, 10 + k);
             }
             // Compacted: the messages done with long ago are gone.
             EXPECT_LT(std::filesystem::file_size(path), before + 20 * 100);
         }},
        {"cut short and written anew by hand",
         [](const Path& path) {
             const std::string bytes = readBytes(path);
             writeBytes(path, bytes.substr(0, bytes.find('\n') + 1));
         }},
        {"its last line rewritten in place, as long as it was",
         [](const Path& path) {
             std::string bytes = readBytes(path);
             const std::size_t at = bytes.rfind("posting");
             ASSERT_NE(at, std::string::npos);
             bytes.replace(at, 7, "unknown");
             writeBytes(path, bytes);
         }},
        {"replaced by a file as long, its last line the same",
         [](const Path& path) {
             std::string bytes = readBytes(path);
             const std::size_t at = bytes.find("раз");
             ASSERT_NE(at, std::string::npos);
             bytes.replace(at, std::string_view("раз").size(), "три");
             const Path other = path.string() + ".new";
             writeBytes(other, bytes);
             std::filesystem::rename(other, path);
         }},
        {"removed, and made again by another program",
         [](const Path& path) {
             std::filesystem::remove(path);
             OutboxFile other(path);
             queueMessage(other, {"заново", "и ещё"}, {fonexRecipient("444444")}, 8);
         }},
    };
    // Each part's id, state and text.
    const auto described = [](const OutboxState& state) {
        std::string text;
        for (const auto& [id, part] : state.parts()) {
            text += std::to_string(id) + " " + std::string(stateWord(part.state)) + " " +
                    state.textOf(part) + "\n";
        }
        return text;
    };
    const auto nothing = [](const OutboxState&) { return std::vector<OutboxEvent>{}; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        OutboxFile outbox(path());
        queueMessage(outbox, {"(I из II) раз", "(II из II) два"}, {fonexRecipient("111111")}, 1);
        setState(outbox, 1, PartState::Posting, 5);
        c.meanwhile(path());
        const OutboxState fresh = OutboxFile(path()).read();
        const OutboxState& seen = outbox.change(nothing);
        EXPECT_EQ(described(seen), described(fresh));
        EXPECT_EQ(seen.nextPart(), fresh.nextPart());
        EXPECT_EQ(seen.messages().size(), fresh.messages().size());

        const std::uint64_t last = fresh.nextPart() - 1;
        setState(outbox, last, PartState::Unknown, 9);
        const OutboxState after = OutboxFile(path()).read();
        ASSERT_NE(after.part(last), nullptr);
        EXPECT_EQ(after.part(last)->state, PartState::Unknown);
        EXPECT_EQ(described(after), described(outbox.change(nothing)));
    }
}

// A bad line after those a program knows is refused with its place in the
// whole journal, and what came before it in the same read is not taken as
// known: once the user has put the journal right, the next change reads on
// from the lines it knew.
TEST_F(OutboxJournal, ABadLineAfterTheKnownIsRefusedByItsNumber) {
    OutboxFile outbox(path());
    queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
    setState(outbox, 1, PartState::Posting);
    setState(outbox, 1, PartState::Unknown);
    const std::string known = readBytes(path());
    // The line another program writes for a second message.
    const std::filesystem::path elsewhere = m_dir / "other.log";
    OutboxFile other(elsewhere);
    queueMessage(other, {"привет"}, {fonexRecipient("123456")});
    queueMessage(other, {"второе"}, {fonexRecipient("654321")});
    const std::string queued = readBytes(elsewhere).substr(readBytes(elsewhere).find('\n') + 1);

    writeBytes(path(), known + queued + "garbage\n");
    try {
        setState(outbox, 1, PartState::Queued);
        ADD_FAILURE() << "change";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("строка 5 очереди не читается"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(readBytes(path()), known + queued + "garbage\n");
    writeBytes(path(), known + queued);
    setState(outbox, 2, PartState::Dropped);
    EXPECT_EQ(states(OutboxFile(path()).read()), "unknown dropped");
    EXPECT_EQ(lineCount(path()), 5u);
}

TEST_F(OutboxJournal, ANewJournalIsTheUsersAlone) {
    const mode_t before = ::umask(022);
    OutboxFile outbox(path());
    queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OutboxJournal, AnotherUsersJournalIsNeitherReadNorWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file takes root to make";
    }
    OutboxFile outbox(path());
    queueMessage(outbox, {"привет"}, {fonexRecipient("123456")});
    ASSERT_EQ(::chown(path().c_str(), test::kOtherUser, test::kOtherGroup), 0);
    const std::string bytes = readBytes(path());
    EXPECT_THROW(outbox.read(), UntrustedFileError);
    EXPECT_THROW(setState(outbox, 1, PartState::Posting), UntrustedFileError);
    EXPECT_THROW(outbox.requireTrusted(), UntrustedFileError);
    EXPECT_EQ(readBytes(path()), bytes);
}

}  // namespace
}  // namespace textrel
