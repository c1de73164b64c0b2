#pragma once

#include <QIcon>

namespace textrel::ui {

// The program's icon: the application's once start-up has set it, else the
// one the package installs in the icon theme, else the same pictures built
// into the program, so that it shows from the build tree too.
QIcon programIcon();

}  // namespace textrel::ui
