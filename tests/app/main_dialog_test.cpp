// The main window driven as the user drives it: drops, the file choosers,
// the keys and the context menu, with every modal window answered by a fake.

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "app/about_dialog.h"
#include "app/canvas_frame.h"
#include "app/control_ids.h"
#include "app/main_dialog.h"
#include "image/memory.h"
#include "tests/app/fake_prompts.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// A landscape of the given size, saved as PNG at `path`: a sky shading from
// a colour that `seed` picks, a sun and two hills, so both canvases get
// gradients as well as sharp edges.
void WritePicture(const QString& path, QSize size, int seed) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor::fromHsv((200 + seed * 37) % 360, 160, 230));
  sky.setColorAt(1, QColor(255, 236, 200));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 200, 40));
  painter.drawEllipse(QPointF(size.width() * 0.68, size.height() * 0.32), size.height() * 0.12, size.height() * 0.12);
  const qreal w = size.width(), h = size.height();
  painter.setBrush(QColor(70, 140, 60));
  painter.drawPolygon(QPolygonF{{0, h}, {0, h * 0.62}, {w * 0.3, h * 0.45}, {w * 0.62, h * 0.7}, {w * 0.62, h}});
  painter.setBrush(QColor(40, 100, 50));
  painter.drawPolygon(QPolygonF{{w * 0.35, h}, {w * 0.7, h * 0.55}, {w, h * 0.72}, {w, h}});
  painter.end();
  if (!image.save(path, "PNG")) qFatal("cannot write the test picture %s", qPrintable(path));
}

// Drops `urls` on the window as a file manager would; whether the window
// took the drag.
bool Drop(QWidget& window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return true;
}

// The patterns of a Qt name filter "Title (*.a *.b)".
QStringList PatternsOf(const QString& nameFilter) {
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(([^)]*)\\)$")).match(nameFilter);
  return match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool FilterMatches(const QString& nameFilter, const QString& fileName) {
  for (const QString& pattern : PatternsOf(nameFilter)) {
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
    if (wildcard.match(fileName).hasMatch()) return true;
  }
  return false;
}

}  // namespace

class MainDialogTest : public QObject {
  Q_OBJECT

 public:
  // A window ready to use, as the program makes it.
  struct Window {
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    CMainDialog dialog{installAide, prompts};

    Window() {
      if (!dialog.OnInitDialog()) qFatal("the window could not start");
    }
    QLineEdit* nameField() const { return qobject_cast<QLineEdit*>(dialog.Control(ids::kNameField)); }
    QPushButton* button(int id) const { return qobject_cast<QPushButton*>(dialog.Control(id)); }
    CCanvasFrame* frame(int id) const { return qobject_cast<CCanvasFrame*>(dialog.Control(id)); }
  };

 private:
  CTempFolder m_folder;

  QString PicturePath(const QString& name, QSize size = QSize(320, 280), int seed = 0) {
    const QString path = QString::fromStdString((m_folder / name.toStdString()).string());
    if (!QFileInfo::exists(path)) WritePicture(path, size, seed);
    return path;
  }

 private slots:
  void initialState() {
    Window window;
    CMainDialog& dialog = window.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavrel Desktop"));
    QVERIFY(!dialog.windowIcon().isNull());
    QVERIFY(dialog.acceptDrops());
    QCOMPARE(dialog.size(), QSize(318, 219));

    QVERIFY(!window.nameField()->isEnabled());
    QVERIFY(window.nameField()->text().isEmpty());
    const struct {
      int id;
      const char* text;
      bool enabled;
    } buttons[] = {{ids::kOpenButton, "Open...", true},
                   {ids::kSaveButton, "Save...", false},
                   {ids::kHotSyncButton, "Send to HotSync", false}};
    for (const auto& expected : buttons) {
      QPushButton* button = window.button(expected.id);
      QVERIFY2(button, QByteArray::number(expected.id));
      QCOMPARE(button->text(), QString::fromUtf8(expected.text));
      QCOMPARE(button->isEnabled(), expected.enabled);
    }
    // Each frame holds its canvas inside its two-pixel border, and shows
    // nothing before the first picture.
    const struct {
      int id;
      QSize canvas;
    } frames[] = {{ids::kPreviewFrame, QSize(160, 140)}, {ids::kThumbnailFrame, QSize(40, 40)}};
    for (const auto& expected : frames) {
      CCanvasFrame* frame = window.frame(expected.id);
      QVERIFY(frame && frame->isVisibleTo(&dialog));
      QVERIFY(frame->width() >= expected.canvas.width() + 4 && frame->height() >= expected.canvas.height() + 4);
      QVERIFY(frame->Shown().isNull());
    }
    auto* logo = qobject_cast<QLabel*>(dialog.Control(ids::kLogo));
    QVERIFY(logo);
    QCOMPARE(logo->pixmap().size(), QSize(70, 59));
    QCOMPARE(logo->size(), QSize(70, 59));
  }

