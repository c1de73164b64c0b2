#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/settings/proxy_settings.h"
#include "tests/gui/gui_support.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/secret_service.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/message_field.h"
#include "ui/qt_text.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::readBytes;
using textrel::test::writeBytes;

const QString kEmptyFields = QStringLiteral("IP и Порт не должны быть пусты");
const QString kWriteFailed = QStringLiteral("Ошибка записи, Данные не сохранены");
const QString kBadProxy = QStringLiteral("Проверьте правильность данных прокси");
// The tests' environment has no session bus, so no keyring takes a password.
const QString kPasswordInFile =
    QStringLiteral("Пароль прокси сохранён в файле proxy.ini, а не в связке ключей");

// Types into the dialog's four edits and presses "Да".
void saveThroughDialog(TForm2& dialog, const QString& server, const QString& port,
                       const QString& username, const QString& password) {
    dialog.Edit1->setText(server);
    dialog.Edit2->setText(port);
    dialog.Edit3->setText(username);
    dialog.Edit4->setText(password);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
}

// Gives server, port, username and password in the order saveThroughDialog takes them, so one list
// comparison covers the four edits. An untouched dialog equals QStringList(4): four default
// strings, which compare equal to empty text.
QStringList editTexts(const TForm2& dialog) {
    return {dialog.Edit1->text(), dialog.Edit2->text(), dialog.Edit3->text(), dialog.Edit4->text()};
}

class ProxyDialogTest : public testing::Test {
protected:
    ProxyDialogTest() : m_proxyFile(m_dir / "proxy.ini"), m_dialog(nullptr, m_proxyFile) {}

    void SetUp() override {
        m_dialog.show();
        m_dialog.activateWindow();
        // Tab order depends on keyboard focus, and QApplication::focusWidget() is null while no
        // window of the program is active. A failed ASSERT here keeps the test body from running,
        // so the tests do not dereference that null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
    }

    // Declaration order matters: the path is built from m_dir and the dialog from the path, and
    // the dialog is destroyed before m_dir.
    textrel::test::TempDir m_dir;
    std::filesystem::path m_proxyFile;
    TForm2 m_dialog;
};

TEST_F(ProxyDialogTest, LaysOutTheControlsWhereTheFormPutsThem) {
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Параметры PROXY"));
    EXPECT_EQ(m_dialog.pos(), QPoint(552, 429));
    EXPECT_EQ(m_dialog.size(), QSize(209, 217)) << "223 x 254 with the frame";
    EXPECT_NE(m_dialog.minimumSize(), m_dialog.maximumSize()) << "the border is resizable";
    EXPECT_EQ(m_dialog.font().pointSize(), 8);
    EXPECT_EQ(m_dialog.GroupBox1->title(), QStringLiteral("PROXY"));

    // geometry() is relative to the parent widget, so moving a control into another parent changes
    // these numbers even where it looks the same on screen.
    const struct {
        const char* name;
        QRect geometry;
    } placed[] = {
        {"GroupBox1", QRect(8, 8, 193, 201)}, {"Bevel1", QRect(8, 16, 177, 177)},
        {"Edit1", QRect(16, 48, 121, 21)},    {"Edit2", QRect(144, 48, 33, 21)},
        {"Edit3", QRect(72, 80, 105, 21)},    {"Edit4", QRect(72, 112, 105, 21)},
        {"Button1", QRect(16, 152, 75, 25)},  {"Button2", QRect(104, 152, 75, 25)},
    };
    for (const auto& control : placed) {
        SCOPED_TRACE(control.name);
        // Looked up by object name at any depth, so a control without its objectName fails here.
        // ASSERT_NE ends the test at the first one missing, before the pointer is used.
        auto* widget = m_dialog.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry);
    }
    const struct {
        QLabel* label;
        QPoint position;
        QString text;
    } labels[] = {
        {m_dialog.Label1, QPoint(24, 32), QStringLiteral("SERVER IP:")},
        {m_dialog.Label2, QPoint(152, 32), QStringLiteral("Port")},
        {m_dialog.Label3, QPoint(16, 85), QStringLiteral("Username:")},
        {m_dialog.Label4, QPoint(16, 117), QStringLiteral("PassWord:")},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.text.toStdString());
        EXPECT_EQ(label.label->pos(), label.position);
        EXPECT_EQ(label.label->text(), label.text);
    }
    EXPECT_EQ(m_dialog.Button1->text(), QStringLiteral("Да"));
    EXPECT_EQ(m_dialog.Button2->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(m_dialog.Edit4->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editTexts(m_dialog), QStringList(4));
}

