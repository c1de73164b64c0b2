// How long the windows' event handling stalls while a post waits.
//
// Each iteration runs one post on the user-interface thread while two probes
// watch the event loop: a 1 ms timer (the longest interval between its ticks)
// and a thread that posts a timestamped event every millisecond (how long each
// one queued before it was handled). Counters are in milliseconds, over all
// iterations.
//
//   answer:  a loopback gateway that answers 1 s after the request arrived
//   connect: a loopback listener whose accept queue is full, so the kernel
//            drops the connection's SYN and the connect stalls until the
//            post's 1 s connection limit
//   tls:     the answer case over TLS: a new connection, a full handshake
//            with the certificate checked, then the answer 1 s later
//   lock:    no post; a recording into the history while another descriptor
//            holds its lock for 1 s, the pauses between the tries taken in
//            the window's event loop
//   idle:    no post, the same second of plain event loop, for reference
//   typing:  no post; 120 characters typed into a shown message field, one key
//            per turn of the event loop as fast as QTest sends them, with and
//            without the preview that marks what will not be sent
//   number typing: no post; twenty six-digit numbers typed the same way into
//            a number field, with and without the list of a full history's
//            100 numbers that it offers
//   reading a book: no post; the first focus of the main window's number
//            field with an address book of 100,000 cards beside it, until the
//            book is read off the window's thread and its contacts offered;
//            and the contacts window opened on the same book, until it lists
//            it
//   outbox window: "Отправить" in the outbox window with one message to 100
//            numbers, each part posted to a loopback gateway that answers at
//            once and recorded in the history, from the click to the run's end
//
// "Poll" runs the same post with the core's poll() waiter, which blocks the
// windows for the whole wait, to show what is being measured; "sleeping" does
// the same for the lock.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/net/socket_waiter.h"
#include "core/outbox/outbox_file.h"
#include "core/send/send_command.h"
#include "core/system/local_time.h"
#include "core/system/pause.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"
#include "ui/Unit1.h"
#include "ui/contacts_window.h"
#include "ui/message_field.h"
#include "ui/message_preview.h"
#include "ui/number_completion.h"
#include "ui/outbox_window.h"
#include "ui/qt_socket_waiter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double toMs(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

int listenOnLoopback(int backlog, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Answers every request 200 OK after a delay, one connection at a time.
class SlowGateway {
public:
    explicit SlowGateway(std::chrono::milliseconds delay) : m_delay(delay) {
        m_fd = listenOnLoopback(8, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SlowGateway() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve() {
        for (;;) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) == 0) {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    return;
                }
                continue;
            }
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(got));
            }
            std::unique_lock lock(m_mutex);
            if (m_stop.wait_for(lock, m_delay, [this] { return m_stopping; })) {
                ::close(client);
                return;
            }
            lock.unlock();
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::chrono::milliseconds m_delay;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

// A listener that never accepts, its queue filled by connections of our own:
// the kernel then drops further SYNs, and a new connection stays in its
// handshake.
class StalledListener {
public:
    StalledListener() {
        m_fd = listenOnLoopback(0, m_port);
        for (int i = 0; i < 16; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
            pollfd pfd{filler, POLLOUT, 0};
            if (::poll(&pfd, 1, 200) == 0) {
                m_full = true;  // this one stalled: the queue is full
                break;
            }
        }
    }
    ~StalledListener() {
        for (const int fd : m_fillers) {
            ::close(fd);
        }
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    bool full() const { return m_full; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
    bool m_full = false;
};

class StampedEvent : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit StampedEvent(Clock::time_point at) : QEvent(kind()), posted(at) {}
    Clock::time_point posted;
};

// Watches the event loop of the thread it lives on.
class LoopProbe : public QObject {
public:
    LoopProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_tickGaps.push_back(toMs(now - m_lastTick));
            m_lastTick = now;
        });
    }

    void start() {
        m_lastTick = Clock::now();  // a loop blocked from the start counts too
        m_running = true;
        m_timer.start();
        m_poster = std::thread([this] {
            while (m_running) {
                QCoreApplication::postEvent(this, new StampedEvent(Clock::now()));
                std::this_thread::sleep_for(1ms);
            }
        });
    }

    void stop() {
        m_running = false;
        m_poster.join();
        // Hand out what queued meanwhile, so that a blocked loop's wait counts.
        QCoreApplication::processEvents();
        m_timer.stop();
    }

    std::vector<double> m_tickGaps;
    std::vector<double> m_latencies;