  // Every text of the window and of the About box is shown whole at the
  // dialogs' font.
  void textsFitTheirControls() {
    Window window;
    CAboutDialog about;
    for (QWidget* dialog : {static_cast<QWidget*>(&window.dialog), static_cast<QWidget*>(&about)}) {
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->width(), qPrintable(label->text()));
        QVERIFY2(label->geometry().right() < dialog->width(), qPrintable(label->text()));
      }
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                 qPrintable(button->text()));
    }
  }

  void windowCannotStartWithoutItsCanvases() {
    CFakeInstallAide installAide;
    CFakePrompts prompts;
    CMainDialog dialog(installAide, prompts);
    {
      CAllocationFailure noMemory(0);
      QVERIFY(!dialog.OnInitDialog());
    }
    QVERIFY(!dialog.acceptDrops());
    // Nothing may load into canvases that do not exist.
    Drop(dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("any.png")))});
    QVERIFY(!dialog.State().IsLoaded());
  }

  void dropLoadsPictureAndProposesCutName() {
    Window window;
    const QString name = QStringLiteral("a_picture_name_of_forty_characters_long!");
    QCOMPARE(name.size(), 40);
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(name + QStringLiteral(".png")))}));
    QVERIFY(window.dialog.State().IsLoaded());
    QCOMPARE(window.nameField()->text(), name.left(31));
    QVERIFY(window.nameField()->isEnabled());
    QVERIFY(window.button(ids::kSaveButton)->isEnabled());
    QVERIFY(!window.button(ids::kHotSyncButton)->isEnabled());
    QVERIFY(window.prompts.messages.empty());
  }

  // Only the first local file of a drop counts, by its whole path however
  // long, and a drop without files is refused.
  void dropTakesFirstLocalFileByWholePath() {
    Window window;
    QVERIFY(!Drop(window.dialog, {QUrl(QStringLiteral("https://example.org/picture.png"))}));
    QVERIFY(!window.dialog.State().IsLoaded());

    QString deep = QString::fromStdString(m_folder.path().string());
    while (deep.size() < 300) deep += QStringLiteral("/folder_with_a_long_name_%1").arg(deep.size());
    QVERIFY(QDir().mkpath(deep));
    const QString deepPicture = deep + QStringLiteral("/deep.png");
    WritePicture(deepPicture, QSize(200, 150), 3);
    QVERIFY(Drop(window.dialog, {QUrl(QStringLiteral("https://example.org/first.png")), QUrl::fromLocalFile(deepPicture),
                                 QUrl::fromLocalFile(PicturePath(QStringLiteral("second.png")))}));
    QCOMPARE(window.nameField()->text(), QStringLiteral("deep"));
  }

  void hotSyncFollowsUserCountAfterEveryLoad() {
    Window window;
    const QUrl picture = QUrl::fromLocalFile(PicturePath(QStringLiteral("users.png")));
    for (const std::int16_t users : {2, 0, 1, -1}) {
      window.installAide.userCount = users;
      QVERIFY(Drop(window.dialog, {picture}));
      QCOMPARE(window.button(ids::kHotSyncButton)->isEnabled(), users > 0);
    }
  }

  void failedLoadKeepsFirstPicture() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("first.png")))}));
    const QImage preview = window.frame(ids::kPreviewFrame)->Shown();
    const QImage thumbnail = window.frame(ids::kThumbnailFrame)->Shown();
    window.nameField()->setText(QStringLiteral("typed by hand"));

    const QString garbage = QString::fromStdString((m_folder / "not_a_picture.png").string());
    WriteFileBytes(garbage.toStdString(), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    Drop(window.dialog, {QUrl::fromLocalFile(garbage)});

    QCOMPARE(window.nameField()->text(), QStringLiteral("typed by hand"));
    QVERIFY(window.button(ids::kSaveButton)->isEnabled());
    QCOMPARE(window.frame(ids::kPreviewFrame)->Shown(), preview);
    QCOMPARE(window.frame(ids::kThumbnailFrame)->Shown(), thumbnail);
    QCOMPARE(ImageFromSurface(window.dialog.State().Preview().Surface()), preview);
    QVERIFY(window.prompts.messages.empty());
  }

  // What the frames show on the screen is the state's canvases, pixel for
  // pixel, centred in the frames.
  void paintedCanvasesEqualState() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("paint.png"), QSize(500, 300), 9))}));
    const struct {
      int id;
      const CImageCanvas& canvas;
    } frames[] = {{ids::kPreviewFrame, window.dialog.State().Preview()},
                  {ids::kThumbnailFrame, window.dialog.State().Thumbnail()}};
    for (const auto& [id, canvas] : frames) {
      CCanvasFrame* frame = window.frame(id);
      const QImage screen = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QPoint origin((frame->width() - canvas.width) / 2, (frame->height() - canvas.height) / 2);
      QCOMPARE(frame->CanvasOrigin(), origin);
      for (int top = 0; top < canvas.height; ++top)
        for (int x = 0; x < canvas.width; ++x) {
          const std::uint32_t stored = canvas.GetPixel(x, canvas.height - 1 - top);  // blue + green*256 + red*65536
          const QRgb expected = qRgb((stored >> 16) & 0xFF, (stored >> 8) & 0xFF, stored & 0xFF);
          if (screen.pixel(origin + QPoint(x, top)) != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1 differs at %2,%3").arg(id).arg(x).arg(top)));
        }
    }
  }

  void openOffersEveryPictureWeRead() {
    Window window;
    window.button(ids::kOpenButton)->click();
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    const FileChooserRun& chooser = window.prompts.fileChoosers.front();
    QCOMPARE(chooser.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(chooser.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(chooser.defaultSuffix, QStringLiteral("gif"));
    QVERIFY(chooser.nameFilters.size() >= 4);
    const QString all = chooser.nameFilters.front();
    QVERIFY(all.startsWith(QStringLiteral("All Readable Image Files (")));
    for (const char* name : {"IMG_0001.JPG", "holiday.jpg", "scan.jpeg", "SCAN.JPEG", "icon.bmp", "ICON.BMP", "anim.gif",
                             "ANIM.GIF", "shot.png", "SHOT.PNG", "photo.webp", "PHOTO.WEBP"})
      QVERIFY2(FilterMatches(all, QString::fromLatin1(name)), name);
    for (const char* name : {"notes.txt", "drawing.pdb", "jpg"}) QVERIFY2(!FilterMatches(all, QString::fromLatin1(name)), name);
    QVERIFY(FilterMatches(chooser.nameFilters.filter(QStringLiteral("Jpeg File")).value(0), QStringLiteral("A.JPG")));
    QVERIFY(FilterMatches(chooser.nameFilters.filter(QStringLiteral("Gif file")).value(0), QStringLiteral("a.gif")));
    QVERIFY(FilterMatches(chooser.nameFilters.filter(QStringLiteral("Bitmap Files")).value(0), QStringLiteral("a.BMP")));
    // Cancelled: nothing happens.
    QVERIFY(!window.dialog.State().IsLoaded());
    QVERIFY(!window.button(ids::kSaveButton)->isEnabled());

    window.prompts.fileAnswer = PicturePath(QStringLiteral("chosen.png"));
    window.button(ids::kOpenButton)->click();
    QVERIFY(window.dialog.State().IsLoaded());
    QCOMPARE(window.nameField()->text(), QStringLiteral("chosen"));
  }

  void saveWithEmptyNameSaysSo_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("empty") << QString();
    QTest::newRow("white space") << QStringLiteral(" \t  ");
  }
  void saveWithEmptyNameSaysSo() {
    QFETCH(QString, field);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("unnamed.png")))}));
    window.nameField()->setText(field);
    window.button(ids::kSaveButton)->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].text, QStringLiteral("There is no file name"));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Error"));
    QVERIFY(window.prompts.fileChoosers.empty());
  }

  // The chooser proposes the stripped name; the document inside is named
  // by the core from the field as typed (first 30 bytes, then stripped).
  void saveWritesDrawingFile() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("saved.png")))}));
    window.nameField()->setText(QString(30, QLatin1Char(' ')) + QStringLiteral("word  "));
    const std::filesystem::path target = m_folder / "saved.pdb";
    window.prompts.fileAnswer = QString::fromStdString(target.string());
    window.button(ids::kSaveButton)->click();

    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    const FileChooserRun& chooser = window.prompts.fileChoosers.front();
    QCOMPARE(chooser.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(chooser.defaultSuffix, QStringLiteral("pdb"));
    QCOMPARE(chooser.nameFilters, QStringList{QStringLiteral("Morlin File (*.pdb)")});
    QVERIFY(!chooser.options.testFlag(QFileDialog::DontConfirmOverwrite));
    // The chooser shows the proposed name with the default suffix it adds.
    QCOMPARE(QFileInfo(chooser.selectedFiles.value(0)).fileName(), QStringLiteral("word.pdb"));

    QVERIFY(window.prompts.messages.empty());
    const std::vector<std::uint8_t> file = ReadFileBytes(target);
    QCOMPARE(file.size(), std::size_t(29353));
    // The database name, the first field of the file: nothing but spaces in
    // the first 30 bytes of the field names the document "untitled".
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data())), QByteArray("untitled"));
  }

  void cancelledSaveWritesNothing() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("kept.png")))}));
    window.button(ids::kSaveButton)->click();
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    QVERIFY(window.prompts.messages.empty());
    QVERIFY(!QFileInfo::exists(QString::fromStdString((m_folder / "kept.pdb").string())));
  }

  void failingSaveSaysWhy() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("lost.png")))}));
    window.prompts.fileAnswer = QString::fromStdString((m_folder / "no such folder" / "lost.pdb").string());
    window.button(ids::kSaveButton)->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    const ShownMessage& message = window.prompts.messages[0];
    QCOMPARE(message.caption, QStringLiteral("Error"));
    const QString prefix = QStringLiteral("The file could not be written: ");
    QVERIFY2(message.text.startsWith(prefix) && message.text.endsWith(QLatin1Char('.')) &&
                 message.text.size() > prefix.size() + 1,
             qPrintable(message.text));
  }

  // Enter in the name field confirms the name and keeps the window and the
  // picture; Escape still closes the window.
  void enterLeavesWindowOpen_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
  }
  void enterLeavesWindowOpen() {
    QFETCH(int, key);
    QFETCH(bool, staysOpen);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("typed.png")))}));
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    window.nameField()->setFocus();
    QTest::keyClicks(window.nameField(), QStringLiteral("x"));
    QTest::keyClick(window.nameField(), Qt::Key(key));
    QCOMPARE(window.dialog.isVisible(), staysOpen);
    QCOMPARE(window.dialog.result(), int(QDialog::Rejected));
    QVERIFY(window.prompts.fileChoosers.empty() && window.prompts.modalTitles.isEmpty());
  }

  void aboutBoxFromHelpKeyAndContextMenu() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QStringList aboutTexts;
    window.prompts.whileModal = [&aboutTexts](QDialog& dialog) {
      auto* about = qobject_cast<CAboutDialog*>(&dialog);
      if (!about) return int(QDialog::Rejected);
      for (QLabel* label : about->findChildren<QLabel*>()) aboutTexts << label->text();
      auto* ok = qobject_cast<QPushButton*>(about->Control(ids::kOkButton));
      if (!ok || !ok->isDefault() || ok->text() != QStringLiteral("OK")) return int(QDialog::Rejected);
      ok->click();
      return about->result();
    };

    QTest::keyClick(&window.dialog, Qt::Key_F1);
    QCOMPARE(window.prompts.modalTitles, QStringList{QStringLiteral("About Tavrel Desktop")});
    QVERIFY(aboutTexts.contains(QStringLiteral("Tavrel Desktop Version 1.0")));

    window.prompts.menuAnswer = QStringLiteral("&About MorlinDesktop...");
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(300, 200), window.dialog.mapToGlobal(QPoint(300, 200)));
    QApplication::sendEvent(&window.dialog, &rightClick);
    QCOMPARE(window.prompts.menuItems, QStringList{QStringLiteral("&About MorlinDesktop...")});
    QCOMPARE(window.prompts.modalTitles.size(), 2);

    // A dismissed menu opens nothing.
    window.prompts.menuAnswer.clear();
    QApplication::sendEvent(&window.dialog, &rightClick);
    QCOMPARE(window.prompts.modalTitles.size(), 2);
  }

  void bringToFrontRestoresMinimisedWindow() {
    Window window;
    window.dialog.showMinimized();
    window.dialog.BringToFront();
    QVERIFY(window.dialog.isVisible());
    QVERIFY(!(window.dialog.windowState() & Qt::WindowMinimized));
  }

  // A picture of the window after a load, to be looked at by eye.
  void screenshot() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("Sunset over the bay.png"), QSize(640, 480), 40))}));
    const QDir artifacts(QStringLiteral(TAVREL_BINARY_DIR "/test-artifacts"));
    QVERIFY(artifacts.mkpath(QStringLiteral(".")));
    QVERIFY(window.dialog.grab().save(artifacts.filePath(QStringLiteral("window.png"))));
    CAboutDialog about(&window.dialog);
    about.show();
    QVERIFY(about.grab().save(artifacts.filePath(QStringLiteral("about.png"))));
  }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::MainDialogTest)
#include "main_dialog_test.moc"
