#pragma once

#include <string>
#include <utility>

namespace textrel {

// The result of one gateway post: Completed with the answer's body, or Failed
// with the reason. No caller shows either.
struct PostResult {
    enum class Outcome { Completed, Failed };

    Outcome outcome = Outcome::Failed;
    std::string body;    // Completed: the answer's body, capped
    std::string reason;  // Failed: the status line or the network error's text

    bool completed() const { return outcome == Outcome::Completed; }

    static PostResult Completed(std::string body) {
        PostResult r;
        r.outcome = Outcome::Completed;
        r.body = std::move(body);
        return r;
    }
    static PostResult Failed(std::string reason) {
        PostResult r;
        r.reason = std::move(reason);
        return r;
    }
};

}  // namespace textrel
