#include "ui/Unit2.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <exception>
#include <utility>

#include "core/settings/proxy_settings.h"
#include "core/text/shown_text.h"
#include "ui/group_box.h"
#include "ui/message_box.h"
#include "ui/qt_text.h"
#include "ui/screen_placement.h"
#include "ui/widgets.h"

namespace {

// The port edit is 33 pixels wide: five digits fit only with the text's own
// margins taken in and, in a font as wide as ours, the digits drawn narrower.
void fitDigits(QLineEdit* edit, const QString& widest) {
    constexpr int kQtTextMargin = 2;  // QLineEdit keeps it on either side of the text
    constexpr int kCursorWidth = 1;
    edit->setTextMargins(-kQtTextMargin, 0, -kQtTextMargin, 0);
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const int room = edit->width() - 2 * frame - kCursorWidth;
    if (edit->fontMetrics().horizontalAdvance(widest) > room) {
        edit->setFont(textrel::ui::narrowedFont(edit->font(), widest, room));
    }
}

}  // namespace

TForm2::TForm2(QWidget* parent, std::filesystem::path proxyFile, textrel::SecretStore* keyring)
    : QDialog(parent), m_proxyFile(std::move(proxyFile)), m_keyring(keyring) {
    using namespace textrel::ui;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(TForm2::tr("Параметры PROXY"));
    setFont(textrel::ui::windowFont());
    move(552, 429);
    textrel::ui::keepOnScreen(*this);

    GroupBox1 = new textrel::ui::GroupBox(QStringLiteral("PROXY"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 193, 201);
    // 223 x 254 is the size with the frame: the inside holds the group box and
    // the margin it keeps, and the window manager's frame adds the rest.
    resize(GroupBox1->geometry().right() + 1 + GroupBox1->x(),
           GroupBox1->geometry().bottom() + 1 + GroupBox1->y());

    // Created first so that it stays beneath the controls it frames.
    Bevel1 = makeBevel(GroupBox1, "Bevel1", QRect(8, 16, 177, 177));

    Label1 = makeLabel(GroupBox1, "Label1", QStringLiteral("SERVER IP:"), QPoint(24, 32), 120);
    Label2 = makeLabel(GroupBox1, "Label2", QStringLiteral("Port"), QPoint(152, 32), 33);
    Label3 = makeLabel(GroupBox1, "Label3", QStringLiteral("Username:"), QPoint(16, 85), 54);
    Label4 = makeLabel(GroupBox1, "Label4", QStringLiteral("PassWord:"), QPoint(16, 117), 54);

    Edit1 =
        makeEdit(GroupBox1, "Edit1", QRect(16, 48, 121, 21), TForm2::tr("Адрес сервера прокси"));
    Edit2 = makeEdit(GroupBox1, "Edit2", QRect(144, 48, 33, 21), TForm2::tr("Порт прокси"));
    Edit3 =
        makeEdit(GroupBox1, "Edit3", QRect(72, 80, 105, 21), TForm2::tr("Имя пользователя прокси"));
    Edit4 = makeEdit(GroupBox1, "Edit4", QRect(72, 112, 105, 21), TForm2::tr("Пароль прокси"));
    Edit4->setEchoMode(QLineEdit::Password);

    Button1 = makeButton(GroupBox1, "Button1", TForm2::tr("Да"), QRect(16, 152, 75, 25));
    Button2 = makeButton(GroupBox1, "Button2", TForm2::tr("Отмена"), QRect(104, 152, 75, 25));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Button1);
    setTabOrder(Button1, Button2);
    Edit1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
}

void TForm2::showEvent(QShowEvent* event) {
    // The port's narrowed font is a font engine of its own: made when the
    // dialog first shows, not at start-up.
    if (!m_portFitted) {
        fitDigits(Edit2, QStringLiteral("00000"));
        m_portFitted = true;
    }
    takeKeyringPassword();
    QDialog::showEvent(event);
}

textrel::ProxySettings TForm2::typedSettings() const {
    textrel::ProxySettings settings;
    settings.server = textrel::ui::toCp1251(Edit1->text());
    settings.port = textrel::ui::toCp1251(Edit2->text());
    settings.username = textrel::ui::toCp1251(Edit3->text());
    settings.password = textrel::ui::toCp1251(Edit4->text());
    return settings;
}

// Only with a whole key typed and no password: an empty dialog, as at the
// first opening of a run, loads nothing.
void TForm2::takeKeyringPassword() {
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty() || Edit3->text().isEmpty() ||
        !Edit4->text().isEmpty()) {
        return;
    }
    const textrel::SecretAnswer answer = m_keyring->lookup(textrel::secretKeyOf(typedSettings()));
    if (answer.status == textrel::SecretStatus::Done) {
        Edit4->setText(textrel::ui::fromCp1251(answer.password));
        showPasswordPlace(TForm2::tr("Пароль хранится в связке ключей"));
    } else if (answer.status == textrel::SecretStatus::Locked) {
        showPasswordPlace(TForm2::tr("Пароль в связке ключей, но она заперта"));
    }
}

void TForm2::showPasswordPlace(const QString& place) {
    Edit4->setToolTip(place);
    Edit4->setAccessibleDescription(place);
}

void TForm2::Button1Click() {
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        textrel::ui::showMessage(this, TForm2::tr("IP и Порт не должны быть пусты"));
    } else {
        try {
            const textrel::ProxySaved saved =
                textrel::saveProxy(m_proxyFile, typedSettings(), *m_keyring);
            if (Edit4->text().isEmpty() || saved.place == textrel::PasswordPlace::None) {
                showPasswordPlace(QString());
            } else {
                showPasswordPlace(saved.place == textrel::PasswordPlace::Keyring
                                      ? TForm2::tr("Пароль хранится в связке ключей")
                                      : TForm2::tr("Пароль хранится в файле proxy.ini"));
            }
            if (!saved.reason.empty()) {
                // Below the text, why the keyring did not take it.
                textrel::ui::showMessage(
                    this,
                    TForm2::tr("Пароль прокси сохранён в файле proxy.ini, а не в связке ключей"),
                    textrel::ui::fromUtf8(textrel::escapedText(saved.reason)));
            }
        } catch (const std::exception& error) {
            // Below the text, why: such as a proxy.ini that is another user's.
            textrel::ui::showMessage(this, TForm2::tr("Ошибка записи, Данные не сохранены"),
                                     textrel::ui::fromUtf8(textrel::escapedText(error.what())));
        }
    }
    close();
}

void TForm2::Button2Click() {
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
    showPasswordPlace(QString());
    close();
}
