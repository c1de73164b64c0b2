#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <limits>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWidget;

// The builders the windows make their controls with: each sets the object
// name the tests and screen readers find a control by, and its place.
namespace textrel::ui {

// The 8-point sans-serif the windows are set in; the families are tried in order.
QFont windowFont(const QStringList& families = {QStringLiteral("Sans Serif")});

// The same in a narrow sans-serif, which the main window's captions were laid
// out for.
QFont narrowWindowFont();

// The font for a text wider than its room: the narrow sans-serif at the same
// size, or failing that the narrower of its two stretches that fits (the
// narrowest when neither does). Narrowed texts so share a few fonts, and a
// font engine is made once for each.
QFont narrowedFont(const QFont& font, const QString& text, int room);

// A sunken frame drawn around controls; create it before them so it stays beneath.
QFrame* makeBevel(QWidget* parent, const char* name, QRect geometry);

// A raised panel holding a page's controls.
QFrame* makePanel(QWidget* parent, const char* name, QRect geometry);

// A sunken status-bar panel of a fixed width; the last one reaches to the
// bar's right edge, as status bars do.
QLabel* makeStatusPanel(QStatusBar* bar, const char* name, const QString& text, int width,
                        bool last);

// A label sized to its text. The positions were laid out for a narrower font
// than ours: a caption wider than room is drawn in narrowedFont() to end
// within it; one that fits keeps the window's font.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint position,
                  int room = std::numeric_limits<int>::max());

// A one-line edit. Captions beside the edits are not tied to them, so a screen
// reader is given each edit's name.
QLineEdit* makeEdit(QWidget* parent, const char* name, QRect geometry,
                    const QString& accessibleName);

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry);

}  // namespace textrel::ui
