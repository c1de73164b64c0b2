/*
 * Runs a program as a child process for the tests, feeds its standard input and gathers its
 * output, error output and exit status. A run goes through spawn(), which forks with three pipes,
 * and then collect(), which drives the pipes, closes them and reaps the child. runProgram() does
 * both on the calling thread, while StartedProgram moves collect() to another thread, so that the
 * test can meanwhile signal the child or look at its descriptors through /proc. The textrel-send
 * helpers first fill in a default locale and configuration folders.
 */
#include "tests/cli/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace textrel::test {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Entries have the form NAME=value, so the "=" makes a name match whole: "LANG=" does not cover
// LANGUAGE. "LC_" has none and so drops the entire family, LC_ALL and LC_TIME alike.
bool leftOut(std::string_view entry) {
    for (const std::string_view name :
         {"TEXTREL_FONEX_HOST=", "TEXTREL_MEGACOM_HOST=", "XDG_CONFIG_HOME=", "XDG_CONFIG_DIRS=",
          "LANG=", "LANGUAGE=", "LC_"}) {
        if (entry.starts_with(name)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> environmentFor(const ProgramCall& call) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!leftOut(*e)) {
            entries.emplace_back(*e);
        }
    }
    for (const auto& [name, value] : call.environment) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the strings themselves, so `texts` must stay alive and unchanged while
// they are used. The closing null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// A child started with its three pipes, the test's ends.
struct Spawned {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

Spawned spawn(const std::filesystem::path& program, const ProgramCall& call) {
    // Everything the child needs is made before the fork: the test runs
    // threads, so the child may only call async-signal-safe functions.
    std::vector<std::string> arguments{program.string()};
    arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
    std::vector<std::string> environment = environmentFor(call);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const std::string directory = call.directory.string();
    const std::vector<int> ignored = call.ignoredSignals;

    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the started programs; a stray copy of the input's
    // write end would keep a child from ever seeing end of input. The copies dup2 makes do not
    // carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        // A failed setup ends the child with status 126 and a failed execve with 127. It leaves by
        // _exit, so the test's exit handlers and buffered output do not run a second time.
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
            (!directory.empty() && ::chdir(directory.c_str()) != 0)) {
            ::_exit(126);
        }
        // The signals as a terminal leaves them, whatever the test's runner
        // ignores or blocks (a job started in the background ignores SIGINT),
        // but for those the call ignores.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            ::signal(signal, SIG_DFL);
        }
        // An ignored signal stays ignored across execve, which is how this choice reaches the
        // program.
        for (const int signal : ignored) {
            ::signal(signal, SIG_IGN);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // A child that stops reading its input must not block the test, nor end it
    // with SIGPIPE.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    // The caller now owns the three descriptors and the unreaped child; collect() takes care of
    // both.
    return {child, in[1], out[0], err[0]};
}

ProgramRun collect(const Spawned& child, const std::string& input) {
    ProgramRun run;
    std::size_t written = 0;
    int inFd = child.in;
    // With nothing to write, closing at once gives the child end of input straight away.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    int outFd = child.out;
    int errFd = child.err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop ends when both outputs are closed, not when the child exits, so a descendant that
    // keeps one open holds it up until the deadline.
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // After 60 seconds the child is killed; what it wrote so far is kept, and the status
        // becomes 128 + 9 = 137 unless it had already ended.
        if (left.count() <= 0) {
            ::kill(child.pid, SIGKILL);
            break;
        }
        // poll skips a negative descriptor and gives it zero revents, so closed streams can stay
        // in the array.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? outFd : errFd;
            // Any event leads to a read, a hang-up included: read then gives the remaining bytes,
            // or 0 at the end.
            if (fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // A full pipe (EAGAIN) is tried again later; another error, such as EPIPE when the
            // child closed its input, gives up on the rest. Closing after the last byte gives the
            // child end of input.
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    for (const int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    // An exit code is passed on as it is and a signal is added to 128, as shells do: SIGTERM, 15,
    // gives 143.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// textrel-send's own variables, as runTextrelSend() sets them.
ProgramCall textrelSendCall(ProgramCall call) {
    // Defaults are added only for names the call leaves out, so a test can still choose its own.
    const auto isSet = [&call](std::string_view name) {
        for (const auto& entry : call.environment) {
            if (entry.first == name) {
                return true;
            }
        }
        return false;
    };
    if (!isSet("LC_ALL")) {
        call.environment.emplace_back("LC_ALL", "C");
    }
    // No gateways.conf of the machine's or the user's reaches a test.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        if (!isSet(name)) {
            call.environment.emplace_back(name, "/nonexistent");
        }
    }
    return call;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& program, const ProgramCall& call) {
    return collect(spawn(program, call), call.input);
}

StartedProgram::StartedProgram(const std::filesystem::path& program, const ProgramCall& call) {
    const Spawned child = spawn(program, call);
    m_pid = child.pid;
    // The input is copied because the call may be gone before the thread finishes. Reading in the
    // background also keeps the child from blocking on a full output pipe.
    m_run = std::async(std::launch::async,
                       [child, input = call.input] { return collect(child, input); });
}

StartedProgram::~StartedProgram() {
    // The future is still valid only if wait() was not called; the child is then killed so that
    // collect() can end and reap it.
    if (m_run.valid()) {
        ::kill(m_pid, SIGKILL);
        m_run.wait();
    }
}

ProgramRun StartedProgram::wait() {
    // get() empties the future, so this can be called once; it also rethrows what collect() threw.
    return m_run.get();
}

bool StartedProgram::signal(int number) const {
    if (!m_run.valid() || ::kill(m_pid, number) != 0) {
        return false;
    }
    // Until the child has taken it: two of one kind pending at once would be one.
    const std::string status = "/proc/" + std::to_string(m_pid) + "/status";
    // The masks in /proc hold signal n at bit n - 1: SIGTERM, 15, is 0x4000.
    const unsigned long long bit = 1ULL << (number - 1);
    for (int tries = 0; tries < 5000; ++tries) {
        std::ifstream in(status);
        std::string line;
        bool pending = false;
        while (std::getline(in, line)) {
            // One line is for the thread and one for the whole process, where kill() puts its
            // signal. Both labels are seven characters long.
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
            }
        }
        // A file that cannot be opened or read to its end leaves eof unset; the process is then
        // taken as gone, with nothing left to wait for.
        if (!in.eof() || !pending) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool StartedProgram::hasOpen(const std::filesystem::path& file) const {
    // The links in /proc show resolved paths, so the wanted one is resolved too; the file need not
    // exist yet.
    const std::string wanted = std::filesystem::weakly_canonical(file).string();
    return hasDescriptor([&wanted](const std::string& link) { return link == wanted; });
}

bool StartedProgram::hasSocket() const {
    return hasDescriptor([](const std::string& link) { return link.starts_with("socket:"); });
}

// Looks again every millisecond until a descriptor matches, so a false answer takes at least five
// seconds. An unreadable folder or a descriptor closed meanwhile counts as no match for that
// round.
bool StartedProgram::hasDescriptor(const std::function<bool(const std::string&)>& leadsTo) const {
    const std::filesystem::path folder = "/proc/" + std::to_string(m_pid) + "/fd";
    for (int tries = 0; tries < 5000; ++tries) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::error_code unread;
            if (leadsTo(std::filesystem::read_symlink(entry.path(), unread).string())) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

ProgramRun runTextrelSend(ProgramCall call) {
    return runTextrelSend(std::move(call), TEXTREL_SEND_PROGRAM);
}

ProgramRun runTextrelSend(ProgramCall call, const std::filesystem::path& program) {
    return runProgram(program, textrelSendCall(std::move(call)));
}

StartedProgram startTextrelSend(ProgramCall call) {
    return StartedProgram(TEXTREL_SEND_PROGRAM, textrelSendCall(std::move(call)));
}

}  // namespace textrel::test
