#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <utility>

namespace textrel {

// The calendar time that cookies expire by and the history records. Tests
// pass a clock of their own; intervals and time limits use steady_clock.
class WallClock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;

    WallClock() = default;  // the system's clock
    explicit WallClock(Source source) : m_source(std::move(source)) {}

    // A clock that always reads `when`.
    static WallClock fixedAt(std::time_t when) {
        return WallClock([when] { return std::chrono::system_clock::from_time_t(when); });
    }

    std::chrono::system_clock::time_point now() const {
        return m_source ? m_source() : std::chrono::system_clock::now();
    }
    std::time_t nowTime() const { return std::chrono::system_clock::to_time_t(now()); }

private:
    Source m_source;
};

}  // namespace textrel
