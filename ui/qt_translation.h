#pragma once

class QCoreApplication;

namespace textrel::ui {

// Installs Qt's own Russian texts (edit menus, dialog buttons), since the
// interface is Russian whatever the locale. False when qtbase_ru.qm is missing;
// the program then runs with Qt's English texts.
bool installQtTranslation(QCoreApplication& app);

}  // namespace textrel::ui
