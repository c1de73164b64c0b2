#pragma once

// Text from outside (a contact's name, a link, a file, a gateway's answer)
// in Qt's widgets, which take a text that looks like HTML for rich text: a
// name would render bold, load a local picture or become a link.

#include <QString>

class QMessageBox;

namespace textrel::ui {

// A tooltip that shows `text` as it is, line breaks and spaces kept. Qt shows
// a tooltip as rich text when its first line looks like HTML, and a tooltip
// has no format of its own; such a text is escaped into HTML that shows it,
// and any other is left as it is.
QString plainToolTip(const QString& text);

// Every text of the box shown as it is. The box's text format leaves its
// informative text's label taking markup; so once the texts are set, each
// label's format is set.
void showTextsPlain(QMessageBox& box);

}  // namespace textrel::ui
