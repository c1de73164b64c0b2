#pragma once

// The program's own options. They are looked for before Qt starts, so that
// --help and --version work without a graphical session; Qt's options
// (-platform, -display, ...) are left to QApplication.

#include <functional>
#include <string>
#include <string_view>

namespace textrel::app {

enum class StartAction { Run, PrintHelp, PrintVersion, RefuseArgument };

// The first of --help and --version among the arguments decides. Otherwise
// an argument that is neither ours nor one of Qt's options (with its value)
// is refused, with or without a display; Qt's options are left to Qt.
StartAction actionBeforeQt(int argc, const char* const* argv);

// The first argument that actionBeforeQt() refuses, or nullptr.
const char* refusedArgument(int argc, const char* const* argv);

// Whether a display is named at all: QT_QPA_PLATFORM, WAYLAND_DISPLAY or
// DISPLAY set, or Qt's -platform option given. Without one Qt would abort.
bool displayNamed(int argc, const char* const* argv,
                  const std::function<const char*(const char*)>& environment);

// The one line printed when there is no graphical session to start in; when
// a Wayland session is named but Qt has no platform plugin for it, the line
// says which package brings it.
std::string noDisplayText(std::string_view program, bool waylandPluginMissing = false);

// Whether Qt's fatal start-up text, which lists the platform plugins it
// found, lacks the Wayland one while WAYLAND_DISPLAY names a session.
bool waylandPluginMissing(std::string_view fatalText, const char* waylandDisplay);

// "Textrel 1.3"
std::string versionText();

// The options, where the gateway addresses come from and where the files go;
// `folder` is the current directory, where the files go.
std::string usageText(std::string_view program, std::string_view folder);

}  // namespace textrel::app
