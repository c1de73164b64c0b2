#include "ui/Unit4.h"

#include <utility>

TForm4::TForm4(textrel::HistoryFile history, QWidget* parent)
    : QDialog(parent), m_history(std::move(history)) {
    setObjectName(QStringLiteral("Form4"));
}
