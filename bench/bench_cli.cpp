// textrel-send as a script runs it, one whole process per call, beside the
// command-line tools doing the same work in the same run:
//  - "textrel-send fonex" (post and record) against gateway-sim on 127.0.0.1,
//    beside curl posting the same body to the same gateway;
//  - the same send to an https:// gateway (a TLS server in this process, its
//    certificate under a root made for the run), beside a bare OpenSSL client
//    posting the same bytes with the same checks and recording the message
//    the same way (bare_tls_send), and beside curl posting the same body over
//    TLS with the same checks;
//  - "textrel-send history --format csv" of a full history (100 records of 50
//    messages), beside iconv turning the same file from Windows-1251 into
//    UTF-8, and cat reading it;
//  - "textrel-send contacts import" of 10,000 cards as a phone exports them
//    (vCard 2.1, names in quoted-printable UTF-8 Cyrillic), into an empty
//    address book, beside cat and iconv reading the same file.
//  - a run of 1,000 parts through the outbox, "textrel-send send --split" of
//    two messages of five parts to 100 recipients each, beside the same
//    1,000 parts sent one "textrel-send fonex" process each, to the same
//    gateway-sim, the gateway's pause between two posts set to 0.
// Each comparison runs in pairs, the program then its baseline, and each pair
// gives a ratio, so that a drift of the shared machine meets both halves of a
// pair alike. Prints, per comparison, the medians and the pairs' ratios:
//   pair/NAME  value_ms  VALUE
//   pair/NAME  baseline_ms  VALUE
//   pair/NAME  value_ms.ratio  VALUE     (and .ratio_min, _q1, _q3, _max, .pairs)
//
//   bench_cli [--pairs N] [--warm-up N] [--outbox-pairs N]
//
// The outbox's comparison, some seconds a side, runs its own number of pairs
// (--outbox-pairs, 21 by default) after one warm-up pair.
//
// Output of the programs goes to /dev/null. The folders lie under
// TEXTREL_BENCH_DIR (default: the current folder).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_figures.h"
#include "bench/phone_export.h"
#include "core/files/history_file.h"
#include "core/outbox/message_split.h"
#include "core/text/cp1251.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_cli: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

const std::string kMessage = "Привет, как дела?";
const std::string kBody = "dest=123456&smsbody=privet,%20kak%20dela?";

fs::path g_folder;      // the run's own folder
std::string g_gateway;  // 127.0.0.1:port of gateway-sim
pid_t g_simulator = -1;
std::string g_tlsGateway;  // 127.0.0.1:port of the TLS gateway
std::string g_rootFile;    // the root both TLS clients trust, alone
std::string g_noCerts;     // an empty certificate folder
// A store of the system's size: its bundle with the run's root added, and a
// hashed folder holding the root; empty without a system bundle.
std::string g_bundleFile;
std::string g_hashedFolder;

// Starts the program (searched in PATH) with its output to /dev/null.
pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> environment = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        fail(argv[0]);
    }
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using Command = std::vector<std::string>;

struct Side {
    Command command = {};
    std::vector<std::string> environment = {};
    std::function<void()> prepare = {};  // before each run, not timed
    std::vector<Command> then = {};      // run after the command, one by one, timed with it
};

void runChecked(const Command& command, const std::vector<std::string>& environment) {
    const int status = finish(start(command, environment));
    if (status != 0) {
        std::fprintf(stderr, "bench_cli: %s failed with status %d\n", command[0].c_str(), status);
        std::exit(1);
    }
}

// One run of the command (and those after it), in milliseconds from its
// start to the end of the last.
double timeOnce(const Side& side) {
    if (side.prepare) {
        side.prepare();
    }
    const auto begin = std::chrono::steady_clock::now();
    runChecked(side.command, side.environment);
    for (const Command& command : side.then) {
        runChecked(command, side.environment);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - begin).count();
}

