#include "ui/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "ui/plain_text.h"

namespace textrel::ui {

QString applicationTitle() {
    return QStringLiteral("Quillowind's Textrel");
}

int captionRoom(const QString& caption) {
    // Window managers set captions in a bold title font, centred between the
    // window's icon on one side and up to three buttons on the other; Qt's own
    // allowance (50 pixels) leaves "Quillowind's Textrel" elided under openbox.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    constexpr int kButtonsOnEachSide = 3;
    const int button = metrics.height() + 10;
    return metrics.horizontalAdvance(caption) + 2 * kButtonsOnEachSide * button;
}

void showMessage(QWidget* parent, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
    }
    // The texts say what came from outside: a name, a link, a gateway's answer.
    showTextsPlain(box);
    // A plain OK, as the message boxes of the program always had.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    // The box takes its width from its layout; a spacer across it keeps the
    // caption whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        const int width = captionRoom(box.windowTitle()) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

}  // namespace textrel::ui
