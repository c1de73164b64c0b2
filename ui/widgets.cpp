#include "ui/widgets.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace textrel::ui {

QFont windowFont(const QStringList& families) {
    QFont font(families, 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont narrowWindowFont() {
    // One family: with a second, Qt works out the fallback fonts for each
    // engine as it is made, at start-up. Where the narrow one is missing, the
    // style hint finds a sans-serif.
    return windowFont({QStringLiteral("DejaVu Sans Condensed")});
}

QFont narrowedFont(const QFont& font, const QString& text, int room) {
    // The main window's font when the size is its own, so that its engine
    // serves the dialogs too.
    QFont narrow = font;
    narrow.setFamilies(narrowWindowFont().families());
    if (QFontMetrics(narrow).horizontalAdvance(text) <= room) {
        return narrow;
    }
    // Stretches count from the normal width; the narrow face is about 87.
    narrow.setStretch(QFont::Condensed);
    if (QFontMetrics(narrow).horizontalAdvance(text) <= room) {
        return narrow;
    }
    narrow.setStretch(QFont::ExtraCondensed);
    return narrow;
}

namespace {

QFrame* makeFrame(QWidget* parent, const char* name, QRect geometry, int style) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(style);
    frame->setGeometry(geometry);
    return frame;
}

}  // namespace

QFrame* makeBevel(QWidget* parent, const char* name, QRect geometry) {
    return makeFrame(parent, name, geometry, QFrame::Box | QFrame::Sunken);
}

QFrame* makePanel(QWidget* parent, const char* name, QRect geometry) {
    return makeFrame(parent, name, geometry, QFrame::Panel | QFrame::Raised);
}

QLabel* makeStatusPanel(QStatusBar* bar, const char* name, const QString& text, int width,
                        bool last) {
    auto* panel = new QLabel(text, bar);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (last) {
        panel->setMinimumWidth(width);
    } else {
        panel->setFixedWidth(width);
    }
    bar->addWidget(panel, last ? 1 : 0);
    return panel;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint position,
                  int room) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(position);
    if (label->fontMetrics().horizontalAdvance(text) > room) {
        label->setFont(narrowedFont(label->font(), text, room));
    }
    label->adjustSize();
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, QRect geometry,
                    const QString& accessibleName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace textrel::ui