// The program and its baseline in turn, after the warm-up pairs.
void comparePairs(const char* name, const Side& program, const Side& baseline, int pairs,
                  int warmUps) {
    std::fprintf(stderr, "bench_cli: %s\n", name);
    for (int i = 0; i < warmUps; ++i) {
        timeOnce(program);
        timeOnce(baseline);
    }
    std::vector<double> values, baselines;
    for (int i = 0; i < pairs; ++i) {
        values.push_back(timeOnce(program));
        baselines.push_back(timeOnce(baseline));
    }
    const std::string result = std::string("pair/") + name;
    textrel::bench::printPairs(result, "value_ms", result, "baseline_ms", values, baselines);
}

Side textrelSendFonex(const std::string& gateway, const fs::path& folder) {
    fs::create_directories(folder);
    return {{TEXTREL_SEND_PROGRAM, "--dir", folder.string(), "fonex", "123456", kMessage},
            {"TEXTREL_FONEX_HOST=" + gateway}};
}

// The same body to the same gateway, with the headers the program sends.
Side curlFonex() {
    return {{"curl", "--silent", "--fail", "--http1.0", "--output", "/dev/null", "--header",
             "Connection: keep-alive", "--header",
             "Content-Type: application/x-www-form-urlencoded", "--header",
             "Accept: text/html, */*", "--user-agent", "Mozilla/3.0 (compatible; Indy Library)",
             "--data-binary", kBody, "http://" + g_gateway + "/cgi-bin/sms.pl?sms=send"},
            {}};
}

// textrel-send finds the run's root through SSL_CERT_FILE, set for this
// process and so for its children; curl is given the same file and folder.
Side curlFonexTls(const std::string& caFile, const std::string& caPath) {
    return {{"curl",
             "--silent",
             "--fail",
             "--http1.0",
             "--tlsv1.2",
             "--cacert",
             caFile,
             "--capath",
             caPath,
             "--output",
             "/dev/null",
             "--header",
             "Connection: keep-alive",
             "--header",
             "Content-Type: application/x-www-form-urlencoded",
             "--header",
             "Accept: text/html, */*",
             "--user-agent",
             "Mozilla/3.0 (compatible; Indy Library)",
             "--data-binary",
             kBody,
             "https://" + g_tlsGateway + "/cgi-bin/sms.pl?sms=send"},
            {}};
}

// The bare OpenSSL client posting the very bytes that textrel-send posted
// (taken from the TLS gateway after one send) and recording the message in a
// history of its own folder.
Side bareTlsSend(const Side& program, const textrel::test::TlsServer& server) {
    timeOnce(program);
    const std::vector<std::string> sent = server.requests();
    if (sent.empty()) {
        std::fprintf(stderr, "bench_cli: the TLS gateway got no request\n");
        std::exit(1);
    }
    const fs::path folder = g_folder / "bare-tls";
    fs::create_directories(folder);
    const std::string request = (g_folder / "tls-request").string();
    std::ofstream(request, std::ios::binary) << sent.back();
    Side bare{{BARE_TLS_SEND_PROGRAM, std::to_string(server.port()), request,
               (folder / "SmsLog.dat").string()},
              {}};
    timeOnce(bare);
    if (server.requests().back() != sent.back()) {
        std::fprintf(stderr, "bench_cli: the bare client sent other bytes\n");
        std::exit(1);
    }
    return bare;
}

// 10,000 cards as Android writes them (phoneExport), the mobile numbers
// 000000 to 009999.
void writePhoneExport(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << textrel::bench::phoneExport(0, 10000, [](int k) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", k);
        return std::string(number);
    });
    if (!out) {
        fail("cannot write the cards");
    }
}

