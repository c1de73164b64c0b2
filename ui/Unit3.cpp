/*
 * Builds a small fixed-layout dialog around a notice in an editable text box, and answers typing
 * there with a message. The constructor creates and places the widgets, then installs the dialog
 * as event filter on Memo1. From then on a key press meant for Memo1 reaches eventFilter first,
 * editsText decides whether it would change the text, and Memo1KeyPress shows the message. The key
 * is not swallowed, so the typed change still lands in the box; nothing here saves it.
 */
#include "ui/Unit3.h"

#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/group_box.h"
#include "ui/message_box.h"
#include "ui/screen_placement.h"
#include "ui/widgets.h"

namespace {

// Shown through tr().
const char* const kNotice = QT_TRANSLATE_NOOP("TForm3",
                                              "Программа Textrel распространяется\n"
                                              "свободно и бесплатно: её можно копировать\n"
                                              "и передавать другим без изменений.\n"
                                              "\n"
                                              "Программа предоставляется «как есть»,\n"
                                              "без каких-либо гарантий. Вы пользуетесь\n"
                                              "ею на свой страх и риск; автор не отвечает\n"
                                              "за ущерб от её использования.\n"
                                              "\n"
                                              "Сообщения доставляют сами операторы.\n"
                                              "\n"
                                              "                   С уважением, Quillowind");

// Keys that type into the text or edit it; arrows, function keys and
// shortcuts only move or command.
bool editsText(const QKeyEvent& key) {
    // These keys are matched by code, before the modifiers are looked at, because their text is
    // empty or a control character and the printable test at the end would miss them.
    // Ctrl+Backspace therefore counts as an edit too.
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        default:
            break;
    }
    // Shift is not in the mask, so Shift+A goes on to the text test and counts, while Ctrl+C stops
    // here.
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        return false;
    }
    // Arrows and function keys carry no text, and at(0) needs a non-empty string, hence the order
    // of the two tests. Tab carries a control character, which isPrint() refuses.
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    // Registers the compiled-in resources, which a linker may drop when they sit in a static
    // library. It has to run before the pixmap is loaded from the ":/" path below.
    Q_INIT_RESOURCE(resources);

    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(TForm3::tr("О Программе"));
    setFont(textrel::ui::windowFont());
    move(519, 345);
    textrel::ui::keepOnScreen(*this);

    GroupBox1 = new textrel::ui::GroupBox(TForm3::tr("О нем родимом, Об Авторе"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // The dialog's size follows from this rectangle: 8 + 321 + 8 = 337 wide and 8 + 289 + 8 = 305
    // high.
    GroupBox1->setGeometry(8, 8, 321, 289);
    // 354 x 347 is the size with the frame: the inside holds the group box and
    // the margin it keeps, and the window manager's frame adds the rest.
    resize(GroupBox1->geometry().right() + 1 + GroupBox1->x(),
           GroupBox1->geometry().bottom() + 1 + GroupBox1->y());

    Label1 = textrel::ui::makeLabel(GroupBox1, "Label1", TForm3::tr("Автор: Quillowind"),
                                    QPoint(16, 24));

    // Looks like a link but is plain text: clicking it does nothing.
    Label2 = textrel::ui::makeLabel(GroupBox1, "Label2",
                                    QStringLiteral("E-Mail: quill@example.org"), QPoint(16, 48));
    QFont linkFont = Label2->font();
    linkFont.setUnderline(true);
    Label2->setFont(linkFont);
    QPalette linkPalette = Label2->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label2->setPalette(linkPalette);
    Label2->setTextFormat(Qt::PlainText);
    // No layout manages the label, so its size is taken again after the font and format are set.
    Label2->adjustSize();

    Image1 = new QLabel(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(192, 16, 105, 81);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(QStringLiteral(":/resources/about.jpg")));

    Button1 =
        textrel::ui::makeButton(GroupBox1, "Button1", TForm3::tr("Закрыть"), QRect(48, 80, 75, 25));

    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 120, 297, 153);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // In an editable box Tab would otherwise insert a tab character, and the keyboard could not
    // leave the notice for the button.
    Memo1->setTabChangesFocus(true);
    // The lookup works only while the context given to QT_TRANSLATE_NOOP matches this class's
    // name.
    Memo1->setPlainText(tr(kNotice));
    Memo1->setAccessibleName(TForm3::tr("Уведомление о программе"));
    Memo1->installEventFilter(this);

    setTabOrder(Memo1, Button1);
    Memo1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Button1Click() {
    close();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, since only a key event may be treated as a QKeyEvent.
    if (watched == Memo1 && event->type() == QEvent::KeyPress &&
        editsText(*static_cast<QKeyEvent*>(event))) {
        Memo1KeyPress();
    }
    // The key goes on to the notice once the box is closed.
    return QDialog::eventFilter(watched, event);
}

void TForm3::Memo1KeyPress() {
    textrel::ui::showMessage(this, TForm3::tr("Не пиши сюда!!!!"));
}
