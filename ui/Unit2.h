#pragma once

#include <QDialog>
#include <filesystem>

#include "core/files/data_paths.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The proxy dialog: saves the proxy settings file. It never reads the file;
// the main window's check box does.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr,
                    std::filesystem::path proxyFile = textrel::DataPaths().proxy);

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
    std::filesystem::path m_proxyFile;
    bool m_portFitted = false;
};
