// The address book's figures, each measured in a process of its own so that
// a first use costs all it costs (the numbers' plugin, the first reading):
//  - the main window's first focus of a number field with a book beside it,
//    until its contacts are offered, and its peak memory then, beside the
//    same window without a book;
//  - the contacts window opened on a book, until its list is drawn, beside
//    the same window on no book; a key typed in its filter;
//  - the outbox window («Рассылка») the same: opened, and a key in its filter;
//  - textrel-send's `contacts`, `to NAME`, `history` and `contacts import`
//    as whole processes, beside what does the same without the book;
//  - the memory the book takes once read, by the card.
// The books are phone exports imported as textrel-send imports them: cards
// of vCard 2.1 with N and FN in quoted-printable UTF-8 Cyrillic and two
// numbers, a mobile one (FONEX or MEGACOM) and a landline. A book is at most
// 20 MiB an import, so 100,000 cards come in two files of 50,000.
// Pairs run A B A B after warm-up pairs; every figure prints as bench_cli's:
//   pair/NAME  value_ms  VALUE   (and baseline_ms, .ratio, … as bench_cli)
//   book/NAME  KEY  VALUE          a figure measured alone, as a median
//
//   bench_book [--pairs N] [--warm-up N]
//   bench_book --child MODE FOLDER   (first-focus, contacts-window, filter,
//                                     outbox-window, outbox-filter, memory)
//
// The folders lie under TEXTREL_BENCH_DIR (default: the current folder).

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_figures.h"
#include "bench/phone_export.h"
#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/text/cp1251.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/contacts_window.h"
#include "ui/outbox_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_book: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

double msSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// ---- The files.

// The history's subscribers: 100 numbers, FONEX's and MEGACOM's code 555 in turn.
std::string historyNumber(int k) {
    char number[8];
    std::snprintf(number, sizeof number, "%06d", 100000 + 7919 * k % 900000);
    return number;
}

// Cards `from` to `to` as Android writes them (phoneExport). With `shared`,
// the first hundred mobile numbers are the history's.
void writePhoneExport(const fs::path& path, int from, int to, bool shared = false) {
    std::ofstream out(path, std::ios::binary);
    out << textrel::bench::phoneExport(from, to, [shared](int k) {
        return shared && k < 100 ? historyNumber(k) : std::to_string(200000 + k);
    });
    if (!out) {
        fail("cannot write the cards");
    }
}

// 100 subscribers, 50 messages of 120 characters each: a full history, as
// startup_harness and bench_cli write it.
void writeHistory(const fs::path& path) {
    const std::string sentence = textrel::utf8ToCp1251(
        "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: обещали "
        "дождь. Позвони, если опоздаешь; жду ответа!!!");
    std::vector<textrel::HistoryRecord> records(textrel::kHistoryRecordCount);
    for (std::size_t k = 0; k < records.size(); ++k) {
        records[k].open(k % 2 == 0 ? "0543" : "0555", historyNumber(static_cast<int>(k)));
        for (std::size_t slot = 0; slot < textrel::kHistorySlotCount; ++slot) {
            records[k].store(sentence, "21.12.2026", "23:45:12");
        }
    }
    std::ofstream out(path, std::ios::binary);
    for (const textrel::HistoryRecord& record : records) {
        out.write(record.bytes().data(), static_cast<std::streamsize>(record.bytes().size()));
    }
    if (!out) {
        fail("cannot write the history");
    }
}

// A folder with a full history (or none, for sends to be recorded in) and,
// from the exports, a book as an import writes it.
void makeFolder(const fs::path& folder, const std::vector<fs::path>& exports, bool history = true) {
    fs::create_directories(folder);
    if (history) {
        writeHistory(folder / "SmsLog.dat");
    }
    textrel::AddressBook book(folder / "contacts.vcf");
    for (const fs::path& file : exports) {
        book.import(textrel::readImportFile(file));
    }
}

// ---- The children: one figure each, printed on stdout.

// The process's peak resident memory, in KiB: its own, as the kernel keeps it
// for its address space (wait4 would tell the spawning process's, which the
// child shared until it started).
double peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return 0;
}

// Until the window has painted once.
void waitForPaint(QWidget& widget) {
    struct Painted final : QObject {
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            done = done || event->type() == QEvent::Paint;
            return false;
        }
    } painted;
    widget.installEventFilter(&painted);
    while (!painted.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    widget.removeEventFilter(&painted);
}

