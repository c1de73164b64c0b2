#pragma once

#include <QIcon>

namespace textrel::ui {

// The program's icon: the application's once start-up has set it, else the
// one the package installs in the icon theme, else the same pictures built
// into the program, so that it shows from the build tree too. Which of them,
// and their pictures, are looked up when the icon is first drawn or asked
// for its sizes, not at start-up.
QIcon programIcon();

}  // namespace textrel::ui