TEST_F(ProxyDialogTest, TabMovesThroughTheEditsAndThenTheButtons) {
    m_dialog.Edit1->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // Six names need five presses, as the first is read before the loop. Each Tab goes to the
    // widget that has focus at that moment, so the walk continues from where the last press left
    // it.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("Edit1"), QStringLiteral("Edit2"),
                                  QStringLiteral("Edit3"), QStringLiteral("Edit4"),
                                  QStringLiteral("Button1"), QStringLiteral("Button2")}));
}

TEST_F(ProxyDialogTest, YesWithoutServerOrPortWarnsWritesNothingAndCloses) {
    const struct {
        const char* name;
        QString server;
        QString port;
    } cases[] = {
        {"no port", QStringLiteral("10.0.0.1"), QString()},
        {"no server", QString(), QStringLiteral("3128")},
        {"neither", QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The press in the previous case closed the dialog, so it is shown again; a new answerer
        // keeps the texts to this case.
        m_dialog.show();
        MessageBoxAnswerer answerer;
        saveThroughDialog(m_dialog, c.server, c.port, QStringLiteral("user"),
                          QStringLiteral("secret"));

        EXPECT_EQ(answerer.texts(), QStringList{kEmptyFields});
        EXPECT_FALSE(std::filesystem::exists(m_proxyFile));
        EXPECT_EQ(m_dir.listing(), "");
        EXPECT_FALSE(m_dialog.isVisible());
        // Unlike Cancel, a refused press keeps the four fields, so the user can reopen the dialog
        // and complete them.
        EXPECT_EQ(editTexts(m_dialog), (QStringList{c.server, c.port, QStringLiteral("user"),
                                                    QStringLiteral("secret")}));
    }
}

TEST_F(ProxyDialogTest, YesSavesTheFieldsCutToTheirCapacityInAPrivateFile) {
    const QString server = QStringLiteral("proxy1.example.org12");  // 20 characters
    const QString username = QStringLiteral("пользователь-с-длинным-именем");
    const QString password = QStringLiteral("пароль-длиннее-двадцати");
    MessageBoxAnswerer answerer;
    saveThroughDialog(m_dialog, server, QStringLiteral("312899"), username, password);

    EXPECT_EQ(answerer.texts(), QStringList{kPasswordInFile});
    ASSERT_EQ(answerer.details().size(), 1);
    EXPECT_TRUE(answerer.details()[0].startsWith(QStringLiteral("службы связки ключей нет: ")))
        << answerer.details()[0].toStdString();
    EXPECT_EQ(m_dialog.Edit4->toolTip(), QStringLiteral("Пароль хранится в файле proxy.ini"));
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dir.listing(), "proxy.ini");
    EXPECT_EQ(std::filesystem::file_size(m_proxyFile), textrel::kProxyRecordSize);
    struct stat info {};
    ASSERT_EQ(::stat(m_proxyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const textrel::ProxySettings saved = textrel::loadProxySettings(m_proxyFile).settings;
    EXPECT_EQ(saved.server, "proxy1.example.");
    EXPECT_EQ(saved.port, "31289");
    EXPECT_EQ(saved.username, textrel::ui::toCp1251(username.left(20)));
    EXPECT_EQ(saved.password, textrel::ui::toCp1251(password.left(20)));
    // The edits keep what was typed, uncut.
    EXPECT_EQ(editTexts(m_dialog),
              (QStringList{server, QStringLiteral("312899"), username, password}));
}

TEST_F(ProxyDialogTest, YesReplacesTheEarlierRecord) {
    MessageBoxAnswerer answerer;
    saveThroughDialog(m_dialog, QStringLiteral("first.example"), QStringLiteral("8080"),
                      QStringLiteral("a"), QStringLiteral("b"));
    m_dialog.show();
    saveThroughDialog(m_dialog, QStringLiteral("second"), QStringLiteral("1"), QString(),
                      QString());

    const textrel::ProxySettings saved = textrel::loadProxySettings(m_proxyFile).settings;
    EXPECT_EQ(saved.server, "second");
    EXPECT_EQ(saved.port, "1");
    EXPECT_EQ(saved.username, "");
    EXPECT_EQ(saved.password, "");
    EXPECT_EQ(m_dir.listing(), "proxy.ini");
}

// Has no fixture, since the dialog needs a path whose folder does not exist. Google Test does not
// allow TEST and TEST_F to share a suite name, so the suite has its own.
TEST(ProxyDialogWriteTest, AFileThatCannotBeWrittenWarnsAndCloses) {
    textrel::test::TempDir dir;
    TForm2 dialog(nullptr, dir / "missing folder" / "proxy.ini");
    dialog.show();
    MessageBoxAnswerer answerer;
    saveThroughDialog(dialog, QStringLiteral("10.0.0.1"), QStringLiteral("3128"), QString(),
                      QString());

    EXPECT_EQ(answerer.texts(), QStringList{kWriteFailed});
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dir.listing(), "");
}

TEST_F(ProxyDialogTest, CancelEmptiesTheEditsAndLeavesTheFile) {
    textrel::saveProxySettings(m_proxyFile, {"10.0.0.1", "3128", "user", "secret"});
    const std::string before = readBytes(m_proxyFile);

    MessageBoxAnswerer answerer;
    m_dialog.Edit1->setText(QStringLiteral("other.example"));
    m_dialog.Edit2->setText(QStringLiteral("8080"));
    m_dialog.Edit3->setText(QStringLiteral("name"));
    m_dialog.Edit4->setText(QStringLiteral("word"));
    QTest::mouseClick(m_dialog.Button2, Qt::LeftButton);

    // Cancel empties the edits, where "Да" and a plain close keep them.
    EXPECT_EQ(editTexts(m_dialog), QStringList(4));
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_TRUE(answerer.texts().isEmpty());
    EXPECT_EQ(readBytes(m_proxyFile), before);
}

TEST_F(ProxyDialogTest, OpeningNeitherReadsTheFileNorForgetsTheEdits) {
    // The record on disk differs from the empty edits, so a dialog that loaded the file on opening
    // would fail the comparison below.
    textrel::saveProxySettings(m_proxyFile, {"10.0.0.1", "3128", "user", "secret"});
    m_dialog.close();
    m_dialog.show();
    EXPECT_EQ(editTexts(m_dialog), QStringList(4));

    m_dialog.Edit1->setText(QStringLiteral("typed"));
    m_dialog.close();
    m_dialog.show();
    EXPECT_EQ(m_dialog.Edit1->text(), QStringLiteral("typed"));
}

// With a keyring running (gnome-keyring on a private bus), "Да" keeps the
// password there and the record's field empty; a dialog that opens with the
// proxy's server, port and user name typed takes the password back from it.
TEST(ProxyDialogKeyringTest, YesKeepsThePasswordInTheKeyringAndOpeningTakesItBack) {
    textrel::test::SecretServiceSession keyring;
    if (!keyring.unavailable().empty()) {
        GTEST_SKIP() << keyring.unavailable();
    }
    textrel::test::TempDir dir;
    const auto file = dir / "proxy.ini";
    {
        TForm2 dialog(nullptr, file);
        dialog.show();
        MessageBoxAnswerer answerer;
        saveThroughDialog(dialog, QStringLiteral("10.0.0.1"), QStringLiteral("3128"),
                          QStringLiteral("юзер"), QStringLiteral("пароль"));
        EXPECT_TRUE(answerer.texts().isEmpty())
            << answerer.texts().join(QStringLiteral(" ")).toStdString();
        EXPECT_EQ(dialog.Edit4->toolTip(), QStringLiteral("Пароль хранится в связке ключей"));
    }
    const textrel::ProxySettings saved = textrel::loadProxySettings(file).settings;
    EXPECT_EQ(saved.username, textrel::ui::toCp1251(QStringLiteral("юзер")));
    EXPECT_EQ(saved.password, "");
    EXPECT_EQ(std::filesystem::file_size(file), textrel::kProxyRecordSize);
    const auto item = keyring.item("10.0.0.1", "3128", "юзер");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->password, "пароль");

    // Opened empty, as in a new run, it asks nothing and shows nothing.
    TForm2 again(nullptr, file);
    again.show();
    EXPECT_EQ(editTexts(again), QStringList(4));
    again.close();
    again.Edit1->setText(QStringLiteral("10.0.0.1"));
    again.Edit2->setText(QStringLiteral("3128"));
    again.Edit3->setText(QStringLiteral("юзер"));
    again.show();
    EXPECT_EQ(again.Edit4->text(), QStringLiteral("пароль"));
    EXPECT_EQ(again.Edit4->toolTip(), QStringLiteral("Пароль хранится в связке ключей"));
}

