#include "core/net/socket_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace textrel {

WaitResult PollWaiter::wait(int fd, SocketEvent event,
                            std::chrono::steady_clock::time_point deadline) {
    pollfd p{fd, static_cast<short>(event == SocketEvent::Readable ? POLLIN : POLLOUT), 0};
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        // poll() takes an int of milliseconds; a longer wait simply loops.
        int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
        int n = ::poll(&p, 1, timeout);
        if (n > 0)
            return WaitResult::Ready;
        if (n < 0 && errno != EINTR)
            return WaitResult::Ready;  // the next call reports the error
        if (n == 0 && std::chrono::steady_clock::now() >= deadline)
            return WaitResult::TimedOut;
    }
}

}  // namespace textrel
