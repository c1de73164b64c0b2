#pragma once

#include <QDialog>
#include <filesystem>

// The proxy dialog: saves the proxy settings file.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr, std::filesystem::path proxyFile = "proxy.ini");

private:
    std::filesystem::path m_proxyFile;
};