protected:
    bool event(QEvent* e) override {
        if (e->type() == StampedEvent::kind()) {
            m_latencies.push_back(toMs(Clock::now() - static_cast<StampedEvent*>(e)->posted));
            return true;
        }
        return QObject::event(e);
    }

private:
    QTimer m_timer;
    Clock::time_point m_lastTick;
    std::atomic<bool> m_running{false};
    std::thread m_poster;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)];
}

void report(benchmark::State& state, const LoopProbe& probe, double postMs, int completed,
            int posts) {
    const auto& gaps = probe.m_tickGaps;
    const auto& lat = probe.m_latencies;
    state.counters["gap_max_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["gap_p99_ms"] = percentile(gaps, 0.99);
    state.counters["queued_max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
    state.counters["queued_p99_ms"] = percentile(lat, 0.99);
    state.counters["events"] = static_cast<double>(lat.size());
    state.counters["post_ms"] = posts > 0 ? postMs / posts : 0;
    state.counters["completed"] = completed;
}

enum class Waiter { Qt, Poll };

void runPosts(benchmark::State& state, std::uint16_t port, Waiter kind, bool tls = false) {
    textrel::HttpClient client(textrel::HttpLimits{1000ms, 5000ms});
    textrel::ui::QtSocketWaiter qtWaiter;
    if (kind == Waiter::Qt) {
        client.setWaiter(&qtWaiter);
    }
    textrel::HttpPost post{"127.0.0.1", port, "/cgi-bin/sms.pl?sms=send",
                           "dest=123456&smsbody=privet"};
    post.tls = tls;
    LoopProbe probe;
    double postMs = 0;
    int completed = 0;
    int posts = 0;
    for (auto _ : state) {
        probe.start();
        const auto begin = Clock::now();
        const textrel::HttpResult result = client.post(post);
        postMs += toMs(Clock::now() - begin);
        probe.stop();
        completed += result.completed() ? 1 : 0;
        ++posts;
        benchmark::DoNotOptimize(result);
    }
    report(state, probe, postMs, completed, posts);
}

void BM_WaitingForAnswer(benchmark::State& state) {
    SlowGateway gateway(1000ms);
    runPosts(state, gateway.port(), state.range(0) == 0 ? Waiter::Qt : Waiter::Poll);
    state.SetLabel(state.range(0) == 0 ? "QtSocketWaiter" : "PollWaiter");
}

void BM_Connecting(benchmark::State& state) {
    StalledListener listener;
    if (!listener.full()) {
        state.SkipWithError("the listener's accept queue did not fill");
        return;
    }
    runPosts(state, listener.port(), state.range(0) == 0 ? Waiter::Qt : Waiter::Poll);
    state.SetLabel(state.range(0) == 0 ? "QtSocketWaiter" : "PollWaiter");
}

void BM_TlsWaitingForAnswer(benchmark::State& state) {
    textrel::test::TestPki pki;
    pki.trust();
    const textrel::test::Credential leaf = pki.loopbackLeaf();
    textrel::test::TlsServerSetup setup;
    setup.leaf = &leaf;
    setup.chain = {&pki.intermediate.cert};
    setup.answerDelay = 1000ms;
    textrel::test::TlsServer gateway(std::move(setup));
    runPosts(state, gateway.port(), Waiter::Qt, true);
    state.SetLabel("QtSocketWaiter");
    if (state.counters["completed"] < static_cast<double>(state.iterations())) {
        state.SkipWithError("a TLS post failed");
    }
}

// The history's lock held by another descriptor for 1 s from the start of
// each recording; a thread lets go of it.
void BM_WaitingForLock(benchmark::State& state) {
    char folder[] = "/tmp/textrel-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / "SmsLog.dat";
    const std::filesystem::path lockPath = std::filesystem::path(folder) / "SmsLog.dat.lock";
    textrel::ui::QtSocketWaiter qtWaiter;
    textrel::SleepingPause sleeping;
    textrel::Pause& pause = state.range(0) == 0 ? static_cast<textrel::Pause&>(qtWaiter) : sleeping;
    textrel::HistoryFile history(path, 5000ms, &pause);
    LoopProbe probe;
    double recordMs = 0;
    int completed = 0;
    int records = 0;
    for (auto _ : state) {
        const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (held < 0 || ::flock(held, LOCK_EX) != 0) {
            state.SkipWithError("cannot hold the lock");
            break;
        }
        std::thread letGo([held] {
            std::this_thread::sleep_for(1000ms);
            ::close(held);
        });
        probe.start();
        const auto begin = Clock::now();
        try {
            completed += history.Append("0543", "123456", "hi", "d", "t") ? 1 : 0;
        } catch (const std::exception&) {
        }
        recordMs += toMs(Clock::now() - begin);
        probe.stop();
        letGo.join();
        ++records;
    }
    report(state, probe, recordMs, completed, records);
    state.SetLabel(state.range(0) == 0 ? "QtSocketWaiter" : "sleeping");
    std::filesystem::remove_all(folder);
}

void BM_Idle(benchmark::State& state) {
    LoopProbe probe;
    for (auto _ : state) {
        probe.start();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
    }
    report(state, probe, 0, 0, 0);
    state.SetLabel("event loop alone");
}

// 120 characters as counted in the field, a line break among them.
QString typedMessage() {
    const QString text = QStringLiteral(
        "Буду в 5, позвони:\n8-900-555-12-34. Если не отвечу, напиши или зайди в 7 вечера; код "
        "двери 1234#, этаж 3, кв. 41 - жду!");
    if (textrel::ui::messageLength(text) != 120) {
        throw std::logic_error("the typed message is not 120 characters long");
    }
    return text;
}

// Sends the steps one per turn of the event loop, as fast as the loop takes
// them, while the probe watches.
void runByTurns(LoopProbe& probe, qsizetype steps, const std::function<void(qsizetype)>& step) {
    QEventLoop loop;
    QTimer keys;
    keys.setInterval(0);
    qsizetype next = 0;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (next == steps) {
            keys.stop();
            loop.quit();
            return;
        }
        step(next++);
    });
    probe.start();
    keys.start();
    loop.exec();
    probe.stop();
}

