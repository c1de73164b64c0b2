#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace textrel::test {

// How one run of a program ended.
struct ProgramRun {
    int status = -1;  // the exit status, or 128 plus the signal's number
    std::string out;
    std::string err;
};

struct ProgramCall {
    std::vector<std::string> arguments;
    std::string input;                // written to its standard input, then closed
    std::filesystem::path directory;  // its current directory; empty keeps the test's
    // Set in its environment, over the test's own; the gateway host, XDG
    // config and locale variables of the test's environment are left out.
    std::vector<std::pair<std::string, std::string>> environment;
    // Ignored in the child, as nohup ignores SIGHUP; the others of SIGINT,
    // SIGTERM, SIGHUP and SIGPIPE are left at their defaults, unblocked.
    std::vector<int> ignoredSignals;
};

// Runs the program to its end (killed after 60 s) and collects its output.
// Safe to call from several threads at once.
ProgramRun runProgram(const std::filesystem::path& program, const ProgramCall& call);

// textrel-send of this build, with LC_ALL=C and XDG config folders that do
// not exist unless the call sets them.
ProgramRun runTextrelSend(ProgramCall call);
// The same for another build of it.
ProgramRun runTextrelSend(ProgramCall call, const std::filesystem::path& program);

// A program left running while the test acts on it; its output is collected
// meanwhile. Killed (SIGKILL) if not waited for.
class StartedProgram {
public:
    StartedProgram(const std::filesystem::path& program, const ProgramCall& call);
    ~StartedProgram();
    StartedProgram(StartedProgram&&) = default;
    StartedProgram& operator=(StartedProgram&&) = delete;

    // Sends the signal and waits until the program has taken it (no longer
    // pending), so that a second one is not merged into it; false when it
    // could not be sent or stayed pending.
    bool signal(int number) const;
    // Waits until the program has the file open (by /proc, at most about
    // 5 s), such as a lock it is waiting for.
    bool hasOpen(const std::filesystem::path& file) const;
    // The same for any socket, such as one it is connecting.
    bool hasSocket() const;
    // Waits for its end (killed after 60 s, as runProgram does).
    ProgramRun wait();

private:
    bool hasDescriptor(const std::function<bool(const std::string&)>& leadsTo) const;

    pid_t m_pid = -1;
    std::future<ProgramRun> m_run;
};

// textrel-send as runTextrelSend() runs it, left running.
StartedProgram startTextrelSend(ProgramCall call);

}  // namespace textrel::test
