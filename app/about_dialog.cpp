#include "app/about_dialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include "app/app_resources.h"
#include "image/library_versions.h"

namespace tavrel {
namespace {

constexpr char kReadme[] = "doc/tavrel/README.md";
// So that the library line is about as wide as the others.
constexpr int kLibrariesPerLine = 3;

QString LibrariesText() {
  QStringList libraries;
  for (const std::string& library : LibraryVersions()) libraries << QString::fromStdString(library);
  libraries << QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()));
  QStringList lines;
  for (qsizetype first = 0; first < libraries.size(); first += kLibrariesPerLine)
    lines << libraries.mid(first, kLibrariesPerLine).join(QStringLiteral(", "));
  return QStringLiteral("Libraries: ") + lines.join(QStringLiteral(",\n"));
}

// "Help: README.md, "The desktop program"", the file's name a link to it.
QLabel* HelpLine(QWidget* parent) {
  const QString file = HelpFile();
  const QString section = QStringLiteral(", section \"The desktop program\"");
  auto* line = new QLabel(parent);
  line->setObjectName(QStringLiteral("helpLink"));
  if (file.isEmpty()) {
    line->setTextFormat(Qt::PlainText);
    line->setText(QStringLiteral("Help: README.md") + section);
    return line;
  }
  line->setTextFormat(Qt::RichText);
  line->setText(QStringLiteral("Help: <a href=\"%1\">README.md</a>%2")
                    .arg(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).toHtmlEscaped(), section.toHtmlEscaped()));
  // Opened by the desktop's viewer; the link is reached with Tab too.
  line->setOpenExternalLinks(true);
  line->setTextInteractionFlags(Qt::TextBrowserInteraction);
  return line;
}

}  // namespace

QString HelpFile() {
  if (QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String(kReadme));
      !installed.isEmpty())
    return installed;
  const QString program = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {program + QStringLiteral("/../share/") + QLatin1String(kReadme), program + QStringLiteral("/README.md")})
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  return QString();
}

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tavrel Desktop"));
  const QString lines[] = {
      QStringLiteral("Tavrel Desktop Version " TAVREL_VERSION),
      QStringLiteral("Pictures made into Palm drawings, for Palm OS handhelds."),
      QStringLiteral("Copyright 2026 the Tavrel Desktop developers. All rights reserved:\n"
                     "no licence for copying or redistribution has been published yet."),
      LibrariesText(),
  };
  auto* grid = new QGridLayout(this);
  // As large as its texts in its font, no larger.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  const int rows = int(std::size(lines)) + 1;
  auto* icon = new QLabel(this);
  icon->setPixmap(IconPixmap(*this));
  icon->setAccessibleName(QStringLiteral("Tavrel Desktop icon"));
  grid->addWidget(icon, 0, 0, rows, 1, Qt::AlignLeft | Qt::AlignTop);
  for (int row = 0; row < int(std::size(lines)); ++row) {
    auto* line = new QLabel(lines[row], this);
    line->setTextFormat(Qt::PlainText);
    // The version and the libraries can be copied into a bug report.
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(line, row, 1);
  }
  grid->addWidget(HelpLine(this), rows - 1, 1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  grid->addWidget(ok, rows - 1, 2, Qt::AlignBottom);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Laid out in its font and style now, before it first shows.
  ensurePolished();
  grid->activate();
}

}  // namespace tavrel