void typeKey(QWidget* widget, QChar c) {
    if (c == QLatin1Char('\n')) {
        QTest::keyClick(widget, Qt::Key_Return);
        return;
    }
    const auto key =
        c.unicode() < 0x80 ? static_cast<Qt::Key>(c.toUpper().unicode()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
}

void BM_Typing(benchmark::State& state) {
    const QString text = typedMessage();
    textrel::ui::MessageField field(nullptr, 120);
    field.resize(225, 113);
    if (state.range(0) == 1) {
        textrel::ui::attachMessagePreview(&field);
    }
    field.show();
    LoopProbe probe;
    int completed = 0;
    for (auto _ : state) {
        field.clear();
        QCoreApplication::processEvents();
        runByTurns(probe, text.size(), [&](qsizetype i) { typeKey(&field, text.at(i)); });
        completed += textrel::ui::typedText(*field.document()) == text ? 1 : 0;
    }
    report(state, probe, 0, completed, 0);
    state.SetLabel(state.range(0) == 1 ? "with the preview" : "bare field");
}

// A full history: 100 FONEX numbers, all beginning with 1, 50 messages each.
std::vector<textrel::HistoryRecord> fullHistory() {
    std::vector<textrel::HistoryRecord> records(textrel::kHistoryRecordCount);
    for (std::size_t k = 0; k < records.size(); ++k) {
        char number[7];
        std::snprintf(number, sizeof number, "1%05zu", (k * 1013) % 100000);
        records[k].open("0543", number);
        for (std::size_t slot = 0; slot < textrel::kHistorySlotCount; ++slot) {
            const std::time_t at = 1245445507 - static_cast<std::time_t>(k * 50 + slot) * 60;
            records[k].store("Буду в семь", textrel::dateText(at), textrel::timeText(at));
        }
    }
    return records;
}

// A large address book's FONEX contacts: names of two words from a few
// syllables (many share a start), numbers all beginning with 1.
std::vector<textrel::ui::OfferedContact> manyContacts(int count) {
    const QStringList syllables = {QStringLiteral("ан"), QStringLiteral("ва"), QStringLiteral("ли"),
                                   QStringLiteral("мо"), QStringLiteral("ра"), QStringLiteral("ин"),
                                   QStringLiteral("ко"), QStringLiteral("те"), QStringLiteral("ёл"),
                                   QStringLiteral("су")};
    std::vector<textrel::ui::OfferedContact> contacts;
    for (int i = 0; i < count; ++i) {
        const QString first = syllables.at(i % 10) + syllables.at((i / 10) % 10);
        const QString last =
            syllables.at((i / 100) % 10) + syllables.at((i / 1000) % 10) + QStringLiteral("ов");
        QString name = first + QLatin1Char(' ') + last;
        name[0] = name[0].toUpper();
        contacts.push_back(
            {name, QStringLiteral("1%1").arg((i * 7919) % 100000, 5, 10, QLatin1Char('0')), {}});
    }
    return contacts;
}

// Twenty of the history's numbers typed out, each followed by a turn that
// empties the field: the list shows for the first five keys of each. With
// the contacts, five names are typed as well.
void BM_NumberTyping(benchmark::State& state) {
    const QStringList numbers = textrel::ui::recentNumbers(
        fullHistory(), {textrel::historyPrefix(textrel::GatewayKind::Fonex)});
    if (numbers.size() != 100) {
        state.SkipWithError("the history does not hold 100 numbers");
        return;
    }
    QLineEdit edit;
    edit.resize(129, 21);
    textrel::ui::NumberCompleter completer;
    if (state.range(0) >= 1) {
        completer.setNumbers(numbers);
        edit.setCompleter(&completer);
    }
    if (state.range(0) == 2) {
        completer.setContacts(manyContacts(10000));
    }
    edit.show();
    QString steps;
    for (int i = 0; i < 20; ++i) {
        steps += numbers.at(i * 5) + QLatin1Char('\0');  // NUL: empty the field
    }
    if (state.range(0) == 2) {
        for (const QString& name :
             {QStringLiteral("Анва"), QStringLiteral("ли мо"), QStringLiteral("Елко"),
              QStringLiteral("р"), QStringLiteral("сусу сусуов")}) {
            steps += name + QLatin1Char('\0');
        }
    }
    LoopProbe probe;
    int shown = 0;
    for (auto _ : state) {
        runByTurns(probe, steps.size(), [&](qsizetype i) {
            if (steps.at(i) == QChar(u'\0')) {
                edit.clear();
                return;
            }
            typeKey(&edit, steps.at(i));
            shown += completer.popup()->isVisible() ? 1 : 0;
        });
    }
    report(state, probe, 0, 0, 0);
    state.counters["list_shown"] = shown;  // keys after which the list showed
    state.SetLabel(state.range(0) == 2   ? "with the history's numbers and 10,000 contacts"
                   : state.range(0) == 1 ? "with the history's numbers"
                                         : "bare field");
}

// What a recorded send adds: the history read again and its numbers ordered.
void BM_NumberListRefresh(benchmark::State& state) {
    char folder[] = "/tmp/textrel-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / "SmsLog.dat";
    {
        std::ofstream out(path, std::ios::binary);
        for (const textrel::HistoryRecord& record : fullHistory()) {
            out.write(record.bytes().data(), static_cast<std::streamsize>(record.bytes().size()));
        }
    }
    const textrel::HistoryFile history(path);
    const std::vector<std::string> prefixes = {textrel::historyPrefix(textrel::GatewayKind::Fonex)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(textrel::ui::recentNumbers(history.Load(), prefixes));
    }
    std::filesystem::remove_all(folder);
}

// A folder removed at the end of the run.
struct Folder {
    std::filesystem::path path;
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A folder holding an address book of 100,000 cards, as an import of phone
// exports writes it (Cyrillic names, a mobile and a home number each);
// made once for the run.
const std::filesystem::path& largeBook() {
    static const Folder folder{[] {
        char made[] = "/tmp/textrel-bench-book-XXXXXX";
        if (::mkdtemp(made) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        const char* given[] = {"Айгуль", "Бакыт", "Нурлан", "Чолпон", "Эрмек"};
        const char* family[] = {"Асанова", "Токтогулов", "Исаков", "Жумабаева", "Осмонов"};
        textrel::AddressBook book(std::filesystem::path(made) / "contacts.vcf");
        for (int part = 0; part < 2; ++part) {
            std::string cards;
            for (int k = part * 50000; k < (part + 1) * 50000; ++k) {
                char numbers[96];
                std::snprintf(numbers, sizeof numbers,
                              "TEL;CELL:+996 %s %06d\r\nTEL;HOME:+996 312 %06d\r\n",
                              k % 2 == 0 ? "543" : "555", k, k);
                cards += std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + given[k % 5] + " " +
                         family[(k / 5) % 5] + " " + std::to_string(k) + "\r\n" + numbers +
                         "END:VCARD\r\n";
            }
            book.import(cards);
        }
        return std::filesystem::path(made);
    }()};
    return folder.path;
}

// Until the viewport has drawn again, with what it now shows.
void waitUntilDrawn(QWidget* viewport) {
    struct Painted final : QObject {
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            done = done || event->type() == QEvent::Paint;
            return false;
        }
    } painted;
    viewport->installEventFilter(&painted);
    viewport->update();
    while (!painted.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    viewport->removeEventFilter(&painted);
}

void BM_ReadingBook(benchmark::State& state) {
    const std::filesystem::path& folder = largeBook();
    LoopProbe probe;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            textrel::ui::MainWindowOptions options;
            options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
            options.paths = textrel::DataPaths::in(folder);
            TForm1 form(options);
            form.show();
            QApplication::setActiveWindow(&form);
            if (!QTest::qWaitForWindowExposed(&form)) {
                state.SkipWithError("the window did not show");
                break;
            }
            probe.start();
            form.Edit1->setFocus(Qt::OtherFocusReason);
            while (!form.contactsRead() || form.contactsBeingRead()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            QCoreApplication::processEvents();
            probe.stop();
        } else if (state.range(0) == 1) {
            textrel::ui::ContactsWindow window(textrel::AddressBook(folder / "contacts.vcf"));
            probe.start();
            window.show();
            while (window.reading()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            // The list laid out and drawn with the book's rows.
            waitUntilDrawn(window.list->viewport());
            probe.stop();
        } else {
            textrel::ui::OutboxWindowOptions options;
            options.paths = textrel::DataPaths::in(folder);
            textrel::ui::OutboxWindow window(options);
            probe.start();
            window.show();
            while (window.readingBook()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            waitUntilDrawn(window.contactList->viewport());
            probe.stop();
        }
    }
    report(state, probe, 0, 0, 0);
    const char* labels[] = {"main window, first focus", "contacts window", "outbox window"};
    state.SetLabel(labels[static_cast<std::size_t>(state.range(0))]);
}

// The window's run of 100 parts: the runner's thread posts and records them
// while the window shows each part's change.
void BM_OutboxWindowRun(benchmark::State& state) {
    SlowGateway gateway(0ms);
    const std::uint16_t port = gateway.port();
    LoopProbe probe;
    double runMs = 0;
    int delivered = 0;
    int parts = 0;
    for (auto _ : state) {
        char folder[] = "/tmp/textrel-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            state.SkipWithError("cannot make a temporary folder");
            return;
        }
        {
            textrel::ui::OutboxWindowOptions options;
            options.paths = textrel::DataPaths::in(folder);
            options.gateways = [port] {
                textrel::GatewaySettings settings{{{"127.0.0.1", port}, {"127.0.0.1", port}}, {}};
                settings.delays = {0s, 0s};
                return settings;
            };
            options.limits = {1000ms, 5000ms};
            textrel::ui::OutboxWindow window(options);
            window.show();
            for (int k = 0; k < 100; ++k) {
                window.numberEdit->setText(QStringLiteral("0543 %1").arg(100000 + k));
                window.addNumberButton->click();
            }
            window.messageEdit->setPlainText(QStringLiteral("Привет"));
            QCoreApplication::processEvents();
            probe.start();
            const auto begin = Clock::now();
            window.sendButton->click();
            QEventLoop loop;
            QTimer done;
            QObject::connect(&done, &QTimer::timeout, [&] {
                if (!window.running() || Clock::now() - begin > 120s) {
                    loop.quit();
                }
            });
            done.start(5);
            loop.exec();
            runMs += toMs(Clock::now() - begin);
            probe.stop();
        }
        const textrel::OutboxState outbox =
            textrel::OutboxFile(std::filesystem::path(folder) / "outbox.log").read();
        for (const auto& [id, part] : outbox.parts()) {
            delivered += part.state == textrel::PartState::Delivered ? 1 : 0;
            ++parts;
        }
        std::filesystem::remove_all(folder);
    }
    report(state, probe, runMs, delivered, parts);
    if (delivered < parts || parts == 0) {
        state.SkipWithError("a part was not delivered");
    }
    state.SetLabel("100 parts, each posted and recorded");
}

BENCHMARK(BM_WaitingForAnswer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Connecting)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TlsWaitingForAnswer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitingForLock)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberTyping)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberListRefresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingBook)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutboxWindowRun)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
