// What a desktop user meets beyond the windows' own texts: Qt's standard texts
// in Russian, accessible names, outer window sizes, group box frames, the port
// field and the message box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <memory>
#include <vector>

#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/group_box.h"
#include "ui/message_box.h"
#include "ui/message_field.h"
#include "ui/qt_translation.h"

namespace {

// The four windows as the program makes them, with their files in a scratch folder.
class Windows : public testing::Test {
protected:
    Windows() {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        m_form1 = std::make_unique<TForm1>(options);
        m_form2 = std::make_unique<TForm2>(nullptr, options.paths.proxy);
        m_form3 = std::make_unique<TForm3>();
        m_form4 = std::make_unique<TForm4>(textrel::HistoryFile(options.paths.history));
    }

    std::vector<QWidget*> all() const {
        return {m_form1.get(), m_form2.get(), m_form3.get(), m_form4.get()};
    }

    textrel::test::TempDir m_dir;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
    std::unique_ptr<TForm4> m_form4;
};

TEST_F(Windows, FieldsAndButtonsTellWhatTheyTakeAndHowToSend) {
    m_form1->show();
    const struct {
        QLineEdit* edit;
        const char16_t* takes;
    } numbers[] = {
        {m_form1->Edit1, u"Шесть цифр номера"},
        {m_form1->Edit2, u"Шесть цифр номера после кода оператора"},
    };
    for (const auto& number : numbers) {
        SCOPED_TRACE(number.edit->objectName().toStdString());
        const QString description = number.edit->accessibleDescription();
        EXPECT_TRUE(description.startsWith(QString::fromUtf16(number.takes)))
            << description.toStdString();
        EXPECT_TRUE(description.contains(QStringLiteral("Ctrl+Enter")));
        // Shown as a user sees it, with the pointer resting on the field.
        QToolTip::hideText();
        const QPoint at = number.edit->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, number.edit->mapToGlobal(at));
        QApplication::sendEvent(number.edit, &help);
        EXPECT_EQ(QToolTip::text(), description);
        QToolTip::hideText();
    }
    for (const QWidget* field :
         {static_cast<QWidget*>(m_form1->Memo1), static_cast<QWidget*>(m_form1->Memo2),
          static_cast<QWidget*>(m_form1->ComboBox1)}) {
        EXPECT_TRUE(field->accessibleDescription().contains(QStringLiteral("Ctrl+Enter")));
    }
    const struct {
        QPushButton* button;
        const char16_t* description;
    } buttons[] = {
        {m_form1->Button1, u"Отправить сообщение абоненту FONEX"},
        {m_form1->Button2, u"Отправить сообщение абоненту MEGACOM"},
    };
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.button->objectName().toStdString());
        EXPECT_EQ(button.button->text(), QStringLiteral("Отправить"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button.button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Отправить"));
        EXPECT_EQ(accessible->text(QAccessible::Description),
                  QString::fromUtf16(button.description));
    }
}

TEST_F(Windows, TheMainWindowCarriesTheProgramsIcon) {
    const QIcon icon = m_form1->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48}) {
        const QImage picture = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(picture.isNull()) << size;
        EXPECT_EQ(picture.width(), size);
        // Drawn, not empty: the middle is not transparent.
        EXPECT_GT(qAlpha(picture.pixel(size / 2, size / 2)), 0) << size;
    }
}