// The program's four windows, as it starts; the first focus of the FONEX
// number field, until its contacts are read and offered.
int firstFocus(const fs::path& folder) {
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
    options.paths = textrel::DataPaths::in(folder);
    TForm1 form1(options);
    TForm2 form2(nullptr, options.paths.proxy);
    TForm3 form3;
    TForm4 form4(textrel::HistoryFile(options.paths.history));
    form1.setWindows(&form2, &form3, &form4);
    form1.show();
    waitForPaint(form1);
    QApplication::setActiveWindow(&form1);
    QCoreApplication::processEvents();
    const auto begin = Clock::now();
    form1.Edit1->setFocus(Qt::OtherFocusReason);
    while (!form1.contactsRead() || form1.contactsBeingRead()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double ms = msSince(begin);
    std::printf("%.4f %.0f\n", ms, peakKib());
    return 0;
}

// The contacts window shown, until its list is drawn with the book read: a
// small book is read and drawn before a wait begun afterwards would see a paint.
void showUntilDrawn(textrel::ui::ContactsWindow& window) {
    struct Drawn final : QObject {
        textrel::ui::ContactsWindow* window = nullptr;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            done = done || (event->type() == QEvent::Paint && !window->reading());
            return false;
        }
    } drawn;
    drawn.window = &window;
    window.list->viewport()->installEventFilter(&drawn);
    window.show();
    while (!drawn.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window.list->viewport()->removeEventFilter(&drawn);
}

int contactsWindow(const fs::path& folder) {
    textrel::ui::ContactsWindow window(textrel::AddressBook(folder / "contacts.vcf"));
    const auto begin = Clock::now();
    showUntilDrawn(window);
    std::printf("%.4f\n", msSince(begin));
    return 0;
}

// The longest of the keys of a name typed into the filter and taken back,
// each with what the list then lays out and draws.
double longestKey(QLineEdit* filter) {
    const QString typed = QStringLiteral("нурлан 7");
    double longest = 0;
    const auto key = [&](const std::function<void()>& press) {
        const auto begin = Clock::now();
        press();
        QCoreApplication::processEvents();
        longest = std::max(longest, msSince(begin));
    };
    for (const QChar c : typed) {
        key([&] {
            QTest::sendKeyEvent(QTest::Press, filter, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, filter, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        });
    }
    for (qsizetype k = 0; k < typed.size(); ++k) {
        key([&] { QTest::keyClick(filter, Qt::Key_Backspace); });
    }
    return longest;
}

// The contacts window's filter.
int filterKeys(const fs::path& folder) {
    textrel::ui::ContactsWindow window(textrel::AddressBook(folder / "contacts.vcf"));
    showUntilDrawn(window);
    std::printf("%.4f\n", longestKey(window.filter));
    return 0;
}

// The outbox window shown, until its contact list is drawn with the book read.
void showUntilDrawn(textrel::ui::OutboxWindow& window) {
    struct Drawn final : QObject {
        textrel::ui::OutboxWindow* window = nullptr;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            done = done || (event->type() == QEvent::Paint && !window->readingBook());
            return false;
        }
    } drawn;
    drawn.window = &window;
    window.contactList->viewport()->installEventFilter(&drawn);
    window.show();
    while (!drawn.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window.contactList->viewport()->removeEventFilter(&drawn);
}

textrel::ui::OutboxWindowOptions outboxOptions(const fs::path& folder) {
    textrel::ui::OutboxWindowOptions options;
    options.paths = textrel::DataPaths::in(folder);
    return options;
}

int outboxWindow(const fs::path& folder) {
    textrel::ui::OutboxWindow window(outboxOptions(folder));
    const auto begin = Clock::now();
    showUntilDrawn(window);
    std::printf("%.4f\n", msSince(begin));
    return 0;
}

int outboxFilterKeys(const fs::path& folder) {
    textrel::ui::OutboxWindow window(outboxOptions(folder));
    showUntilDrawn(window);
    std::printf("%.4f\n", longestKey(window.contactFilter));
    return 0;
}

// What the book takes once read, by the card: the heap it keeps.
int memoryPerCard(const fs::path& folder) {
    const struct mallinfo2 before = ::mallinfo2();
    const textrel::ContactList contacts = textrel::AddressBook(folder / "contacts.vcf").read();
    const struct mallinfo2 after = ::mallinfo2();
    const double held =
        static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    std::printf("%.1f\n", held / static_cast<double>(std::max<std::size_t>(1, contacts.size())));
    return 0;
}

int child(int argc, char** argv, const std::string& mode, const fs::path& folder) {
    if (mode == "memory") {
        return memoryPerCard(folder);
    }
    QApplication app(argc, argv);
    if (mode == "first-focus") {
        return firstFocus(folder);
    }
    if (mode == "contacts-window") {
        return contactsWindow(folder);
    }
    if (mode == "filter") {
        return filterKeys(folder);
    }
    if (mode == "outbox-window") {
        return outboxWindow(folder);
    }
    if (mode == "outbox-filter") {
        return outboxFilterKeys(folder);
    }
    std::fprintf(stderr, "bench_book: no mode %s\n", mode.c_str());
    return 2;
}

// ---- The driver.

std::string g_self;
std::string g_gateway;  // 127.0.0.1:port of gateway-sim
pid_t g_simulator = -1;

struct Measure {
    double value = 0;    // the child's figure, or the process's wall time
    double peakKib = 0;  // what the child said, if it did
};

using Command = std::vector<std::string>;

struct Side {
    Command command;
    bool printsFigure = false;           // else the figure is the wall time
    std::function<void()> prepare = {};  // before each run, not timed
};

// Runs the command with stdout to a pipe (or /dev/null), its figure.
Measure runOnce(const Side& side) {
    if (side.prepare) {
        side.prepare();
    }
    int out[2] = {-1, -1};
    if (side.printsFigure && ::pipe(out) != 0) {
        fail("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (side.printsFigure) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                            "TEXTREL_FONEX_HOST=" + g_gateway};
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : side.command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const auto begin = Clock::now();
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        fail(argv[0]);
    }
    std::string printed;
    if (side.printsFigure) {
        ::close(out[1]);
        char chunk[256];
        for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno != EINTR) {
                fail("read");
            }
            printed.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        ::close(out[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    const double wall = msSince(begin);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_book: %s failed (status %d)\n", side.command[0].c_str(),
                     status);
        std::exit(1);
    }
    char* rest = nullptr;
    const double figure = std::strtod(printed.c_str(), &rest);
    return {side.printsFigure ? figure : wall, side.printsFigure ? std::strtod(rest, nullptr) : 0};
}

struct Paired {
    std::vector<double> values, baselines, valueKib, baselineKib;
};

Paired pairs(const char* name, const Side& program, const Side& baseline, int count, int warmUps) {
    std::fprintf(stderr, "bench_book: %s\n", name);
    for (int i = 0; i < warmUps; ++i) {
        runOnce(program);
        runOnce(baseline);
    }
    Paired paired;
    for (int i = 0; i < count; ++i) {
        const Measure a = runOnce(program);
        const Measure b = runOnce(baseline);
        paired.values.push_back(a.value);
        paired.baselines.push_back(b.value);
        paired.valueKib.push_back(a.peakKib);
        paired.baselineKib.push_back(b.peakKib);
    }
    const std::string result = std::string("pair/") + name;
    textrel::bench::printPairs(result, "value_ms", result, "baseline_ms", paired.values,
                               paired.baselines);
    return paired;
}

// The median of a few runs of the side, printed as book/NAME KEY.
void alone(const std::string& name, const char* key, const Side& side, int runs) {
    std::fprintf(stderr, "bench_book: %s\n", name.c_str());
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) {
        values.push_back(runOnce(side).value);
    }
    std::printf("book/%s\t%s\t%.6g\n", name.c_str(), key, textrel::bench::quantile(values, 0.5));
}

Side childSide(const char* mode, const fs::path& folder) {
    return {{g_self, "--child", mode, folder.string()}, true};
}

Side send(const Command& arguments, const fs::path& folder) {
    Command command = {TEXTREL_SEND_PROGRAM, "--dir", folder.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return {command};
}

void startGateway(const fs::path& folder) {
    const fs::path portFile = folder / "port";
    const Side simulator{{GATEWAY_SIM_PROGRAM, "0", "--port-file", portFile.string()}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : simulator.command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&g_simulator, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        fail("gateway-sim");
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(portFile);
        std::string port;
        if (in >> port && !port.empty()) {
            g_gateway = "127.0.0.1:" + port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "bench_book: gateway-sim did not start\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") {
        return child(argc, argv, argv[2], argv[3]);
    }
    int count = 21;
    int warmUps = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (arg == "--warm-up" && i + 1 < argc) {
            warmUps = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_book [--pairs N] [--warm-up N]\n");
            return 2;
        }
    }
    if (count < 1 || warmUps < 0) {
        std::fprintf(stderr, "usage: bench_book [--pairs N] [--warm-up N]\n");
        return 2;
    }
    g_self = fs::absolute(fs::canonical("/proc/self/exe")).string();
    const char* base = std::getenv("TEXTREL_BENCH_DIR");
    std::string pattern = (fs::path(base && *base ? base : ".") / "book-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot make a folder");
    }
    const fs::path root = pattern;
    startGateway(root);

    // The exports, and the books an import of them makes.
    std::fprintf(stderr, "bench_book: making the books\n");
    const fs::path first = root / "first50k.vcf";
    const fs::path second = root / "second50k.vcf";
    writePhoneExport(first, 0, 50000);
    writePhoneExport(second, 50000, 100000);
    std::map<int, fs::path> exports;
    for (const int cards : {1000, 10000}) {
        exports[cards] = root / ("phone" + std::to_string(cards) + ".vcf");
        writePhoneExport(exports[cards], 0, cards);
    }
    exports[50000] = first;
    const std::map<int, std::vector<fs::path>> books = {{1000, {exports[1000]}},
                                                        {10000, {exports[10000]}},
                                                        {50000, {first}},
                                                        {100000, {first, second}}};
    std::map<int, fs::path> folders;
    for (const auto& [cards, files] : books) {
        folders[cards] = root / ("book" + std::to_string(cards));
        makeFolder(folders[cards], files);
    }
    const fs::path none = root / "none";
    makeFolder(none, {});
    // A book of 10,000 cards, a hundred of whose numbers are the history's.
    const fs::path sharedExport = root / "shared10k.vcf";
    writePhoneExport(sharedExport, 0, 10000, true);
    const fs::path shared = root / "shared";
    makeFolder(shared, {sharedExport});
    const fs::path sendWith = root / "send10k";
    makeFolder(sendWith, {exports[10000]}, false);
    const fs::path sendWithout = root / "send";
    makeFolder(sendWithout, {}, false);

    const Paired focus = pairs("book_first_focus", childSide("first-focus", folders[10000]),
                               childSide("first-focus", none), count, warmUps);
    textrel::bench::printPairs("pair/book_window_peak", "value_kib", "pair/book_window_peak",
                               "baseline_kib", focus.valueKib, focus.baselineKib);
    pairs("book_window_open_10k", childSide("contacts-window", folders[10000]),
          childSide("contacts-window", none), count, warmUps);
    pairs("book_window_open_100k", childSide("contacts-window", folders[100000]),
          childSide("contacts-window", none), count, warmUps);
    pairs("book_filter_key_100k", childSide("filter", folders[100000]),
          childSide("filter", folders[1000]), count, warmUps);
    pairs("book_outbox_open_100k", childSide("outbox-window", folders[100000]),
          childSide("outbox-window", none), count, warmUps);
    pairs("book_outbox_filter_key_100k", childSide("outbox-filter", folders[100000]),
          childSide("outbox-filter", folders[1000]), count, warmUps);
    pairs("book_contacts_listing", send({"contacts"}, folders[10000]),
          {{"cat", (folders[10000] / "contacts.vcf").string()}}, count, warmUps);
    pairs("book_to_name", send({"to", "Нурлан Асанова 2", "Салам"}, sendWith),
          send({"fonex", "200002", "Салам"}, sendWithout), count, warmUps);
    pairs("book_history", send({"history"}, shared), send({"history"}, none), count, warmUps);
    // Every import starts from an empty book.
    const fs::path into = root / "into";
    fs::create_directories(into);
    const auto empty = [into] { fs::remove(into / "contacts.vcf"); };
    const Side import100k{
        send({"contacts", "import", first.string(), second.string()}, into).command, false, empty};
    const Side import50k{send({"contacts", "import", first.string()}, into).command, false, empty};
    pairs("book_import_100k_vs_50k", import100k, import50k, count, warmUps);
    pairs("book_import_100k_vs_cat", import100k, {{"cat", first.string(), second.string()}}, count,
          warmUps);

    // The memory of the book read, by the card, beside the file's bytes by the card.
    alone("memory_per_card", "value_b", childSide("memory", folders[100000]), 5);
    std::printf("book/file_per_card\tvalue_b\t%.6g\n",
                static_cast<double>(fs::file_size(folders[100000] / "contacts.vcf")) / 100000);

    // How each grows with the book: 1,000, 10,000, 50,000 and 100,000 cards.
    for (const auto& [cards, files] : books) {
        const std::string size = std::to_string(cards / 1000) + "k";
        Command command = {"contacts", "import"};
        for (const fs::path& file : files) {
            command.push_back(file.string());
        }
        alone("import_" + size, "value_ms", {send(command, into).command, false, empty}, 5);
        alone("window_open_" + size, "value_ms", childSide("contacts-window", folders[cards]), 5);
        alone("first_focus_" + size, "value_ms", childSide("first-focus", folders[cards]), 5);
        alone("listing_" + size, "value_ms", send({"contacts"}, folders[cards]), 5);
        alone("memory_" + size, "value_b", childSide("memory", folders[cards]), 3);
    }

    ::kill(g_simulator, SIGTERM);
    ::waitpid(g_simulator, nullptr, 0);
    fs::remove_all(root);
    return 0;
}
