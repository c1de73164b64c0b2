/*
 * Loads Qt's Russian catalogue and installs it, leaving nothing behind on failure.
 */
#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace textrel::ui {

bool installQtTranslation(QCoreApplication& app) {
    // Installing does not take ownership, so the application, as parent, keeps the translator
    // alive after this returns.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace textrel::ui
