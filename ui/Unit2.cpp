#include "ui/Unit2.h"

#include <utility>

TForm2::TForm2(QWidget* parent, std::filesystem::path proxyFile)
    : QDialog(parent), m_proxyFile(std::move(proxyFile)) {
    setObjectName(QStringLiteral("Form2"));
}
