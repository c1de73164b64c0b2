#pragma once

#include <QGroupBox>

namespace textrel::ui {

// A group box drawn the way its layout was made: the frame's top line runs
// through the middle of the caption, and the caption interrupts it. The
// widgets' own style draws the caption above the line, where the bevels that
// the layout puts 16 pixels down run over it.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr);

    // Where the caption is drawn and where the frame's top line runs.
    QRect captionRect() const;
    int frameTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace textrel::ui
