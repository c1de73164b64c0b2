#pragma once

// The program's own options. They are looked for before Qt starts, so that
// --help and --version work without a graphical session; Qt's options
// (-platform, -display, ...) are left to QApplication.

#include <string>
#include <string_view>

namespace textrel::app {

enum class StartAction { Run, PrintHelp, PrintVersion };

// The first of --help and --version among the arguments decides; anything
// else is left for Qt to take, and what Qt leaves is unknown.
StartAction actionBeforeQt(int argc, const char* const* argv);

// "Textrel 1.3"
std::string versionText();

// The options, where the gateway addresses come from and where the files go;
// `folder` is the current directory, where the files go.
std::string usageText(std::string_view program, std::string_view folder);

}  // namespace textrel::app
