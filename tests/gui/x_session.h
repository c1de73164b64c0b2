#pragma once

// A real X server for the tests that need one: Xvfb on a free display with
// openbox managing its windows, as a desktop has them. Started before Qt, so
// that QApplication can open it; without Xvfb or openbox it says why, and the
// tests that need it skip.

#include <sys/types.h>

#include <string>

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool running() const { return m_why.empty(); }
    // Why there is no session; empty while there is one.
    const std::string& why() const { return m_why; }
    // ":N"
    const std::string& display() const { return m_display; }

    // Input made by the X server itself (XTest), as a mouse and a keyboard
    // make it: it goes where the server sends it, through any grab.
    void movePointer(int x, int y);
    void pressButton(bool down);
    // A key by its X name ("1", "a", "Down"), pressed and released.
    void typeKey(const char* name);

private:
    bool startServer();
    bool startManager();

    void* m_input = nullptr;  // the Display of our own connection
    pid_t m_server = 0;
    pid_t m_manager = 0;
    std::string m_display;
    std::string m_why;
};
