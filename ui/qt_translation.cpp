#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/system/translations.h"

namespace textrel::ui {
namespace {

// The translators this file installed, told from any other by their name.
const QString kName = QStringLiteral("textrel-translation");

bool install(QCoreApplication& app, const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    translator->setObjectName(kName);
    if (!translator->load(file, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace

bool installTranslations(QCoreApplication& app) {
    // Deleting a translator uninstalls it.
    for (QTranslator* translator : app.findChildren<QTranslator*>(kName)) {
        delete translator;
    }
    const std::string chosen = translatedLanguage();
    const QString language = chosen.empty() ? QStringLiteral("ru") : QString::fromStdString(chosen);
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = install(app, QStringLiteral("textrel_") + language,
                          QString::fromStdString(windowCatalogueFolder().string()));
    if (language != QStringLiteral("en") &&
        !install(app, QStringLiteral("qtbase_") + language, qtFolder)) {
        loaded = install(app, QStringLiteral("qtbase_ru"), qtFolder) && loaded;
    }
    return loaded;
}

}  // namespace textrel::ui
