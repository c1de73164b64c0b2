// The windows in the user's language: English where it is English, with the
// window's catalogue, the core's texts from gettext and Qt's own texts as
// they are; Russian again once it is Russian.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <clocale>
#include <memory>
#include <string>

#include "tests/gui/gui_support.h"
#include "tests/support/file_support.h"
#include "tests/support/locale_support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/message_field.h"
#include "ui/outbox_window.h"
#include "ui/qt_translation.h"

namespace {

// The first texts of a line edit's context menu, Qt's own, without shortcuts.
QStringList editMenuTexts() {
    QLineEdit edit;
    edit.setText(QStringLiteral("text"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    return texts;
}

// Sets LANGUAGE. gettext keeps the texts it found until the locale changes,
// which the program, whose language stays, never needs.
void setLanguage(const char* language) {
    qputenv("LANGUAGE", language);
    const std::string locale = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C");
    std::setlocale(LC_MESSAGES, locale.c_str());
}

// The language of LANGUAGE and LC_MESSAGES for the length of one test; the
// Russian of tests/gui/gui_main.cpp after it.
class Language : public ::testing::Test {
protected:
    void TearDown() override {
        std::setlocale(LC_MESSAGES, "");
        setLanguage("ru");
        textrel::ui::installTranslations(*qApp);
    }

    // False when the machine cannot have the locale.
    bool englishLocale() {
        if (!textrel::test::useLocale(LC_MESSAGES, "en_US.UTF-8", m_locales)) {
            return false;
        }
        setLanguage("en");
        return true;
    }

    std::unique_ptr<TForm1> mainWindow() {
        textrel::ui::MainWindowOptions options;
        options.paths = textrel::DataPaths::in(m_dir.path());
        auto form = std::make_unique<TForm1>(std::move(options));
        form->show();
        return form;
    }

    textrel::test::TempDir m_locales;
    textrel::test::TempDir m_dir;
};

TEST_F(Language, MenusButtonsAndBoxesAreInEnglish) {
    if (!englishLocale()) {
        GTEST_SKIP() << "the en_US.UTF-8 locale cannot be had";
    }
    ASSERT_TRUE(textrel::ui::installTranslations(*qApp)) << "textrel_en.qm is missing";
    const std::unique_ptr<TForm1> form = mainWindow();
    EXPECT_EQ(form->N1->title(), QStringLiteral("File"));
    EXPECT_EQ(form->N3->text(), QStringLiteral("Proxy.."));
    EXPECT_EQ(form->N4->text(), QStringLiteral("History"));
    EXPECT_EQ(form->N7->text(), QStringLiteral("Contacts…"));
    EXPECT_EQ(form->N6->text(), QStringLiteral("Exit"));
    EXPECT_EQ(form->N2->text(), QStringLiteral("About"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Send"));
    EXPECT_EQ(form->CheckBox1->text(), QStringLiteral("Use Proxy"));
    EXPECT_EQ(form->Button1->accessibleDescription(),
              QStringLiteral("Send the message to the FONEX subscriber"));

    // The box of a send with nothing typed: the core's text, from gettext.
    {
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(
            boxes.texts(),
            QStringList{QStringLiteral("One of the fields is empty. Fill them in and try again")});
    }

    TForm2 proxy(nullptr, m_dir / "proxy.ini");
    EXPECT_EQ(proxy.windowTitle(), QStringLiteral("PROXY settings"));
    EXPECT_EQ(proxy.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(proxy.Button2->text(), QStringLiteral("Cancel"));
    {
        MessageBoxAnswerer boxes;
        proxy.Button1Click();
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("IP and Port must not be empty")});
    }

    TForm4 history(textrel::HistoryFile(m_dir / "SmsLog.dat"));
    EXPECT_EQ(history.N1->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(history.N2->text(), QStringLiteral("Clear"));

    // Qt's own texts are its English ones: no Russian qtbase is loaded.
    const QStringList edit = editMenuTexts();
    ASSERT_FALSE(edit.isEmpty());
    EXPECT_EQ(edit.first(), QStringLiteral("&Undo"));
}

// The outbox window's counter takes English plural forms, not the Russian ones
// of a number's last digits.
TEST_F(Language, OutboxWindowCountsInEnglish) {
    if (!englishLocale()) {
        GTEST_SKIP() << "the en_US.UTF-8 locale cannot be had";
    }
    ASSERT_TRUE(textrel::ui::installTranslations(*qApp)) << "textrel_en.qm is missing";
    const std::unique_ptr<TForm1> form = mainWindow();
    EXPECT_EQ(form->N8->text(), QStringLiteral("Outbox…"));
    form->N8->trigger();
    textrel::ui::OutboxWindow* window = form->outboxWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Outbox"));
    EXPECT_EQ(window->sendButton->text(), QStringLiteral("&Send"));
    struct Case {
        qsizetype typed;
        QString count;
    };
    const Case cases[] = {
        {119, QStringLiteral("1 SMS, 1 character left")},
        {99, QStringLiteral("1 SMS, 21 characters left")},
        {98, QStringLiteral("1 SMS, 22 characters left")},
        {1, QStringLiteral("1 SMS, 119 characters left")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window->messageEdit->clear();
        window->messageEdit->insertPlainText(QString(c.typed, QLatin1Char('x')));
        EXPECT_EQ(window->countLabel->text(), c.count);
    }
    window->close();
}

// Installed again for Russian, the translations leave no English behind.
TEST_F(Language, RussianAgainOnceTheLanguageIsRussian) {
    if (!englishLocale()) {
        GTEST_SKIP() << "the en_US.UTF-8 locale cannot be had";
    }
    ASSERT_TRUE(textrel::ui::installTranslations(*qApp)) << "textrel_en.qm is missing";
    setLanguage("ru");
    ASSERT_TRUE(textrel::ui::installTranslations(*qApp));
    const std::unique_ptr<TForm1> form = mainWindow();
    EXPECT_EQ(form->N1->title(), QStringLiteral("Файл"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Отправить"));
    {
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(boxes.texts(),
                  QStringList{QStringLiteral(
                      "Одно из полей незаполнено. Заполните их, и повторите попытку ")});
    }
    const QStringList edit = editMenuTexts();
    ASSERT_FALSE(edit.isEmpty());
    EXPECT_EQ(edit.first(), QStringLiteral("&Отменить действие"));
}

}  // namespace
