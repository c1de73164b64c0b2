#include "ui/ProgramIcon.h"

#include <QString>

// Outside every namespace: the macro declares the resources' initialiser
// where it stands.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace textrel::ui {

QIcon programIcon() {
    initResources();
    // Pictures rather than the SVG: they need no image plugin.
    QIcon builtIn;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/org.textrel.Textrel.png").arg(size),
                        QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral(TEXTREL_APP_ID), builtIn);
}

}  // namespace textrel::ui
