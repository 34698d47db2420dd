// Choosing the crop in the window's preview: a drag, the wheel, the keys,
// a double-click and the context menu, each checked against what the
// command line writes for the same choice (`tavrel convert --crop`,
// `--fit`, `--dither`), record for record.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

#include <filesystem>
#include <string>
#include <vector>

#include "app/canvas_frame.h"
#include "app/main_dialog.h"
#include "palm/document_reader.h"
#include "tests/app/test_window.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<Bytes>;

// A tall picture with something at every height: bands of colour with a
// diagonal, so that any move of the crop shows.
void WriteTallPicture(const QString& path) {
  QImage image(640, 960, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int band = 0; band < 12; ++band)
    painter.fillRect(0, band * 80, 640, 80, QColor::fromHsv(band * 29 % 360, 150 + band * 8, 120 + band * 10));
  painter.setPen(QPen(Qt::black, 9));
  painter.drawLine(0, 0, 640, 960);
  painter.end();
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
}

// The records of a document file (the database header holds dates); a
// file that cannot be read gives one record that no document has.
Records RecordsOf(const std::string& path) {
  if (!std::filesystem::exists(path)) return {Bytes{'m', 'i', 's', 's', 'i', 'n', 'g'}};
  const Bytes bytes = ReadFileBytes(path);
  DocumentContents contents;
  if (!ReadDrawingDocument(bytes, contents)) return {Bytes{'u', 'n', 'r', 'e', 'a', 'd'}};
  Records records;
  for (const RecordInfo& record : contents.records)
    records.emplace_back(bytes.begin() + record.offset, bytes.begin() + record.offset + record.size);
  return records;
}

}  // namespace

class CropEditorTest : public QObject {
  Q_OBJECT

