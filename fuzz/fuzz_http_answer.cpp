// Arbitrary bytes as a gateway's answer: read whole and in small pieces, the
// answer must end the same way, Completed or Failed, with a bounded body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_answer.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::ParseResult;
using textrel::fuzz::require;

struct Ending {
    bool completed = false;
    std::optional<int> status;
    std::string body;
    bool operator==(const Ending&) const = default;
};

// Feeds `data` from `at` in pieces of at most `piece` bytes until the part is
// done, malformed or the data runs out (the server closed).
template <typename Part>
ParseResult feedAll(Part& part, std::string_view data, std::size_t& at, std::size_t piece) {
    ParseResult r = ParseResult::NeedMore;
    while (r == ParseResult::NeedMore && at < data.size()) {
        const std::string_view given = data.substr(at, piece);
        std::size_t used = 0;
        r = part.feed(given, used);
        require(used <= given.size() && (r != ParseResult::NeedMore || used == given.size()),
                "a part that needs more takes all it is given");
        at += used;
    }
    return r;
}

Ending readAnswer(std::string_view data, std::size_t piece) {
    std::size_t at = 0;
    textrel::AnswerHeadParser parser;
    ParseResult head = feedAll(parser, data, at, piece);
    while (head == ParseResult::Done && parser.head().status == 100) {
        parser = {};
        head = feedAll(parser, data, at, piece);
    }
    Ending ending;
    ending.status = parser.head().status;
    const auto location = parser.head().header("Location");
    if (head != ParseResult::Done || !ending.status || *ending.status < 200 ||
        *ending.status > 299 || (location && !location->empty()))
        return ending;
    textrel::BodyReader body(textrel::planBody(parser.head()));
    if (feedAll(body, data, at, piece) == ParseResult::NeedMore)
        body.finish();
    require(body.body().size() <= textrel::kAnswerBodyKeepLimit, "the kept body is capped");
    ending.completed = true;
    ending.body = body.body();
    return ending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const Ending whole = readAnswer(answer, answer.size() + 1);
    require(readAnswer(answer, 1) == whole, "byte by byte reads the same answer");
    require(readAnswer(answer, 1 + size % 13) == whole, "any split reads the same answer");
    return 0;
}