// 100 subscribers with 50 messages of 120 characters each, with quotes and a
// line break, so that every CSV field of a message is quoted.
void writeFullHistory(const fs::path& path) {
    const std::string sentence = textrel::utf8ToCp1251(
        "Привет! Завтра в \"шесть\" встречаемся у метро,\r\nвозьми книгу и зонтик: "
        "обещали дождь. Позвони, если опоздаешь; жду ответа!!!!");
    std::vector<textrel::HistoryRecord> records(textrel::kHistoryRecordCount);
    for (std::size_t k = 0; k < records.size(); ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "%06zu", 100000 + k);
        records[k].open("0543", number);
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

// A message of five parts as send --split cuts it: the text and its parts.
struct Split {
    std::string text;
    std::vector<std::string> parts;
};

// Two messages of five parts each.
std::vector<Split> outboxMessages() {
    const char* sentences[] = {
        "Привет, завтра в шесть встречаемся у метро, возьми книгу и зонтик.",
        "Собрание жильцов в субботу в десять утра во дворе, приходите все, будет чай."};
    std::vector<Split> messages;
    for (const char* sentence : sentences) {
        const std::string once = sentence;
        std::string text = once;
        std::string longer = once + " " + once;
        // The longest text of whole sentences that five parts take.
        while (textrel::splitMessage(longer).fault.empty()) {
            text = longer;
            longer.append(" ").append(once);
        }
        std::vector<std::string> parts = textrel::splitMessage(text).parts;
        if (parts.size() != 5) {
            std::fprintf(stderr, "bench_cli: the message is not five parts\n");
            std::exit(1);
        }
        messages.push_back({std::move(text), std::move(parts)});
    }
    return messages;
}

// 1,000 parts through the outbox beside 1,000 single sends: each side in a
// folder of its own, its history and outbox removed before each run (the
// history takes 100 subscribers' messages). The gateway comes from a
// gateways.conf that both read, with FONEX's pause set to 0.
void compareOutboxRun(int pairs) {
    const fs::path config = g_folder / "config";
    fs::create_directories(config / "textrel");
    std::ofstream(config / "textrel" / "gateways.conf")
        << "fonex = " << g_gateway << "\nfonex.delay = 0\n";
    const std::vector<std::string> environment = {
        "XDG_CONFIG_HOME=" + config.string(),
        "XDG_CONFIG_DIRS=" + (g_folder / "no-system-config").string(),
        "TEXTREL_FONEX_HOST=", "TEXTREL_MEGACOM_HOST="};
    const fs::path outbox = g_folder / "outbox-run";
    const fs::path single = g_folder / "single-sends";
    fs::create_directories(outbox);
    fs::create_directories(single);
    const auto emptied = [](fs::path folder) {
        return [folder] {
            fs::remove(folder / "SmsLog.dat");
            fs::remove(folder / "outbox.log");
        };
    };
    Side run{{}, environment, emptied(outbox)};
    Side sends{{}, environment, emptied(single)};
    for (const Split& message : outboxMessages()) {
        Command send = {TEXTREL_SEND_PROGRAM, "--dir", outbox.string(), "send", "--split"};
        for (int k = 0; k < 100; ++k) {
            send.push_back("0543" + std::to_string(100000 + k));
            // The outbox sends each recipient's parts in turn, recipient by recipient.
            for (const std::string& part : message.parts) {
                Command one = {TEXTREL_SEND_PROGRAM,       "--dir", single.string(), "fonex",
                               std::to_string(100000 + k), part};
                if (sends.command.empty()) {
                    sends.command = std::move(one);
                } else {
                    sends.then.push_back(std::move(one));
                }
            }
        }
        send.insert(send.end(), {"-m", message.text});
        if (run.command.empty()) {
            run.command = std::move(send);
        } else {
            run.then.push_back(std::move(send));
        }
    }
    comparePairs("outbox_run_vs_fonex", run, sends, pairs, 1);
}

// gateway-sim on a free port, its port read from the file it writes.
void startGateway() {
    const fs::path portFile = g_folder / "port";
    g_simulator = start({GATEWAY_SIM_PROGRAM, "0", "--port-file", portFile.string()}, {});
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(portFile);
        std::string port;
        if (in >> port && !port.empty()) {
            g_gateway = "127.0.0.1:" + port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "bench_cli: gateway-sim did not start\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 51;
    int warmUps = 3;
    int outboxPairs = 21;
    constexpr const char* kUsage =
        "usage: bench_cli [--pairs N] [--warm-up N] [--outbox-pairs N]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::atoi(argv[++i]);
        } else if (arg == "--warm-up" && i + 1 < argc) {
            warmUps = std::atoi(argv[++i]);
        } else if (arg == "--outbox-pairs" && i + 1 < argc) {
            outboxPairs = std::atoi(argv[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (pairs < 1 || warmUps < 0 || outboxPairs < 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* base = std::getenv("TEXTREL_BENCH_DIR");
    std::string pattern = (fs::path(base && *base ? base : ".") / "cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot make a folder");
    }
    g_folder = pattern;
    fs::create_directories(g_folder / "full");
    writeFullHistory(g_folder / "full" / "SmsLog.dat");
    writePhoneExport(g_folder / "phone.vcf");
    startGateway();
    // The TLS gateway answers as gateway-sim does when a message is delivered.
    textrel::test::TestPki pki;
    pki.trust();
    g_rootFile = pki.trustedRootFile();
    g_noCerts = (pki.folder.path() / "no-certs").string();
    const fs::path systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    if (fs::exists(systemBundle)) {
        g_bundleFile = (g_folder / "bundle.pem").string();
        g_hashedFolder = (g_folder / "hashed").string();
        fs::copy_file(systemBundle, g_bundleFile);
        std::ofstream(g_bundleFile, std::ios::app) << textrel::test::certPem(pki.root.cert);
        textrel::test::writeHashedFolder(g_hashedFolder, {&pki.root.cert});
    }
    const textrel::test::Credential leaf = pki.loopbackLeaf();
    textrel::test::TlsServerSetup setup;
    setup.leaf = &leaf;
    setup.chain = {&pki.intermediate.cert};
    setup.answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nOK";
    textrel::test::TlsServer tlsGateway(std::move(setup));
    g_tlsGateway = "127.0.0.1:" + std::to_string(tlsGateway.port());

    const std::string full = (g_folder / "full").string();
    const std::string fullFile = (g_folder / "full" / "SmsLog.dat").string();
    const Side csv{{TEXTREL_SEND_PROGRAM, "--dir", full, "history", "--format", "csv"}, {}};
    comparePairs("send_vs_curl", textrelSendFonex(g_gateway, g_folder / "fonex"), curlFonex(),
                 pairs, warmUps);
    const Side tlsSend = textrelSendFonex("https://" + g_tlsGateway, g_folder / "fonex-tls");
    comparePairs("tls_send_vs_bare", tlsSend, bareTlsSend(tlsSend, tlsGateway), pairs, warmUps);
    comparePairs("tls_send_vs_curl", tlsSend, curlFonexTls(g_rootFile, g_noCerts), pairs, warmUps);
    if (!g_bundleFile.empty()) {
        Side store = textrelSendFonex("https://" + g_tlsGateway, g_folder / "fonex-tls-store");
        store.environment.push_back("SSL_CERT_FILE=" + g_bundleFile);
        store.environment.push_back("SSL_CERT_DIR=" + g_hashedFolder);
        comparePairs("tls_send_system_store", store, curlFonexTls(g_bundleFile, g_hashedFolder),
                     pairs, warmUps);
    }
    comparePairs("history_csv_vs_iconv", csv,
                 {{"iconv", "-f", "CP1251", "-t", "UTF-8", fullFile}, {}}, pairs, warmUps);
    comparePairs("history_csv_vs_cat", csv, {{"cat", fullFile}, {}}, pairs, warmUps);
    comparePairs("preview_vs_curl", {{TEXTREL_SEND_PROGRAM, "preview", kMessage}, {}}, curlFonex(),
                 pairs, warmUps);
    // Every import starts from an empty book.
    const fs::path book = g_folder / "import";
    fs::create_directories(book);
    const std::string phone = (g_folder / "phone.vcf").string();
    const Side import{{TEXTREL_SEND_PROGRAM, "--dir", book.string(), "contacts", "import", phone},
                      {},
                      [book] { fs::remove(book / "contacts.vcf"); }};
    comparePairs("contacts_import_vs_cat", import, {{"cat", phone}, {}}, pairs, warmUps);
    comparePairs("contacts_import_vs_iconv", import,
                 {{"iconv", "-f", "UTF-8", "-t", "UTF-16", phone}, {}}, pairs, warmUps);
    compareOutboxRun(outboxPairs);

    ::kill(g_simulator, SIGTERM);
    finish(g_simulator);
    fs::remove_all(g_folder);
    return 0;
}
