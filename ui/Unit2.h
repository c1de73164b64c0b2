#pragma once

#include <QDialog>
#include <filesystem>

#include "core/files/data_paths.h"
#include "core/settings/proxy_settings.h"
#include "core/settings/secret_store.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The proxy dialog: saves the proxy settings file, its password in the
// desktop keyring when one takes it. It never reads the file; the main
// window's check box does. Opened with a server, port and user name but no
// password in its edits, it takes the keyring's password for them.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr,
                    std::filesystem::path proxyFile = textrel::DataPaths().proxy,
                    textrel::SecretStore* keyring = &textrel::desktopKeyring());

    QGroupBox* GroupBox1;
    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QPushButton* Button2;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    textrel::ProxySettings typedSettings() const;
    void takeKeyringPassword();
    // Says on the password edit where the password lies.
    void showPasswordPlace(const QString& place);

    std::filesystem::path m_proxyFile;
    textrel::SecretStore* m_keyring;
    bool m_portFitted = false;
};
