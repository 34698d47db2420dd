// tavrel-desktop: the desktop window of the converter.

#include <QApplication>

#include "app/app_resources.h"
#include "app/converter_app.h"
#include "app/user_prompts.h"
#include "pipeline/install_aide.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tavrel-desktop"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  // Lets the desktop match the window to its .desktop file and icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(tavrel::kDesktopFileName));
  QApplication::setWindowIcon(tavrel::AppIcon());

  tavrel::CInstallAide installAide;
  tavrel::CDesktopPrompts prompts;
  tavrel::CConverterApp converter(installAide, prompts);
  return converter.InitInstance();
}