// A locked keyring is never unlocked from here: the dialog says where the
// password is, and a password typed then stays in the file, with why.
TEST(ProxyDialogKeyringTest, ALockedKeyringLeavesThePasswordInTheFileAndSaysSo) {
    textrel::test::SecretServiceSession keyring;
    if (!keyring.unavailable().empty()) {
        GTEST_SKIP() << keyring.unavailable();
    }
    ASSERT_TRUE(keyring.store("10.0.0.1", "3128", "user", "kept"));
    ASSERT_TRUE(keyring.lock());
    textrel::test::TempDir dir;
    TForm2 dialog(nullptr, dir / "proxy.ini");
    dialog.Edit1->setText(QStringLiteral("10.0.0.1"));
    dialog.Edit2->setText(QStringLiteral("3128"));
    dialog.Edit3->setText(QStringLiteral("user"));
    dialog.show();
    EXPECT_EQ(dialog.Edit4->text(), QString());
    EXPECT_EQ(dialog.Edit4->toolTip(), QStringLiteral("Пароль в связке ключей, но она заперта"));

    MessageBoxAnswerer answerer;
    dialog.Edit4->setText(QStringLiteral("typed"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(answerer.texts(), QStringList{kPasswordInFile});
    EXPECT_EQ(answerer.details(), QStringList{QStringLiteral("связка ключей заперта")});
    EXPECT_EQ(textrel::loadProxySettings(dir / "proxy.ini").settings.password, "typed");
    EXPECT_EQ(dialog.Edit4->toolTip(), QStringLiteral("Пароль хранится в файле proxy.ini"));
}

// The dialog saves, the main window's check box applies: both against one
// file, with loopback servers as the gateway and the proxy.
class ProxyCheckBoxTest : public testing::Test {
protected:
    // options() runs while the members are being built and reads m_dir and m_gateway, so both must
    // be declared before m_form. The dialog's path has to be the one DataPaths::in gives the main
    // window for its proxy file.
    ProxyCheckBoxTest()
        : m_proxyFile(m_dir / "proxy.ini"), m_form(options()), m_dialog(nullptr, m_proxyFile) {}

    textrel::ui::MainWindowOptions options() {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_gateway.port()}, {"127.0.0.1", m_gateway.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits.connectTimeout = 5s;
        options.limits.answerTimeout = 5s;
        return options;
    }

    const textrel::ProxyConfig& clientProxy() { return m_form.httpClient().proxy(); }

    // Ticks or unticks the box the way a click does.
    void clickCheckBox() { m_form.CheckBox1->click(); }

    // A FONEX send; returns the texts of the boxes it showed.
    QStringList sendFonex() {
        MessageBoxAnswerer answerer;
        m_form.Edit1->setText(QStringLiteral("123456"));
        m_form.Memo1->setPlainText(QStringLiteral("privet"));
        QTest::mouseClick(m_form.Button1, Qt::LeftButton);
        return answerer.texts();
    }

    textrel::test::TempDir m_dir;
    std::filesystem::path m_proxyFile;
    textrel::test::LoopbackServer m_gateway;
    textrel::test::LoopbackServer m_proxy;
    TForm1 m_form;
    TForm2 m_dialog;
};

TEST_F(ProxyCheckBoxTest, TickingWithoutAFileOnlySaysSo) {
    // Seeded with a proxy so that leaving the client alone can be told from clearing it.
    m_form.httpClient().setProxy({"127.0.0.1", 8080, "old", "older"});
    MessageBoxAnswerer answerer;
    clickCheckBox();
    EXPECT_TRUE(m_form.CheckBox1->isChecked());
    EXPECT_EQ(m_form.Label1->text(), QStringLiteral("Прокси не существуют"));
    EXPECT_TRUE(answerer.texts().isEmpty());
    EXPECT_EQ(clientProxy().ProxyServer, "127.0.0.1");
    EXPECT_EQ(clientProxy().ProxyPort, 8080);
    EXPECT_EQ(m_dir.listing(), "");

    clickCheckBox();
    EXPECT_EQ(m_form.Label1->text(), QString());
}

TEST_F(ProxyCheckBoxTest, ASavedServerOfTwentyCharactersIsUsedCut) {
    m_dialog.show();
    MessageBoxAnswerer answerer;
    saveThroughDialog(m_dialog, QStringLiteral("proxy1.example.org12"), QStringLiteral("3128"),
                      QStringLiteral("user"), QStringLiteral("secret"));
    // Saving alone leaves the client alone.
    EXPECT_EQ(clientProxy().ProxyServer, "");

    clickCheckBox();
    EXPECT_EQ(m_form.Label1->text(), QStringLiteral("Прокси существуют"));
    EXPECT_EQ(clientProxy().ProxyServer, "proxy1.example.");
    EXPECT_EQ(clientProxy().ProxyPort, 3128);
    EXPECT_EQ(clientProxy().ProxyUsername, "user");
    EXPECT_EQ(clientProxy().ProxyPassword, "secret");
}

TEST_F(ProxyCheckBoxTest, ABadRecordWarnsAndLeavesTheClientAsItWas) {
    // Encodes a record whose other fields are valid, so the port is the one thing wrong with it.
    // The ports used here have at most five characters and fit the field uncut: "65536" reaches
    // the check as written.
    const auto record = [](std::string port) {
        const auto bytes = textrel::encodeProxySettings({"10.9.9.9", std::move(port), "u", "p"});
        return std::string(bytes.begin(), bytes.end());
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"letters in the port", record("8o8o")},
        {"empty port", record("")},
        {"port 0", record("0")},
        {"port above 65535", record("65536")},
        {"negative port", record("-80")},
        {"short file", record("3128").substr(0, 30)},
        {"longer file", record("3128") + "x"},
        // No server would mean no proxy: the posts would go out directly.
        {"empty server",
         [] {
             const auto bytes = textrel::encodeProxySettings({"", "3128", "u", "p"});
             return std::string(bytes.begin(), bytes.end());
         }()},
    };
    const textrel::ProxyConfig earlier{"127.0.0.1", 8080, "old", "older"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(m_proxyFile, c.bytes);
        // Each case starts unticked, so that the click is a tick and reads the file. setProxy puts
        // the earlier settings back for the comparison below.
        m_form.CheckBox1->setChecked(false);
        m_form.httpClient().setProxy(earlier);

        MessageBoxAnswerer answerer;
        clickCheckBox();
        EXPECT_EQ(answerer.texts(), QStringList{kBadProxy});
        EXPECT_FALSE(answerer.details().value(0).isEmpty());
        EXPECT_FALSE(m_form.CheckBox1->isChecked());
        // The label tells that the file exists, not that it is usable, so it stays although the
        // box has unticked itself.
        EXPECT_EQ(m_form.Label1->text(), QStringLiteral("Прокси существуют"));
        EXPECT_EQ(clientProxy().ProxyServer, earlier.ProxyServer);
        EXPECT_EQ(clientProxy().ProxyPort, earlier.ProxyPort);
        EXPECT_EQ(clientProxy().ProxyUsername, earlier.ProxyUsername);
        EXPECT_EQ(clientProxy().ProxyPassword, earlier.ProxyPassword);
    }
}

TEST_F(ProxyCheckBoxTest, CancelLeavesTheFileAndTheClient) {
    textrel::saveProxySettings(m_proxyFile, {"10.0.0.1", "3128", "user", "secret"});
    clickCheckBox();
    ASSERT_EQ(clientProxy().ProxyServer, "10.0.0.1");
    const std::string before = readBytes(m_proxyFile);

    m_dialog.show();
    m_dialog.Edit1->setText(QStringLiteral("other.example"));
    m_dialog.Edit2->setText(QStringLiteral("8080"));
    QTest::mouseClick(m_dialog.Button2, Qt::LeftButton);

    EXPECT_EQ(readBytes(m_proxyFile), before);
    EXPECT_EQ(clientProxy().ProxyServer, "10.0.0.1");
    EXPECT_EQ(clientProxy().ProxyPort, 3128);
    EXPECT_TRUE(m_form.CheckBox1->isChecked());
}

TEST_F(ProxyCheckBoxTest, PostsGoThroughTheProxyAndDirectlyAgainOnceUnticked) {
    m_dialog.show();
    {
        MessageBoxAnswerer answerer;
        saveThroughDialog(m_dialog, QStringLiteral("127.0.0.1"), QString::number(m_proxy.port()),
                          QStringLiteral("user"), QStringLiteral("secret"));
        EXPECT_EQ(answerer.texts(), QStringList{kPasswordInFile});
    }
    clickCheckBox();

    EXPECT_EQ(sendFonex(), QStringList{QStringLiteral("Cообщение отправлено!")});
    ASSERT_TRUE(m_proxy.waitForRequests(1));
    const std::string proxied = m_proxy.request(0);
    const std::string gateway = "127.0.0.1:" + std::to_string(m_gateway.port());
    EXPECT_EQ(proxied.substr(0, proxied.find("\r\n")),
              "POST http://" + gateway + "/cgi-bin/sms.pl?sms=send HTTP/1.0");
    EXPECT_NE(proxied.find("\r\nProxy-Connection: keep-alive\r\n"), std::string::npos);
    EXPECT_NE(proxied.find("\r\nHost: " + gateway + "\r\n"), std::string::npos);
    // A proxy that does not ask for the credentials never sees them.
    EXPECT_EQ(proxied.find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(m_gateway.connectionCount(), 0u);

    clickCheckBox();
    EXPECT_EQ(clientProxy().ProxyServer, "");
    EXPECT_EQ(sendFonex(), QStringList{QStringLiteral("Cообщение отправлено!")});
    ASSERT_TRUE(m_gateway.waitForRequests(1));
    const std::string direct = m_gateway.request(0);
    EXPECT_EQ(direct.substr(0, direct.find("\r\n")), "POST /cgi-bin/sms.pl?sms=send HTTP/1.0");
    EXPECT_EQ(direct.find("Proxy-"), std::string::npos);
    EXPECT_EQ(m_proxy.requests().size(), 1u);
}

// A proxy record that another user put in a shared folder would carry the
// posts, and the password, through their proxy: ticking the box refuses it,
// "Да" leaves it theirs, and each box says why below its fixed text.
TEST_F(ProxyCheckBoxTest, AnotherUsersRecordIsNeitherUsedNorReplacedAndTheBoxesSayWhy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file takes root to make";
    }
    textrel::saveProxySettings(m_proxyFile, {"127.0.0.1", std::to_string(m_proxy.port()), "", ""});
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 01777), 0);
    ASSERT_EQ(::chown(m_proxyFile.c_str(), textrel::test::kOtherUser, textrel::test::kOtherGroup),
              0);
    ASSERT_EQ(::chmod(m_proxyFile.c_str(), 0666), 0);
    const std::string before = readBytes(m_proxyFile);
    const QString reason = QStringLiteral("такой файл мог подложить кто угодно");
    {
        MessageBoxAnswerer answerer;
        clickCheckBox();
        EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Ошибка при чтении данных")});
        EXPECT_TRUE(answerer.details().value(0).contains(reason))
            << answerer.details().value(0).toStdString();
        EXPECT_FALSE(m_form.CheckBox1->isChecked());
        EXPECT_EQ(clientProxy().ProxyServer, "");
    }
    {
        MessageBoxAnswerer answerer;
        m_dialog.show();
        saveThroughDialog(m_dialog, QStringLiteral("10.0.0.1"), QStringLiteral("3128"), QString(),
                          QString());
        EXPECT_EQ(answerer.texts(), QStringList{kWriteFailed});
        EXPECT_TRUE(answerer.details().value(0).contains(reason))
            << answerer.details().value(0).toStdString();
    }
    EXPECT_EQ(readBytes(m_proxyFile), before);
    EXPECT_EQ(m_dir.listing(), "proxy.ini");
}

