// An answer read in random pieces ends exactly as the same bytes read whole.
#include <algorithm>
#include <string>

#include "core/net/http_answer.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::AnswerReader;
using textrel::ParseResult;
using textrel::fuzz::require;

// Feeds the answer in pieces of 1 to 16 bytes, sized by `splits`; an empty
// `splits` feeds it whole. The reader is stopped, as a close would, if it
// still wants bytes at the end.
AnswerReader read(std::string_view answer, std::string_view splits) {
    AnswerReader reader;
    std::size_t next = 0;
    while (!answer.empty() && reader.state() == ParseResult::NeedMore) {
        std::size_t piece =
            splits.empty() ? answer.size()
                           : 1 + static_cast<unsigned char>(splits[next++ % splits.size()]) % 16;
        piece = std::min(piece, answer.size());
        std::size_t used = 0;
        reader.feed(answer.substr(0, piece), used);
        require(used <= piece, "a reader takes no more than it is given");
        require(used == piece || reader.state() != ParseResult::NeedMore,
                "a reader that wants more takes everything");
        answer.remove_prefix(used);
    }
    reader.stop("closed");
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first eight bytes choose the pieces, the rest is the answer.
    const std::string_view splits = input.substr(0, std::min<std::size_t>(8, size));
    const std::string_view answer = input.substr(splits.size());

    const AnswerReader whole = read(answer, {});
    const AnswerReader pieces = read(answer, splits);
    require(whole.state() == pieces.state() && whole.verdict() == pieces.verdict(),
            "the verdict does not depend on how the bytes arrive");
    require(whole.body() == pieces.body() && whole.keepAlive() == pieces.keepAlive() &&
                whole.fault() == pieces.fault() &&
                whole.statusLineSeen() == pieces.statusLineSeen(),
            "nor do the body, the keep-alive decision and the fault");
    require(whole.state() != ParseResult::NeedMore, "a stopped reader has ended");
    require(whole.body().size() <= textrel::kAnswerBodyKeepLimit, "the kept body is capped");
    if (whole.verdict() == textrel::AnswerVerdict::Completed) {
        const int status = whole.head().status.value_or(0);
        require(whole.headArrived() && status >= 200 && status <= 299,
                "only a whole 2xx head completes a post");
    }
    return 0;
}
