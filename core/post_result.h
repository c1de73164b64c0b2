#pragma once

#include <string>
#include <utility>

namespace textrel {

// The result of one post. No caller shows the body or the reason; the send
// commands only need to know how the post ended.
struct PostResult {
    enum class Outcome { Completed, Failed };

    Outcome outcome = Outcome::Failed;
    std::string body;        // Completed: the answer's body, capped
    std::string reason;      // Failed: the status line or the network error's text
    bool answered = false;   // a status line arrived
    int status = 0;          // its code, when answered
    bool redirects = false;  // status 300 to 399, or a non-empty "Location"

    bool completed() const { return outcome == Outcome::Completed; }

    static PostResult Completed(int status, std::string body) {
        PostResult r;
        r.outcome = Outcome::Completed;
        r.answered = true;
        r.status = status;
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
