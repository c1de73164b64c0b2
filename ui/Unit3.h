/*
 * Declares the about window; its widgets are public pointers, set in the constructor and owned by
 * their Qt parents, while eventFilter catches typing in the notice.
 */
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The about window.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Image1;
    QPushButton* Button1;
    QPlainTextEdit* Memo1;

public Q_SLOTS:
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Memo1KeyPress();
};
