#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace textrel::ui {

// SIGTERM and SIGHUP (a logout, a closed terminal, a kill) taken into the
// event loop: `close` runs there, as the window's close button would, instead
// of the program ending at once, so that a send under way still records its
// message or says that it could not. A signal that the program was started
// with ignored (nohup) stays ignored; without a pipe for them, they keep
// their default action. One at a time in a process; the destructor puts back
// the handlers it replaced.
class CloseSignals final : public QObject {
public:
    explicit CloseSignals(std::function<void()> close);
    ~CloseSignals() override;
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // The last of the signals that came since it was made; 0 for none.
    int received() const;
    // The same for whoever has no CloseSignals at hand, while one lives: a
    // window that must not ask the user while a logout closes it.
    static int lastReceived();

    // Ends the process by the signal, as the signal's default action would
    // have, so that whoever sent it sees it so; returns for 0.
    static void endBy(int signal);

private:
    void takeSignals();

    std::function<void()> m_close;
    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace textrel::ui
