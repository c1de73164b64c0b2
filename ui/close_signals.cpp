/*
 * Turns termination signals into an ordinary call on the event loop by way of a pipe. The handler
 * records the signal and writes one byte; the notifier on the read end then wakes the loop, and
 * takeSignals() empties the pipe and calls the close function. A handler has no object to work
 * with, so the write end, the last signal and the replaced actions are globals, and an open write
 * end marks the one object allowed at a time.
 */
#include "ui/close_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace textrel::ui {

namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};

// The handler may only write to the pipe: the rest waits for the event loop.
int g_writeEnd = -1;
volatile std::sig_atomic_t g_received = 0;
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_replaced{};

void noteSignal(int signal) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back before returning.
    const int saved = errno;
    g_received = signal;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

CloseSignals::CloseSignals(std::function<void()> close) : m_close(std::move(close)) {
    if (g_writeEnd >= 0) {
        throw std::logic_error("signals are already taken");
    }
    g_received = 0;
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals keep their default action
    }
    m_readEnd = ends[0];
    // Set before the handlers are installed, so that a signal arriving at once finds the pipe.
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_readEnd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { takeSignals(); });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Each signal is blocked while the other is handled, so two runs of the handler never nest.
    for (const int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction& previous = g_previous[i];
        // The first call only asks for the present action; an ignored signal is left alone and not
        // marked as replaced.
        g_replaced[i] = ::sigaction(kSignals[i], nullptr, &previous) == 0 &&
                        previous.sa_handler != SIG_IGN &&
                        ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

CloseSignals::~CloseSignals() {
    if (m_readEnd < 0) {
        return;
    }
    delete m_notifier;  // before its descriptor goes
    // The handlers go before the pipe is closed, or a late signal would write to a closed
    // descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_replaced[i]) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
            g_replaced[i] = false;
        }
    }
    ::close(std::exchange(g_writeEnd, -1));
    ::close(m_readEnd);
}

int CloseSignals::received() const {
    return g_received;
}

int CloseSignals::lastReceived() {
    return g_writeEnd >= 0 ? static_cast<int>(g_received) : 0;
}

void CloseSignals::takeSignals() {
    std::array<char, 64> bytes{};
    bool any = false;
    // Reads until the pipe is empty, so signals that came close together lead to one close.
    for (;;) {
        const ssize_t got = ::read(m_readEnd, bytes.data(), bytes.size());
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (any && m_close) {
        m_close();
    }
}

void CloseSignals::endBy(int signal) {
    if (signal == 0) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace textrel::ui
