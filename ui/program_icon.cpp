#include "ui/program_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QString>
#include <memory>
#include <optional>

// Outside every namespace: the macro declares the resources' initialiser
// where it stands.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace textrel::ui {

namespace {

// The theme's icon if the package installed one, else the pictures built
// into the program, so that it shows from the build tree too.
QIcon findIcon() {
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

// Looks the icon up and decodes its pictures when first asked for one: a
// window's icon is asked for when the window manager is to be told it, at
// the first map, and never offscreen.
class ProgramIconEngine final : public QIconEngine {
public:
    ProgramIconEngine() : m_icon(std::make_shared<std::optional<QIcon>>()) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Never null: the built-in pictures are always there.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("TextrelProgramIcon"); }
    // Copies share the one lookup.
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

private:
    const QIcon& icon() {
        if (!m_icon->has_value()) {
            *m_icon = findIcon();
        }
        return **m_icon;
    }

    std::shared_ptr<std::optional<QIcon>> m_icon;
};

}  // namespace

QIcon programIcon() {
    // Set once for the application at start-up; every window shares it.
    if (!QApplication::windowIcon().isNull()) {
        return QApplication::windowIcon();
    }
    return QIcon(new ProgramIconEngine);
}

}  // namespace textrel::ui
