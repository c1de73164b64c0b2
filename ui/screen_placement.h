#pragma once

class QWidget;

namespace textrel::ui {

// At the window's first show, when its frame is known, moves it just enough
// to lie wholly on its screen's available area; a window that fits stays at
// its fixed position. At a large scale factor or on a small screen the fixed
// positions would otherwise leave part of a window, or its title bar, off
// the screen. A window larger than the area keeps its top left corner on it.
void keepOnScreen(QWidget& window);

}  // namespace textrel::ui