TEST(QtTranslation, EditMenusComeOutInRussian) {
    // As the program installs them, in Russian (tests/gui/gui_main.cpp).
    ASSERT_TRUE(textrel::ui::installTranslations(*qApp))
        << "qtbase_ru.qm is missing (qt6-translations-l10n)";
    QLineEdit edit;
    edit.setText(QStringLiteral("текст"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;  // without the shortcuts that follow a tab
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    const std::string all = texts.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(texts.size(), 5) << all;
    EXPECT_EQ(texts.first(), QStringLiteral("&Отменить действие")) << all;
    EXPECT_TRUE(texts.contains(QStringLiteral("&Копировать"))) << all;
    EXPECT_TRUE(texts.contains(QStringLiteral("В&ставить"))) << all;
}

TEST_F(Windows, EveryFocusableControlHasAName) {
    for (QWidget* window : all()) {
        SCOPED_TRACE(window->objectName().toStdString());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            // A focus proxy's owner is announced in its place; a drop-down
            // list is a window of its own, announced through its box.
            if (widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() != nullptr ||
                widget->window() != window) {
                continue;
            }
            SCOPED_TRACE(widget->metaObject()->className());
            SCOPED_TRACE(widget->objectName().toStdString());
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
            // Only a caption on the control itself names it; an edit would
            // otherwise borrow the title of the group box around it.
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            if (button == nullptr || button->text().isEmpty()) {
                EXPECT_FALSE(widget->accessibleName().isEmpty());
            }
        }
    }
}

TEST_F(Windows, ControlsAreNamedInRussian) {
    const struct {
        QWidget* widget;
        const char16_t* name;
    } named[] = {
        {m_form1->Edit1, u"Номер абонента FONEX"},
        {m_form1->Edit2, u"Номер абонента MEGACOM"},
        {m_form1->Memo1, u"Текст сообщения FONEX"},
        {m_form1->Memo2, u"Текст сообщения MEGACOM"},
        {m_form1->ComboBox1, u"Код оператора MEGACOM"},
        {m_form2->Edit1, u"Адрес сервера прокси"},
        {m_form2->Edit2, u"Порт прокси"},
        {m_form2->Edit3, u"Имя пользователя прокси"},
        {m_form2->Edit4, u"Пароль прокси"},
        {m_form3->Memo1, u"Уведомление о программе"},
        {m_form4->ListBox1, u"Список абонентов"},
        {m_form4->Memo1, u"Сообщения абонента"},
    };
    for (const auto& control : named) {
        SCOPED_TRACE(control.widget->objectName().toStdString());
        EXPECT_EQ(control.widget->accessibleName(), QString::fromUtf16(control.name));
        // What a screen reader is told; on Linux Qt names an editable box by
        // its text instead.
        if (control.widget != m_form1->ComboBox1) {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(control.widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf16(control.name));
        }
    }
    // The message fields tell what the counter counts.
    for (const textrel::ui::MessageField* memo : {m_form1->Memo1, m_form1->Memo2}) {
        EXPECT_TRUE(memo->accessibleDescription().contains(QStringLiteral("счётчик")));
        EXPECT_TRUE(memo->accessibleDescription().contains(QStringLiteral("120")));
    }
    // Visible texts stay as they were.
    EXPECT_EQ(m_form2->Label2->text(), QStringLiteral("Port"));
    EXPECT_EQ(m_form1->Button1->text(), QStringLiteral("Отправить"));
}

// The proxy dialog and the about window were measured with their frame: the
// inside holds the group box and the margin it keeps at the top and left, on
// every side, and the frame the window manager adds makes the measured size.
TEST_F(Windows, DialogsAreAsLargeAsTheirGroupBoxAndItsMargin) {
    const struct {
        QDialog* dialog;
        QGroupBox* box;
    } dialogs[] = {{m_form2.get(), m_form2->GroupBox1}, {m_form3.get(), m_form3->GroupBox1}};
    for (const auto& entry : dialogs) {
        SCOPED_TRACE(entry.dialog->objectName().toStdString());
        entry.dialog->show();
        QApplication::processEvents();
        const QRect box = entry.box->geometry();
        EXPECT_EQ(box.topLeft(), QPoint(8, 8));
        EXPECT_EQ(entry.dialog->width() - box.right() - 1, box.left());
        EXPECT_EQ(entry.dialog->height() - box.bottom() - 1, box.top());
        // The border stays resizable.
        EXPECT_NE(entry.dialog->minimumSize(), entry.dialog->maximumSize());
        entry.dialog->hide();
    }
    EXPECT_EQ(m_form2->size(), QSize(209, 217));
    EXPECT_EQ(m_form3->size(), QSize(337, 305));
}

TEST_F(Windows, MainAndHistoryWindowsOfferNoMaximizeOrResize) {
    QWidget* fixed[] = {m_form1.get(), m_form4.get()};
    for (QWidget* window : fixed) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();  // the history window's layout fixes its size when shown
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_FALSE(window->minimumSize().isEmpty());
    }
}

