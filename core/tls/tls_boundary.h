#pragma once

// What both sides of the TLS plugin's boundary (tls_plugin.h) share: the
// core's TLS layer that loads the plugin, and the plugin itself. Header-only,
// so that the plugin links nothing of the core; the loading side may include
// only this header and tls_plugin.h of core/tls.

#include <arpa/inet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text/translate.h"
#include "core/tls/tls_plugin.h"

namespace textrel {

// A deadline as both sides keep it; it crosses the boundary as ticks.
using BoundaryDeadline = std::chrono::steady_clock::time_point;

inline std::int64_t ticks(BoundaryDeadline deadline) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch())
        .count();
}

inline BoundaryDeadline deadlineOf(std::int64_t ticks) {
    return BoundaryDeadline(
        std::chrono::duration_cast<BoundaryDeadline::duration>(std::chrono::nanoseconds(ticks)));
}

// Writes text into a caller's error buffer, cut to fit on a character's
// border, so the text stays UTF-8.
inline void tell(const std::string& text, char* error, std::size_t size) {
    if (error == nullptr || size == 0)
        return;
    std::size_t length = text.size() < size ? text.size() : size - 1;
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(error, text.data(), length);
    error[length] = '\0';
}

// What a post fails with when its caller gives up on it.
// Both texts are marked for the catalogue and shown through _().
inline constexpr const char* kCancelledText = N_("отменено");
// What a write fails with when the peer does not take the bytes in time.
inline constexpr const char* kWriteTimeoutText = N_("запрос не удалось отправить вовремя");

// The boundary's wait results as a type (the values of TEXTREL_TLS_READY and
// the rest), for failOnWait.
enum class LinkWait {
    Ready = TEXTREL_TLS_READY,
    TimedOut = TEXTREL_TLS_TIMED_OUT,
    Cancelled = TEXTREL_TLS_CANCELLED
};

// Throws Error for a wait that was cancelled or timed out, with timeoutText
// (marked with N_()) for the latter, so that a wait ends alike on both sides. Result is an enum
// with Cancelled and TimedOut (LinkWait, WaitResult).
template <typename Error, typename Result>
void failOnWait(Result result, const char* timeoutText) {
    if (result == Result::Cancelled)
        throw Error(_(kCancelledText));
    if (result == Result::TimedOut)
        throw Error(_(timeoutText));
}

// An IPv4 or IPv6 address as the system reads one, not a name: such a host
// gets no SNI, is checked as an address in a certificate, and no cookie
// domain matches it but itself.
inline bool isAddressLiteral(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace textrel
