// Start and end of the program: one copy per user, the window run until it
// closes, and the refusal to start without memory for the canvases.

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "app/converter_app.h"
#include "app/instance_channel.h"
#include "app/main_dialog.h"
#include "image/memory.h"
#include "tests/app/fake_prompts.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

class ConverterAppTest : public QObject {
  Q_OBJECT

 private:
  CTempFolder m_folder;
  int m_names = 0;

  // A socket path of its own for each test, so no test meets a running copy.
  QString FreshChannelName() {
    return QString::fromStdString((m_folder / ("channel" + std::to_string(++m_names))).string());
  }

 private slots:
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
    QVERIFY(prompts.modalTitles.isEmpty());  // no second window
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
      if (later.InitInstance() != 0 || !laterPrompts.modalTitles.isEmpty()) return int(QDialog::Rejected);
      restored = QTest::qWaitFor([window] { return !(window->windowState() & Qt::WindowMinimized); }, 5000);
      return int(QDialog::Accepted);
    };
    CConverterApp app(installAide, prompts, name);
    QCOMPARE(app.InitInstance(), 0);
    QCOMPARE(prompts.modalTitles, QStringList{QStringLiteral("Tavrel Desktop")});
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
    QVERIFY(prompts.modalTitles.isEmpty());
  }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::ConverterAppTest)
#include "converter_app_test.moc"
