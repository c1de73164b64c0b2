#pragma once

class QCoreApplication;

namespace textrel::ui {

// Installs the window's texts (textrel_<language>.qm) and Qt's own (edit
// menus, dialog buttons: qtbase_<language>.qm) in the language gettext took
// for the core's texts (textrel::translatedLanguage()), so that a box never
// mixes two: Russian, the source, when it took none, with the Russian plural
// forms that a source text cannot hold; English with Qt's own texts as they
// are. A language Qt has no texts for keeps Qt's Russian ones. Called again,
// after the language changed, it replaces what it installed. False when a
// catalogue is missing; its texts then stay as they are in the sources.
bool installTranslations(QCoreApplication& app);

}  // namespace textrel::ui
