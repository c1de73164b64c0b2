#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

namespace textrel::ui {

QFont windowFont(const QStringList& families) {
    QFont font(families, 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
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
    const int natural = label->fontMetrics().horizontalAdvance(text);
    if (natural > room) {
        QFont narrower = label->font();
        narrower.setStretch(std::max<int>(QFont::ExtraCondensed, room * 100 / natural));
        label->setFont(narrower);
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
