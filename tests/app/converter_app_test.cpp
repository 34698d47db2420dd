// Start and end of the program: one copy per user, the window run until it
// closes, and the refusal to start without memory for the canvases.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "app/converter_app.h"
#include "app/instance_channel.h"
#include "app/main_dialog.h"
#include "app/path_bytes.h"
#include "app/termination_signals.h"
#include "app/user_prompts.h"
#include "image/memory.h"
#include "palm/document_reader.h"
#include "pipeline/file_writer.h"
#include "tests/app/fake_prompts.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

class ConverterAppTest : public QObject {
  Q_OBJECT

 private:
  CTempFolder m_folder;
  int m_names = 0;

  static std::vector<std::uint8_t> PngBytes(QColor color) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {png.begin(), png.end()};
  }

  // A socket path of its own for each test, so no test meets a running copy.
  QString FreshChannelName() {
    return QString::fromStdString((m_folder / ("channel" + std::to_string(++m_names))).string());
  }

 private slots:
  // Remembered folders go to a settings file of the test's own.
  void initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((m_folder / "config").string()));
  }

  void firstCopyListensAndLaterCopyAsksItToRaise() {
    const QString name = FreshChannelName();
    CInstanceChannel first(name);
    QVERIFY(!first.HandOverToRunningCopy());
    QVERIFY(first.IsListening());
    QSignalSpy raised(&first, &CInstanceChannel::RaiseRequested);

    CFakeInstallAide installAide;
    CFakePrompts prompts;
    CConverterApp second(installAide, prompts, name);
    QCOMPARE(second.InitInstance(), 0);
    QVERIFY(prompts.mainWindowTitles.isEmpty());  // no second window
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.count(), 1);
  }

  // A socket left behind by a copy that crashed must neither stop the
  // program from starting nor make it hand over to nobody.
  void staleSocketIsTakenOver() {
    const QString name = FreshChannelName();
    {
      QFile stale(name);
      QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    CInstanceChannel first(name);
    QVERIFY(!first.HandOverToRunningCopy());
    QVERIFY(first.IsListening());
    CInstanceChannel second(name);
    QVERIFY(second.HandOverToRunningCopy());
  }

  void programRunsWindowAndRaisesItForLaterCopy() {
    const QString name = FreshChannelName();
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    bool restored = false;
    prompts.whileModal = [&](QDialog& dialog) {
      auto* window = qobject_cast<CMainDialog*>(&dialog);
      if (!window) return int(QDialog::Rejected);
      window->showMinimized();
      CFakePrompts laterPrompts;
      CConverterApp later(installAide, laterPrompts, name);
      if (later.InitInstance() != 0 || !laterPrompts.mainWindowTitles.isEmpty()) return int(QDialog::Rejected);
      restored = QTest::qWaitFor([window] { return !(window->windowState() & Qt::WindowMinimized); }, 5000);
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, name);
    QCOMPARE(app.InitInstance(), 0);
    QCOMPARE(prompts.mainWindowTitles, QStringList{QStringLiteral("Tavrel Desktop")});
    QVERIFY(prompts.modalTitles.isEmpty());
    QVERIFY(restored);

    // Once the window has closed, the next start is a first copy again.
    CInstanceChannel next(name);
    QVERIFY(!next.HandOverToRunningCopy());
  }

  void noMemoryForCanvasesEndsWithMessage() {
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    CConverterApp app(installAide, prompts, FreshChannelName());
    CAllocationFailure noMemory(0);
    QCOMPARE(app.InitInstance(), 1);
    QCOMPARE(prompts.messages.size(), std::size_t(1));
    QCOMPARE(prompts.messages[0].text, QStringLiteral("Not enough memory to start."));
    QCOMPARE(prompts.messages[0].caption, QStringLiteral("Error"));
    QVERIFY(prompts.mainWindowTitles.isEmpty());
  }

  // tavrel-desktop FILE opens FILE once the window shows; a later
  // tavrel-desktop FILE hands its FILE (by its absolute path, whatever the
  // bytes) to the running window, which loads it and comes to the front.
  void filesGivenAtStartAreOpened() {
    const QString name = FreshChannelName();
    const std::filesystem::path first = m_folder / "first.png";
    const std::filesystem::path second = m_folder / "odd\nname %41.png";
    for (const auto& path : {first, second}) {
      QImage picture(64, 48, QImage::Format_RGB32);
      picture.fill(path == first ? Qt::blue : Qt::green);
      QVERIFY(picture.save(QString::fromStdString(path.string()), "PNG"));
    }
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    QStringList titles;
    prompts.whileModal = [&](QDialog& dialog) {
      auto* window = qobject_cast<CMainDialog*>(&dialog);
      if (!window) return int(QDialog::Rejected);
      if (!QTest::qWaitFor([window] { return window->State().IsLoaded(); }, 5000)) return int(QDialog::Rejected);
      titles << window->windowTitle();
      window->showMinimized();
      CFakePrompts laterPrompts;
      CConverterApp later(installAide, laterPrompts, name);
      // Given relative to the working folder, as a shell would.
      const QString previous = QDir::currentPath();
      QDir::setCurrent(QString::fromStdString(m_folder.path().string()));
      const int status = later.InitInstance({QString::fromStdString(second.filename().string())});
      QDir::setCurrent(previous);
      if (status != 0 || !laterPrompts.mainWindowTitles.isEmpty()) return int(QDialog::Rejected);
      (void)QTest::qWaitFor([window] { return window->windowTitle().startsWith(QStringLiteral("odd")); }, 5000);
      titles << window->windowTitle();
      if (window->windowState() & Qt::WindowMinimized) titles << QStringLiteral("still minimised");
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, name);
    QCOMPARE(app.InitInstance({QString::fromStdString(first.string())}), 0);
    QCOMPARE(titles, (QStringList{QStringLiteral("first.png - Tavrel Desktop"), QStringLiteral("odd\nname %41.png - Tavrel Desktop")}));
    QVERIFY(prompts.messages.empty());
  }

  // The program itself started again with a file while the Save chooser is
  // open: the file waits behind the chooser, Save writes the picture the
  // chooser was opened for under that picture's name, and the handed-over
  // file opens once the chooser has closed.
  void fileHandedOverWhileSavingWaitsForTheChooser() {
    const std::filesystem::path runtime = m_folder / "saving";
    std::filesystem::create_directories(runtime);
    WriteFileBytes(runtime / "blue.png", PngBytes(Qt::blue));
    WriteFileBytes(runtime / "green.png", PngBytes(Qt::green));
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    prompts.fileAnswer = QString::fromStdString((runtime / "blue.pdb").string());
    CMainDialog* window = nullptr;
    QStringList titles;
    prompts.whileChoosing = [&] {
      const CommandResult run = RunCommand("XDG_RUNTIME_DIR='" + runtime.string() + "' '" TAVREL_DESKTOP_PROGRAM "' '" +
                                           (runtime / "green.png").string() + "' 2>&1");
      if (run.exitCode != 0) titles << QString::fromStdString(run.output);
      QTest::qWait(500);  // the chooser's own event loop, in which the files arrive
      titles << window->windowTitle();
    };
    prompts.whileModal = [&](QDialog& dialog) {
      window = qobject_cast<CMainDialog*>(&dialog);
      if (!window || !QTest::qWaitFor([&] { return window->State().IsLoaded(); }, 5000)) return int(QDialog::Rejected);
      window->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
      (void)QTest::qWaitFor([&] { return window->windowTitle().startsWith(QStringLiteral("green")); }, 5000);
      titles << window->windowTitle();
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, QString::fromStdString((runtime / "tavrel-desktop").string()));
    QCOMPARE(app.InitInstance({QString::fromStdString((runtime / "blue.png").string())}), 0);
    QCOMPARE(titles, (QStringList{QStringLiteral("blue.png - Tavrel Desktop"), QStringLiteral("green.png - Tavrel Desktop")}));
    DocumentContents saved;
    QVERIFY(ReadDrawingDocumentFile((runtime / "blue.pdb").string(), saved).ok());
    QCOMPARE(QByteArray::fromStdString(saved.documentName), QByteArray("blue"));
    const RgbRaster picture = RenderDocumentPicture(saved, false);
    QCOMPARE(QColor(picture.rgb.at(0), picture.rgb.at(1), picture.rgb.at(2)), QColor(Qt::blue));
  }

  // A file handed over by a later copy that the window answers with a
  // message box or a question: that copy has gone while the box is open,
  // and the window lives on when the box closes.
  void handedFileAnsweredWithABoxOutlivesTheLaterCopy_data() {
    QTest::addColumn<QStringList>("handed");
    QTest::addColumn<QString>("shown");
    const QString broken = QString::fromStdString((m_folder / "broken.png").string());
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n not really");
    file.close();
    QTest::newRow("broken picture") << QStringList{broken} << QStringLiteral("message");
    // A folder without pictures: nothing to ask, only why.
    const std::filesystem::path empty = m_folder / "no pictures";
    std::filesystem::create_directories(empty);
    QTest::newRow("folder") << QStringList{QString::fromStdString(empty.string())} << QStringLiteral("message");
    QTest::newRow("two files") << QStringList{broken, broken} << QStringLiteral("question");
  }

  void handedFileAnsweredWithABoxOutlivesTheLaterCopy() {
    QFETCH(QStringList, handed);
    QFETCH(QString, shown);
    const QString name = FreshChannelName();
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    prompts.whileMessage = [] { QTest::qWait(300); };
    bool raisedAgain = false;
    prompts.whileModal = [&](QDialog& dialog) {
      auto* window = qobject_cast<CMainDialog*>(&dialog);
      if (!window) return int(QDialog::Rejected);
      CFakePrompts laterPrompts;
      if (CConverterApp(installAide, laterPrompts, name).InitInstance(handed) != 0) return int(QDialog::Rejected);
      if (!QTest::qWaitFor([&] { return !prompts.shown.isEmpty(); }, 5000)) return int(QDialog::Rejected);
      // The window still answers the next copy.
      window->showMinimized();
      CFakePrompts nextPrompts;
      if (CConverterApp(installAide, nextPrompts, name).InitInstance() != 0) return int(QDialog::Rejected);
      raisedAgain = QTest::qWaitFor([window] { return !(window->windowState() & Qt::WindowMinimized); }, 5000);
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, name);
    QCOMPARE(app.InitInstance(), 0);
    QCOMPARE(prompts.shown, QStringList{shown});
    QVERIFY(raisedAgain);
  }

  // A picture whose name is not UTF-8 (an old Latin-1 name) opens by the
  // very bytes of its name: given to the window at its start, and handed
  // over by the program itself started later with it on its command line.
  void picturesNamedInBytesThatAreNotUtf8AreOpened() {
    const std::filesystem::path runtime = m_folder / "runtime";
    std::filesystem::create_directories(runtime);
    const std::string first = "caf\xe9 photo.png";
    const std::string later = "na\xefve \xff.png";
    for (const std::string& name : {first, later}) WriteFileBytes(m_folder / name, PngBytes(name == first ? Qt::blue : Qt::red));
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    QStringList titles;
    prompts.whileModal = [&](QDialog& dialog) {
      auto* window = qobject_cast<CMainDialog*>(&dialog);
      if (!window || !QTest::qWaitFor([window] { return window->State().IsLoaded(); }, 5000)) return int(QDialog::Rejected);
      titles << window->windowTitle();
      // Named relative to its working folder, as a shell would.
      const CommandResult run = RunCommand("cd '" + m_folder.path().string() + "' && XDG_RUNTIME_DIR='" + runtime.string() +
                                           "' '" TAVREL_DESKTOP_PROGRAM "' '" + later + "' 2>&1");
      if (run.exitCode != 0) titles << QString::fromStdString(run.output);
      (void)QTest::qWaitFor([&] { return window->windowTitle() != titles.front(); }, 5000);
      titles << window->windowTitle();
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, QString::fromStdString((runtime / "tavrel-desktop").string()));
    QCOMPARE(app.InitInstance({PathFromBytes((m_folder / first).string())}), 0);
    QCOMPARE(titles, (QStringList{QStringLiteral("caf\uFFFD photo.png - Tavrel Desktop"),
                                  QStringLiteral("na\uFFFDve \uFFFD.png - Tavrel Desktop")}));
    QVERIFY(prompts.messages.empty());
  }

  // The program's own window is an ordinary window: running it blocks no
  // other window, and the window manager is not told it is modal.
  void mainWindowIsNotModal() {
    CFakeInstallAide installAide;
    CFakePrompts unused;
    CMainDialog window(installAide, unused);
    QVERIFY(window.OnInitDialog());
    bool modal = true;
    QTimer::singleShot(0, &window, [&] {
      modal = window.isModal() || window.windowModality() != Qt::NonModal || !window.isVisible();
      window.close();
    });
    CDesktopPrompts prompts;
    QCOMPARE(prompts.RunMainWindow(window), int(QDialog::Rejected));
    QVERIFY(!modal);
    QVERIFY(!window.isVisible());
  }

  // SIGTERM or SIGHUP (the session ends) while the window writes a file:
  // the program is not killed in the middle; the write finishes, then every
  // event loop ends and the exit status is 128 + the signal.
  void terminationSignalsLetThePendingWriteFinish() {
    for (const int signal : {SIGTERM, SIGHUP}) {
      const std::filesystem::path target = m_folder / ("pending-" + std::to_string(signal) + ".pdb");
      const std::vector<std::uint8_t> bytes(29353, std::uint8_t(signal));
      const CTerminationSignals termination;
      bool written = false;
      QTimer::singleShot(0, [&] {
        raise(signal);  // as if it came while the bytes were going out
        written = WriteFileAtomically(target.string(), bytes).ok();
      });
      QTimer guard;
      guard.setSingleShot(true);
      connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
      guard.start(10000);
      QCOMPARE(QCoreApplication::exec(), 128 + signal);
      QVERIFY(written);
      QCOMPARE(ReadFileBytes(target), bytes);
      QVERIFY(Leftovers(m_folder.path()).empty());
      QCOMPARE(termination.ExitStatus(0), 128 + signal);
    }
  }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::ConverterAppTest)
#include "converter_app_test.moc"