  struct Window : CTestWindow {
    CCanvasFrame* preview() const { return Find<CCanvasFrame>("previewFrame"); }
    // The middle of the picture shown in the preview, in its coordinates.
    QPoint middle() const { return preview()->CanvasOrigin() + QPoint(80, 70) * preview()->Scale(); }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      QMouseEvent event(type, at, preview()->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(preview(), &event);
    }
    // Drags the picture in the preview by `by`, in steps as a hand would.
    void drag(QPoint by) {
      mouse(QEvent::MouseButtonPress, middle());
      for (int step = 1; step <= 4; ++step) mouse(QEvent::MouseMove, middle() + by * step / 4, Qt::NoButton);
      mouse(QEvent::MouseButtonRelease, middle() + by);
    }
    // Right-clicks the preview and chooses `item`; the menu's items.
    QStringList menu(const QString& item) {
      prompts.menuItems.clear();
      prompts.menuAnswer = item;
      const QPoint at = preview()->mapTo(&dialog, middle());
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.mapToGlobal(at));
      QApplication::sendEvent(preview(), &event);
      return prompts.menuItems;
    }
    // Saves through the Save button into `path`; its records.
    Records save(const std::string& path) {
      prompts.fileAnswer = QString::fromStdString(path);
      Find<QPushButton>("saveButton")->click();
      return RecordsOf(path);
    }
  };

  CTempFolder m_folder;
  QString m_picture;
  int m_saves = 0;

  bool Load(Window& window, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window.dialog, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window.dialog, &drop);
    QCoreApplication::sendPostedEvents();
    return window.dialog.State().IsLoaded();
  }

  std::string NextFile() { return (m_folder / ("saved-" + std::to_string(++m_saves) + ".pdb")).string(); }

  // What `tavrel convert ARGUMENTS` writes for the picture.
  Records CommandLine(const std::string& arguments) {
    const std::string out = NextFile();
    const CommandResult run = RunCommand(ShellQuoted(TAVREL_BINARY_DIR "/tavrel") + " convert -q " + arguments + " -o " +
                                         ShellQuoted(out) + " " + ShellQuoted(m_picture.toStdString()));
    if (run.exitCode != 0) return {Bytes{'f', 'a', 'i', 'l', 'e', 'd'}};
    return RecordsOf(out);
  }

  static PixelRect Box(const Window& window) { return window.dialog.State().Choice().crop.box; }

 private slots:
  void initTestCase() {
    m_picture = QString::fromStdString((m_folder / "tall.png").string());
    WriteTallPicture(m_picture);
    if (!QFileInfo::exists(QStringLiteral(TAVREL_BINARY_DIR "/tavrel"))) QSKIP("the tavrel command is not built");
  }

  // The centred crop of 640 x 960 is 640 x 560 at y 200; a preview pixel is
  // 4 picture pixels, so dragging the picture down 30 moves the crop up 120.
  void dragMovesTheCropAndSaveStoresIt() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Load(window, m_picture));
    const QDir artifacts(QStringLiteral(TAVREL_BINARY_DIR "/test-artifacts"));
    QVERIFY(artifacts.mkpath(QStringLiteral(".")));
    QVERIFY(window.dialog.grab().save(artifacts.filePath(QStringLiteral("crop-before-drag.png"))));
    const QImage before = window.preview()->Shown();

    window.drag(QPoint(25, 30));  // sideways too: the crop spans the width, so only up
    QCOMPARE(window.dialog.State().Choice().crop.placement, CropPlacement::kBox);
    const PixelRect box = Box(window);
    QCOMPARE(QRect(box.x, box.y, box.width, box.height), QRect(0, 80, 640, 560));
    // The status line tells it as `tavrel convert -v` does.
    QCOMPARE(window.Find<QLabel>("statusLine")->text(), QStringLiteral("crop 0,80,640,560"));
    QVERIFY(window.preview()->Shown() != before);
    QVERIFY(window.dialog.grab().save(artifacts.filePath(QStringLiteral("crop-after-drag.png"))));
    QCOMPARE(window.save(NextFile()), CommandLine("--crop 0,80,640,560"));
    // What is shown is what was stored.
    QCOMPARE(window.preview()->Shown(), ImageFromSurface(window.dialog.State().Preview().Surface()));

    // A drag past the edge stops there.
    window.drag(QPoint(0, 200));
    QCOMPARE(Box(window).y, 0);
    QCOMPARE(window.save(NextFile()), CommandLine("--crop top"));

    // Double-click: the centre again, as without any choice.
    window.mouse(QEvent::MouseButtonDblClick, window.middle());
    QVERIFY(window.dialog.State().Choice() == ConversionChoice{});
    QCOMPARE(window.save(NextFile()), CommandLine(""));
  }

  // In an enlarged window a preview pixel is a block of screen pixels: the
  // picture follows the pointer as closely as at the natural size.
  void dragInAnEnlargedPreviewFollowsThePointer() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Load(window, m_picture));
    window.dialog.resize(window.dialog.size() * 2);
    QTRY_COMPARE(window.preview()->Scale(), 2);
    window.drag(QPoint(0, 60));  // 30 preview pixels, as the drag of 30 at the natural size
    const PixelRect box = Box(window);
    QCOMPARE(QRect(box.x, box.y, box.width, box.height), QRect(0, 80, 640, 560));
  }

  void theWheelAndTheKeysResizeAndNudge() {
    Window window;
    QVERIFY(Load(window, m_picture));
    window.preview()->setFocus();
    QWheelEvent forward(window.middle(), window.preview()->mapToGlobal(window.middle()), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.preview(), &forward);
    // A tenth shorter (582 x 509), around the middle of the crop.
    QCOMPARE(QRect(Box(window).x, Box(window).y, Box(window).width, Box(window).height), QRect(29, 226, 582, 509));
    QTest::keyClick(window.preview(), Qt::Key_Right);  // a preview pixel: 582 / 160 picture pixels
    QCOMPARE(Box(window).x, 33);
    QTest::keyClick(window.preview(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(Box(window).y, 190);
    QTest::keyClick(window.preview(), Qt::Key_Minus);  // larger again, never past the largest 8:7 part
    QTest::keyClick(window.preview(), Qt::Key_Minus);
    QCOMPARE(QRect(Box(window).x, Box(window).y, Box(window).width, Box(window).height), QRect(0, 165, 640, 560));
    const PixelRect b = Box(window);
    QCOMPARE(window.save(NextFile()),
             CommandLine("--crop " + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.width) + "," +
                         std::to_string(b.height)));
  }

  // The status line and "Copy crop" give the crop as the box --crop takes:
  // typed back, it makes the same document. The 8:7 part within a box was
  // shown before ("crop 29,226 581x509" for the box 29,226,582,509), which
  // typed back made another crop. The status line keeps the crop until the
  // next command.
  void theCropIsToldAsTheBoxTheCommandLineTakes() {
    Window window;
    QVERIFY(Load(window, m_picture));
    QWheelEvent forward(window.middle(), window.preview()->mapToGlobal(window.middle()), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.preview(), &forward);
    QCOMPARE(window.Find<QLabel>("statusLine")->text(), QStringLiteral("crop 29,226,582,509"));
    QGuiApplication::clipboard()->clear();
    window.menu(QStringLiteral("Co&py crop (--crop 29,226,582,509)"));
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QStringLiteral("--crop 29,226,582,509"));
    QCOMPARE(window.save(NextFile()), CommandLine(copied.toStdString()));
    window.menu(QStringLiteral("&Top"));
    QCOMPARE(window.Find<QLabel>("statusLine")->text(), QStringLiteral("crop 0,0,640,560"));
    window.menu(QStringLiteral("&Fit whole picture"));
    window.menu(QStringLiteral("Co&py crop (--fit)"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("--fit"));
    // Past the few seconds other news stays.
    QTest::qWait(6500);
    QCOMPARE(window.Find<QLabel>("statusLine")->text(), QStringLiteral("fit 1098x960, picture at 229,0"));
  }

  // Ctrl+Z undoes the crop changes one by one (a whole drag is one),
  // Ctrl+Shift+Z redoes them; in the name field the keys are the field's.
  void undoAndRedoStepThroughTheCropChanges() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    QVERIFY(Load(window, m_picture));
    std::vector<ConversionChoice> steps{window.dialog.State().Choice()};
    window.preview()->setFocus();
    QTest::keyClick(window.preview(), Qt::Key_Plus);
    steps.push_back(window.dialog.State().Choice());
    window.drag(QPoint(0, 20));
    steps.push_back(window.dialog.State().Choice());
    window.menu(QStringLiteral("&Bottom"));
    steps.push_back(window.dialog.State().Choice());
    window.menu(QStringLiteral("&Dither colours"));
    steps.push_back(window.dialog.State().Choice());
    for (std::size_t i = 1; i < steps.size(); ++i) QVERIFY(!(steps[i] == steps[i - 1]));

    const QKeySequence undo(Qt::CTRL | Qt::Key_Z), redo(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    for (std::size_t back = steps.size() - 1; back-- > 0;) {
      QTest::keySequence(window.preview(), undo);
      QVERIFY2(window.dialog.State().Choice() == steps[back], qPrintable(QString::number(back)));
    }
    QTest::keySequence(window.preview(), undo);  // nothing left: stays
    QVERIFY(window.dialog.State().Choice() == steps.front());
    QTest::keySequence(window.preview(), redo);
    QTest::keySequence(window.preview(), redo);
    QVERIFY(window.dialog.State().Choice() == steps[2]);
    const PixelRect b = Box(window);
    QCOMPARE(window.save(NextFile()), CommandLine("--crop " + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                                                  std::to_string(b.width) + "," + std::to_string(b.height)));

    auto* field = window.Find<QLineEdit>("nameField");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Mine"));
    QTest::keySequence(field, undo);
    QCOMPARE(field->text(), QStringLiteral("tall"));
    QVERIFY(window.dialog.State().Choice() == steps[2]);
  }

  // Closing the window (Escape, Ctrl+Q, its close box) with a crop that was
  // neither saved nor sent asks first; Escape while dragging puts the crop
  // back where the drag began.
  void closingAsksOnlyForAnUnsavedCrop_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no change") << "" << -1 << false << true;
    QTest::newRow("a change, cancelled") << "change" << -1 << true << false;
    QTest::newRow("a change, closed without saving") << "change" << 1 << true << true;
    QTest::newRow("a change, saved first") << "change" << 0 << true << true;
    QTest::newRow("a change saved") << "change,save" << -1 << false << true;
    QTest::newRow("a change undone") << "change,undo" << -1 << false << true;
    QTest::newRow("Escape while dragging") << "drag" << -1 << false << false;
  }
  void closingAsksOnlyForAnUnsavedCrop() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    QVERIFY(Load(window, m_picture));
    window.preview()->setFocus();
    const std::string saved = NextFile();
    const QStringList steps = before.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (steps.contains(QStringLiteral("change"))) window.drag(QPoint(0, 20));
    if (steps.contains(QStringLiteral("save"))) window.save(NextFile());
    if (steps.contains(QStringLiteral("undo"))) QTest::keySequence(window.preview(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    if (steps.contains(QStringLiteral("drag"))) {
      window.mouse(QEvent::MouseButtonPress, window.middle());
      window.mouse(QEvent::MouseMove, window.middle() + QPoint(0, 20), Qt::NoButton);
      QCOMPARE(window.dialog.State().Choice().crop.placement, CropPlacement::kBox);
    }
    const ConversionChoice shown = window.dialog.State().Choice();
    window.prompts.fileAnswer = QString::fromStdString(saved);
    window.prompts.choiceAnswers = {answer};
    QTest::keyClick(window.preview(), Qt::Key_Escape);
    QCOMPARE(window.prompts.questions.size(), asked ? 1 : 0);
    if (asked) {
      QVERIFY2(window.prompts.questions[0].contains(QStringLiteral("tall.png")), qPrintable(window.prompts.questions[0]));
      QCOMPARE(window.prompts.questionAnswers[0], (QStringList{"&Save...", "Close &Without Saving"}));
    }
    QCOMPARE(window.dialog.isVisible(), !closed);
    if (answer == 0) QCOMPARE(RecordsOf(saved), CommandLine("--crop 0,120,640,560"));
    if (steps.contains(QStringLiteral("drag"))) {
      QVERIFY(window.dialog.State().Choice() == ConversionChoice{});
      window.mouse(QEvent::MouseButtonRelease, window.middle());
      QVERIFY(window.dialog.State().Choice() == ConversionChoice{});
    } else if (!closed) {
      QVERIFY(window.dialog.State().Choice() == shown);
    }
  }

  // The crop menu has the command line's edges, and greys those the crop
  // cannot move to: top and bottom when it is as high as the picture, left
  // and right when it is as wide.
  void theMenuGreysTheEdgesTheCropCannotMoveTo_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("greyed");
    QTest::newRow("portrait") << QSize(640, 960) << QStringList{"&Left", "&Right"};
    QTest::newRow("landscape") << QSize(960, 640) << QStringList{"&Top", "&Bottom"};
    QTest::newRow("8:7") << QSize(800, 700) << QStringList{"&Top", "&Bottom", "&Left", "&Right"};
  }
  void theMenuGreysTheEdgesTheCropCannotMoveTo() {
    QFETCH(QSize, size);
    QFETCH(QStringList, greyed);
    const QString path = QString::fromStdString((m_folder / ("edges-" + std::to_string(++m_saves) + ".png")).string());
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(path, "PNG"));
    Window window;
    QVERIFY(Load(window, path));
    const QStringList items = window.menu(QString());
    QStringList disabled;
    for (qsizetype i = 0; i < items.size(); ++i)
      if (!window.prompts.menuEnabled[i]) disabled << items[i];
    // And Undo and Redo, with nothing to undo yet.
    QCOMPARE(disabled, (QStringList{"&Undo crop change", "R&edo crop change"} + greyed));
  }

  // With the whole picture fitted there is no crop to drag: the pointer is
  // no hand, the preview says why, and a drag or an arrow key changes
  // nothing; the wheel zooms into a crop.
  void aFittedPictureHasNoCropToDrag() {
    Window window;
    QVERIFY(Load(window, m_picture));
    QCOMPARE(window.preview()->cursor().shape(), Qt::OpenHandCursor);
    window.menu(QStringLiteral("&Fit whole picture"));
    QCOMPARE(window.preview()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY2(window.preview()->toolTip().contains(QStringLiteral("whole picture")), qPrintable(window.preview()->toolTip()));
    window.drag(QPoint(20, 30));
    window.preview()->setFocus();
    QTest::keyClick(window.preview(), Qt::Key_Down);
    QCOMPARE(window.dialog.State().Choice().crop.placement, CropPlacement::kFit);
    QCOMPARE(window.save(NextFile()), CommandLine("--fit"));
    QWheelEvent forward(window.middle(), window.preview()->mapToGlobal(window.middle()), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.preview(), &forward);
    QCOMPARE(window.dialog.State().Choice().crop.placement, CropPlacement::kBox);
    QCOMPARE(window.preview()->cursor().shape(), Qt::OpenHandCursor);
  }

  // The preview marks that it has the keyboard (its arrow keys move the
  // crop), in its margin: the picture itself is untouched.
  void thePreviewShowsWhenItHasTheFocus() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    QVERIFY(Load(window, m_picture));
    window.Find<QLineEdit>("nameField")->setFocus();
    const QImage without = window.preview()->grab().toImage();
    window.preview()->setFocus();
    QTRY_VERIFY(window.preview()->hasFocus());
    const QImage with = window.preview()->grab().toImage();
    QVERIFY(with != without);
    const QRect canvas(window.preview()->CanvasOrigin(), QSize(kPreviewWidth, kPreviewHeight) * window.preview()->Scale());
    QCOMPARE(with.copy(canvas), without.copy(canvas));
  }

  void theContextMenuChoosesAsTheCommandLineDoes() {
    Window window;
    // Before a picture there is nothing to crop: only the window's items.
    QCOMPARE(window.menu(QString()).size(), 2);
    QVERIFY(Load(window, m_picture));
    const QStringList items = window.menu(QStringLiteral("&Fit whole picture"));
    QCOMPARE(items, (QStringList{"&Undo crop change", "R&edo crop change", QString(), "&Centre", "&Top", "&Bottom",
                                 "&Left", "&Right", "&Smart crop", "&Fit whole picture", QString(), "&Dither colours",
                                 QString(), "Co&py crop (--crop 0,0,640,960)", QString(), "Open &Folder...",
                                 "&About Tavrel Desktop..."}));
    QCOMPARE(window.save(NextFile()), CommandLine("--fit"));
    window.menu(QStringLiteral("&Dither colours"));
    QCOMPARE(window.save(NextFile()), CommandLine("--fit --dither"));
    window.menu(QStringLiteral("&Bottom"));
    QCOMPARE(window.save(NextFile()), CommandLine("--crop bottom --dither"));
    window.menu(QStringLiteral("&Smart crop"));
    QCOMPARE(window.save(NextFile()), CommandLine("--crop attention --dither"));
    QCOMPARE(window.dialog.State().Choice().crop.placement, CropPlacement::kAttention);

    // A new picture starts at the default again.
    window.drag(QPoint(0, 10));
    QVERIFY(Load(window, m_picture));
    QVERIFY(window.dialog.State().Choice() == ConversionChoice{});
  }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::CropEditorTest)
#include "crop_editor_test.moc"
