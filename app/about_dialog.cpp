#include "app/about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/app_resources.h"

namespace tavrel {
namespace {

// Beside the icon, one line each; the last shares its row with OK.
constexpr const char* kLines[] = {
    "Tavrel Desktop Version 1.0",
    "Pictures made into Palm drawings.",
    "\u00a9 2025 the Tavrel developers.",
    "Made for Palm OS handhelds.",
};

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tavrel Desktop"));
  auto* grid = new QGridLayout(this);
  // As large as its texts in its font, no larger.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  auto* icon = new QLabel(this);
  icon->setPixmap(IconPixmap(*this));
  grid->addWidget(icon, 0, 0, int(std::size(kLines)), 1, Qt::AlignLeft | Qt::AlignTop);
  for (int row = 0; row < int(std::size(kLines)); ++row) {
    auto* line = new QLabel(QString::fromUtf8(kLines[row]), this);
    line->setTextFormat(Qt::PlainText);
    grid->addWidget(line, row, 1);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  grid->addWidget(ok, int(std::size(kLines)) - 1, 2, Qt::AlignBottom);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Laid out in its font and style now, before it first shows.
  ensurePolished();
  grid->activate();
}

}  // namespace tavrel
