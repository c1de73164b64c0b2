#include "ui/program_icon.h"

#include <QApplication>
#include <QString>

// Outside every namespace: the macro declares the resources' initialiser
// where it stands.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace textrel::ui {

QIcon programIcon() {
    // Set once for the application at start-up; every window shares it.
    if (!QApplication::windowIcon().isNull()) {
        return QApplication::windowIcon();
    }
    // The theme's icon is read only when drawn.
    const QString id = QStringLiteral(TEXTREL_APP_ID);
    if (QIcon::hasThemeIcon(id)) {
        return QIcon::fromTheme(id);
    }
    // Pictures rather than the SVG: they need no image plugin. Qt decodes each
    // as it is added, so only the sizes a frame and a task bar draw.
    initResources();
    QIcon builtIn;
    for (const int size : {16, 32, 48, 64}) {
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/org.textrel.Textrel.png").arg(size),
                        QSize(size, size));
    }
    return builtIn;
}

}  // namespace textrel::ui