// The frame's top line runs through the caption, which interrupts it, and each
// bevel lies inside the frame below the caption.
TEST_F(Windows, GroupBoxCaptionsSitInTheFrameLine) {
    const std::vector<textrel::ui::GroupBox*> boxes = [&] {
        std::vector<textrel::ui::GroupBox*> found;
        for (QWidget* window : all()) {
            for (auto* box : window->findChildren<textrel::ui::GroupBox*>()) {
                found.push_back(box);
            }
        }
        return found;
    }();
    ASSERT_EQ(boxes.size(), 4u);  // proxy, about, and the history window's two
    for (textrel::ui::GroupBox* box : boxes) {
        SCOPED_TRACE(box->title().toStdString());
        const QRect caption = box->captionRect();
        const int line = box->frameTop();
        EXPECT_GE(line, caption.top());
        EXPECT_LE(line, caption.bottom());
        for (const QFrame* bevel : box->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
            if (bevel->metaObject() != &QFrame::staticMetaObject) {
                continue;  // labels, edits and lists are frames too
            }
            SCOPED_TRACE(bevel->objectName().toStdString());
            EXPECT_GT(bevel->y(), caption.bottom());
            EXPECT_TRUE(box->rect().adjusted(1, line + 1, -1, -1).contains(bevel->geometry()));
        }

        // Drawn: the line runs right of the caption, breaks just left of it,
        // and nothing is drawn above it there.
        box->window()->show();
        const QImage image = box->grab().toImage();
        const QRgb background = box->palette().color(QPalette::Window).rgb();
        int drawn = 0;
        const int from = caption.right() + 4;
        const int to = box->width() - 8;
        for (int x = from; x < to; ++x) {
            drawn += image.pixel(x, line) != background ? 1 : 0;
        }
        EXPECT_GT(drawn, (to - from) * 9 / 10) << "the frame's top line";
        EXPECT_EQ(image.pixel(caption.left(), line), background) << "the gap before the caption";
        EXPECT_EQ(image.pixel(to - 4, line - 3), background) << "above the line";
        box->window()->hide();
    }
}

TEST_F(Windows, TheProxyPortShowsFiveDigits) {
    m_form2->show();
    QLineEdit* port = m_form2->Edit2;
    ASSERT_EQ(port->size(), QSize(33, 21));
    for (const QString& digits : {QStringLiteral("43391"), QStringLiteral("65535")}) {
        SCOPED_TRACE(digits.toStdString());
        port->setText(digits);
        port->setCursorPosition(static_cast<int>(digits.size()));
        port->grab();  // the edit scrolls its text as it paints
        // With the cursor after the last digit, the first one still shows at
        // the left edge: the text did not have to scroll.
        EXPECT_EQ(port->cursorPositionAt(QPoint(2, port->height() / 2)), 0);
    }
}

// Desktops whose theme puts icons on dialog buttons, as GNOME's and KDE's do.
class ButtonIconsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

TEST(MessageBox, PlainOkAndRoomForTheCaption) {
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new ButtonIconsStyle(QStyleFactory::create(styleName)));
    struct RestoreStyle {
        QString name;
        ~RestoreStyle() { QApplication::setStyle(QStyleFactory::create(name)); }
    } restore{styleName};
    {
        QDialogButtonBox plain(QDialogButtonBox::Ok);
        ASSERT_FALSE(plain.button(QDialogButtonBox::Ok)->icon().isNull())
            << "the style should put an icon on a plain OK";
    }

    struct Seen {
        bool shown = false;
        bool okHasIcon = true;
        int width = 0;
    } seen;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        seen = {true, !ok->icon().isNull(), box->width()};
        ok->click();
    });
    answer.start();
    textrel::ui::showMessage(nullptr, QStringLiteral("Не пиши сюда!!!!"));
    answer.stop();

    ASSERT_TRUE(seen.shown);
    EXPECT_FALSE(seen.okHasIcon);
    EXPECT_GE(seen.width, textrel::ui::captionRoom(textrel::ui::applicationTitle()));
}

}  // namespace
