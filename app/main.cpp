// tavrel-desktop: the desktop window of the converter.

#include <QApplication>
#include <QCommandLineParser>

#include "app/app_resources.h"
#include "app/converter_app.h"
#include "app/path_bytes.h"
#include "app/termination_signals.h"
#include "app/user_prompts.h"
#include "pipeline/install_aide.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tavrel-desktop"));
  QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
  // Lets the desktop match the window to its .desktop file and icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(tavrel::kDesktopFileName));
  QApplication::setWindowIcon(tavrel::AppIcon());

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Turns pictures into drawing documents for Palm handhelds."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Pictures to open."), QStringLiteral("[FILE...]"));
  // Read from the bytes themselves: a file's name need not be UTF-8, and
  // the application's own list of arguments would lose the other bytes.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << tavrel::PathFromBytes(argv[i]);
  parser.process(arguments);

  const tavrel::CTerminationSignals termination;
  tavrel::CInstallAide installAide;
  tavrel::CDesktopPrompts prompts;
  tavrel::CConverterApp converter(installAide, prompts);
  return termination.ExitStatus(converter.InitInstance(parser.positionalArguments()));
}
