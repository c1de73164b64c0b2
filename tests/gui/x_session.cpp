/*
 * Starts a private X server and window manager as child processes, then injects input over a
 * connection of its own. The constructor runs startServer() first, because startManager() needs
 * the display number it learns. A step that fails leaves its reason in m_why, which running()
 * tests, and the constructor then stops what was spawned. movePointer(), pressButton() and
 * typeKey() use the connection that startManager() stores last, so they may be called only while
 * running() is true.
 */
#include "tests/gui/x_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartWait = std::chrono::seconds(20);

// Spawns `argv` with DISPLAY set when `display` is not empty, its output
// dropped, and `keep` (if not -1) as its descriptor 3.
pid_t spawn(const std::vector<const char*>& argv, const std::string& display, int keep) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // An inherited DISPLAY is dropped even when no new one is set, so the child never sees the
        // desktop's display or two entries.
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0) {
            environment.emplace_back(*variable);
        }
    }
    if (!display.empty()) {
        environment.push_back("DISPLAY=" + display);
    }
    // Taken only once `environment` is complete: a growing vector may move its strings and leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const char* arg : argv) {
        args.push_back(const_cast<char*>(arg));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (keep >= 0) {
        // The duplicate does not inherit close-on-exec, so the child keeps descriptor 3 while the
        // O_CLOEXEC original closes at exec.
        posix_spawn_file_actions_adddup2(&actions, keep, 3);
    }
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

// The wait reaps the child, so no zombie stays. Zero means "no process": kill() with pid 0 would
// signal our own process group.
void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
}

// A true result has also reaped the child, so the caller must zero its pid: the system may give
// that number to another process.
bool exited(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

}  // namespace

XSession::XSession() {
    if (startServer()) {
        startManager();
    }
    if (!running()) {
        stop(m_manager);
        stop(m_server);
    }
}

XSession::~XSession() {
    if (m_input != nullptr) {
        ::XCloseDisplay(static_cast<Display*>(m_input));
    }
    stop(m_manager);
    stop(m_server);
}

bool XSession::startServer() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        m_why = "no pipe for Xvfb";
        return false;
    }
    // -displayfd picks a free display and writes its number there.
    m_server =
        spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
              pipe[1]);
    ::close(pipe[1]);
    std::string number;
    const auto deadline = Clock::now() + kStartWait;
    while (m_server > 0 && Clock::now() < deadline) {
        pollfd ready{pipe[0], POLLIN, 0};
        // Short waits let the loop notice a dead server and the deadline.
        if (::poll(&ready, 1, 100) <= 0) {
            if (exited(m_server)) {
                m_server = 0;
            }
            continue;
        }
        char bytes[16];
        const ssize_t got = ::read(pipe[0], bytes, sizeof bytes);
        // Our write end is closed by now, so zero means the server's copy is closed too.
        if (got <= 0) {
            break;
        }
        number.append(bytes, static_cast<std::size_t>(got));
        // The number may come in pieces: "9" and then "9\n" make ":99".
        if (number.find('\n') != std::string::npos) {
            break;
        }
    }
    ::close(pipe[0]);
    if (m_server == 0 || number.empty() || number.back() != '\n') {
        m_why = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    number.pop_back();
    m_display = ":" + number;
    return true;
}

bool XSession::startManager() {
    Display* display = ::XOpenDisplay(m_display.c_str());
    if (display == nullptr) {
        m_why = "cannot open the display of Xvfb";
        return false;
    }
    m_manager = spawn({"openbox"}, m_display, -1);
    // The manager runs once it owns the screen's selection.
    const Atom selection = ::XInternAtom(display, "WM_S0", False);
    const auto deadline = Clock::now() + kStartWait;
    bool managed = false;
    while (m_manager > 0 && Clock::now() < deadline) {
        if (::XGetSelectionOwner(display, selection) != None) {
            managed = true;
            break;
        }
        if (exited(m_manager)) {
            m_manager = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Openbox may still be running here after a timeout; the constructor stops it.
    if (!managed) {
        ::XCloseDisplay(display);
        m_why = "openbox did not start (is the openbox package installed?)";
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!::XTestQueryExtension(display, &event, &error, &major, &minor)) {
        ::XCloseDisplay(display);
        m_why = "the X server has no XTest";
        return false;
    }
    // Stored last, so the failing paths above close the connection themselves and the destructor
    // finds null.
    m_input = display;
    return true;
}

// XSync waits until the server has handled the motion, so the pointer has moved on return.
void XSession::movePointer(int x, int y) {
    auto* display = static_cast<Display*>(m_input);
    ::XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    ::XSync(display, False);
}

void XSession::pressButton(bool down) {
    auto* display = static_cast<Display*>(m_input);
    ::XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    ::XSync(display, False);
}

// No modifier is pressed: "A" finds the key it shares with "a" and types it without Shift.
void XSession::typeKey(const char* name) {
    auto* display = static_cast<Display*>(m_input);
    const KeyCode code = ::XKeysymToKeycode(display, ::XStringToKeysym(name));
    ::XTestFakeKeyEvent(display, code, True, CurrentTime);
    ::XTestFakeKeyEvent(display, code, False, CurrentTime);
    ::XSync(display, False);
}
