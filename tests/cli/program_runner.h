#pragma once

#include <filesystem>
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
};

// Runs the program to its end (killed after 60 s) and collects its output.
// Safe to call from several threads at once.
ProgramRun runProgram(const std::filesystem::path& program, const ProgramCall& call);

// textrel-send of this build, with LC_ALL=C and XDG config folders that do
// not exist unless the call sets them.
ProgramRun runTextrelSend(ProgramCall call);
// The same for another build of it.
ProgramRun runTextrelSend(ProgramCall call, const std::filesystem::path& program);

}  // namespace textrel::test