// The window reads the keyring when the proxy asks for credentials (407):
// the password the record leaves out answers the challenge; with the
// keyring locked, the send's box says where the password is.
TEST_F(ProxyCheckBoxTest, AProxysChallengeIsAnsweredWithTheKeyringsPassword) {
    const std::string kChallenge =
        "HTTP/1.0 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n";
    textrel::test::SecretServiceSession keyring;
    if (!keyring.unavailable().empty()) {
        GTEST_SKIP() << keyring.unavailable();
    }
    const std::string port = std::to_string(m_proxy.port());
    ASSERT_TRUE(keyring.store("127.0.0.1", port, "user", "пароль"));
    textrel::saveProxySettings(m_proxyFile, {"127.0.0.1", port, "user", ""});
    clickCheckBox();
    EXPECT_EQ(clientProxy().ProxyPassword, "");  // not before the proxy asks

    m_proxy.setReplies({textrel::test::Reply::answer(kChallenge)});
    EXPECT_EQ(sendFonex(), QStringList{QStringLiteral("Cообщение отправлено!")});
    ASSERT_TRUE(m_proxy.waitForRequests(2));
    // base64 of «user:пароль» in UTF-8.
    EXPECT_NE(
        m_proxy.request(1).find("\r\nProxy-Authorization: Basic dXNlcjrQv9Cw0YDQvtC70Yw=\r\n"),
        std::string::npos)
        << m_proxy.request(1);

    ASSERT_TRUE(keyring.lock());
    clickCheckBox();
    clickCheckBox();  // ticked again: the record read anew, its password not yet looked up
    m_proxy.setReplies({textrel::test::Reply::answer(kChallenge)});
    MessageBoxAnswerer answerer;
    m_form.Edit1->setText(QStringLiteral("123456"));
    m_form.Memo1->setPlainText(QStringLiteral("privet"));
    QTest::mouseClick(m_form.Button1, Qt::LeftButton);
    EXPECT_EQ(answerer.texts(),
              QStringList{QStringLiteral("Прошла сетевая ошибка, проверьте соединение")});
    ASSERT_EQ(answerer.details().size(), 1);
    EXPECT_TRUE(answerer.details()[0].contains(
        QStringLiteral("пароль прокси не получен: в proxy.ini его нет, а связка ключей заперта")))
        << answerer.details()[0].toStdString();
}

}  // namespace
