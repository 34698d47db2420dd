// The main window driven as the user drives it: drops, the file choosers,
// the keys and the context menu, with every modal window answered by a fake.

#include <QAccessible>
#include <QApplication>
#include <QTextDocumentFragment>
#include <QBuffer>
#include <QClipboard>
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
#include <QSettings>
#include <QtTest>
#include <atomic>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/about_dialog.h"
#include "image/library_versions.h"
#include "app/canvas_frame.h"
#include "app/app_resources.h"
#include "app/main_dialog.h"
#include "image/memory.h"
#include "palm/document_reader.h"
#include "tests/app/fake_prompts.h"
#include "tests/app/test_window.h"
#include "tests/image/picture_encoders.h"
#include "tests/pipeline/hotsync_home.h"
#include "tests/support/peer_tools.h"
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
  // The window opens what was dropped once the drop is over.
  QCoreApplication::sendPostedEvents();
  return true;
}

// The patterns of a Qt name filter "Title (*.a *.b)".
QStringList PatternsOf(const QString& nameFilter) {
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(([^)]*)\\)$")).match(nameFilter);
  return match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A dark theme's colours, as a desktop in dark mode hands them to Qt.
QPalette DarkPalette() {
  QPalette palette;
  const QColor text(0xe6, 0xe6, 0xe6), window(0x2d, 0x2d, 0x2d);
  for (const auto& [role, color] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
           {QPalette::Window, window},        {QPalette::WindowText, text},        {QPalette::Base, QColor(0x1e, 0x1e, 0x1e)},
           {QPalette::Text, text},            {QPalette::Button, QColor(0x3a, 0x3a, 0x3a)}, {QPalette::ButtonText, text},
           {QPalette::Mid, QColor(0x55, 0x55, 0x55)}, {QPalette::Light, QColor(0x6a, 0x6a, 0x6a)},
           {QPalette::Dark, QColor(0x20, 0x20, 0x20)}, {QPalette::Highlight, QColor(0x3d, 0x7f, 0xd6)}})
    palette.setColor(role, color);
  return palette;
}

bool FilterMatches(const QString& nameFilter, const QString& fileName) {
  for (const QString& pattern : PatternsOf(nameFilter)) {
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
    if (wildcard.match(fileName).hasMatch()) return true;
  }
  return false;
}

// While alive, opens the FIFO at `path` for writing and closes it again
// whenever someone waits to read it, so that a window reading it sees it
// end instead of hanging the test.
class CFifoReleaser {
 public:
  explicit CFifoReleaser(std::string path)
      : m_thread([this, path = std::move(path)] {
          while (!m_done) {
            // Without a reader this fails at once (ENXIO) and is tried again.
            if (const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~CFifoReleaser() {
    m_done = true;
    m_thread.join();
  }
  CFifoReleaser(const CFifoReleaser&) = delete;
  CFifoReleaser& operator=(const CFifoReleaser&) = delete;

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace

class MainDialogTest : public QObject {
  Q_OBJECT

 public:
  // A window ready to use (tests/app/test_window.h) and its controls.
  struct Window : CTestWindow {
    QLineEdit* nameField() const { return Find<QLineEdit>("nameField"); }
    QPushButton* button(const char* name) const { return Find<QPushButton>(name); }
    CCanvasFrame* frame(const char* name) const { return Find<CCanvasFrame>(name); }
    QLabel* label(const char* name) const { return Find<QLabel>(name); }
    QLabel* statusLine() const { return label("statusLine"); }
  };

 private:
  CTempFolder m_folder;
  int m_runs = 0;

  QString PicturePath(const QString& name, QSize size = QSize(320, 280), int seed = 0) {
    const QString path = QString::fromStdString((m_folder / name.toStdString()).string());
    if (!QFileInfo::exists(path)) WritePicture(path, size, seed);
    return path;
  }

  // Gives the window's home these HotSync folder users and loads a picture.
  bool LoadWithUsers(Window& window, const QStringList& users) {
    for (const QString& user : users) window.home.AddFolderUser(user.toStdString());
    return Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("hotsync.png")))});
  }

  // The files under a user's folder, as relative paths in name order.
  static QStringList FilesOf(const Window& window, const QString& user) {
    const std::filesystem::path folder = window.home.UserFolder(user.toStdString());
    QStringList files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      files << QString::fromStdString(entry.path().lexically_relative(folder).string());
    files.sort();
    return files;
  }

  static const char* const kSuccessText;

 private slots:
  // Remembered folders go to a settings file of the test's own.
  void initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((m_folder / "config").string()));
  }

  void initialState() {
    Window window;
    CMainDialog& dialog = window.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavrel Desktop"));
    QVERIFY(!dialog.windowIcon().isNull());
    QVERIFY(dialog.acceptDrops());
    // The size its controls ask for in the window's font, and never less
    // than the classic 212 x 135 units with the two rows below them for the
    // name's note and the status line (318 x 262 pixels at the classic
    // 6 x 13 pixel units).
    QCOMPARE(dialog.size(), dialog.sizeHint());
    QVERIFY2(dialog.width() >= 318 && dialog.height() >= 262,
             qPrintable(QStringLiteral("%1 x %2").arg(dialog.width()).arg(dialog.height())));

    QVERIFY(!window.nameField()->isEnabled());
    QVERIFY(window.nameField()->text().isEmpty());
    const struct {
      const char* name;
      const char* text;
      bool enabled;
    } buttons[] = {{"openButton", "&Open...", true},
                   {"saveButton", "&Save...", false},
                   {"hotSyncButton", "Send to &HotSync", false}};
    for (const auto& expected : buttons) {
      QPushButton* button = window.button(expected.name);
      QVERIFY2(button, expected.name);
      QCOMPARE(button->text(), QString::fromUtf8(expected.text));
      QCOMPARE(button->isEnabled(), expected.enabled);
      // Save is the default button (Enter in the name field saves).
      QCOMPARE(button->isDefault(), expected.name == std::string_view("saveButton"));
    }
    // Each frame holds its canvas inside its two-pixel border, and shows
    // nothing before the first picture.
    const struct {
      const char* name;
      QSize canvas;
    } frames[] = {{"previewFrame", QSize(160, 140)}, {"thumbnailFrame", QSize(40, 40)}};
    for (const auto& expected : frames) {
      CCanvasFrame* frame = window.frame(expected.name);
      QVERIFY(frame && frame->isVisibleTo(&dialog));
      QVERIFY(frame->width() >= expected.canvas.width() + 4 && frame->height() >= expected.canvas.height() + 4);
      QVERIFY(frame->Shown().isNull());
    }
    QLabel* logo = window.label("logo");
    QVERIFY(logo);
    QCOMPARE(logo->pixmap().deviceIndependentSize().toSize(), QSize(70, 59));
    QCOMPARE(logo->size(), QSize(70, 59));
  }

  // Every text of the window and of the About box is shown whole at the
  // desktop's font, however large, and at a style sheet's: the window grows
  // with it, giving each label and button at least the size it asks for.
  void textsFitTheirControls_data() {
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("styleSheet");
    QTest::newRow("desktop font") << 0 << false;
    QTest::newRow("16 pt") << 16 << false;
    QTest::newRow("24 pt") << 24 << false;
    QTest::newRow("16 pt style sheet") << 16 << true;
  }
  void textsFitTheirControls() {
    QFETCH(int, pointSize);
    QFETCH(bool, styleSheet);
    const QFont desktop = QApplication::font();
    const QSize usual = Window().dialog.size();
    const auto restore = qScopeGuard([&desktop] {
      QApplication::setFont(desktop);
      qApp->setStyleSheet(QString());
    });
    if (styleSheet) {
      qApp->setStyleSheet(QStringLiteral("* { font-size: %1pt; }").arg(pointSize));
    } else if (pointSize > 0) {
      QFont font = desktop;
      font.setPointSize(pointSize);
      QApplication::setFont(font);
    }
    Window window;
    if (pointSize > 0) QVERIFY(window.dialog.width() > usual.width() && window.dialog.height() > usual.height());
    // The notes at their longest.
    window.nameField()->setText(QStringLiteral("Summer trip to the lake shore, June \u2603"));
    window.statusLine()->setText(QStringLiteral("Saved as Summer trip.pdb"));
    CAboutDialog about;
    // As drawn: a mnemonic's '&' is not.
    const auto shownWidth = [](const QWidget& widget, const QString& text, bool mnemonic) {
      return widget.fontMetrics().size(mnemonic ? Qt::TextShowMnemonic : 0, text).width();
    };
    const auto asksNoMore = [](const QWidget& widget) {
      const QSize hint = widget.sizeHint();
      return widget.width() >= hint.width() && widget.height() >= hint.height();
    };
    for (QWidget* dialog : {static_cast<QWidget*>(&window.dialog), static_cast<QWidget*>(&about)}) {
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        QVERIFY2(asksNoMore(*label), qPrintable(label->objectName() + label->text()));
        if (label->text().isEmpty()) continue;
        const QString shown = label->textFormat() == Qt::RichText
                                  ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                  : label->text();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        for (const QString& line : lines)
          QVERIFY2(shownWidth(*label, line, label->buddy()) <= label->width(), qPrintable(line));
        QVERIFY2(label->fontMetrics().lineSpacing() * lines.size() <= label->height() + 1, qPrintable(label->text()));
        QVERIFY2(label->geometry().right() < dialog->width() && label->geometry().bottom() < dialog->height(),
                 qPrintable(label->text()));
      }
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QVERIFY2(asksNoMore(*button), qPrintable(button->text()));
        QVERIFY2(shownWidth(*button, button->text(), true) + 8 <= button->width(), qPrintable(button->text()));
      }
    }
    QVERIFY(window.nameField()->height() >= window.nameField()->sizeHint().height());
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
    QVERIFY(window.button("saveButton")->isEnabled());
    QVERIFY(!window.button("hotSyncButton")->isEnabled());
    QVERIFY(window.prompts.messages.empty());
  }

  // A drop without files is refused; a dropped file loads by its whole
  // path, however long and whatever its bytes.
  void dropLoadsFileByWholePath() {
    Window window;
    QVERIFY(!Drop(window.dialog, {QUrl(QStringLiteral("https://example.org/picture.png"))}));
    QVERIFY(!window.dialog.State().IsLoaded());

    QString deep = QString::fromStdString(m_folder.path().string());
    while (deep.size() < 300) deep += QStringLiteral("/folder_with_a_long_name_%1").arg(deep.size());
    QVERIFY(QDir().mkpath(deep));
    const QString deepPicture = deep + QStringLiteral("/deep.png");
    WritePicture(deepPicture, QSize(200, 150), 3);
    QVERIFY(Drop(window.dialog, {QUrl(QStringLiteral("https://example.org/first.png")), QUrl::fromLocalFile(deepPicture)}));
    QCOMPARE(window.nameField()->text(), QStringLiteral("deep"));
    QVERIFY(window.prompts.questions.isEmpty());

    // A name that is not UTF-8 comes percent-encoded byte by byte.
    const std::filesystem::path latin1 = m_folder / "caf\xe9 photo.png";
    std::filesystem::copy_file(PicturePath(QStringLiteral("cafe.png")).toStdString(), latin1);
    QVERIFY(Drop(window.dialog, {QUrl::fromEncoded("file://" + QByteArray::fromStdString(latin1.string()).toPercentEncoding("/"))}));
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("caf\uFFFD photo.png - Tavrel Desktop"));
    QVERIFY(window.prompts.messages.empty());
  }

  // Several pictures dropped are converted together after one question,
  // into a chosen folder: each named as the command line names it (the same
  // files, the same documents), one that does not load reported with its
  // reason at the end, and the window's own picture left alone.
  void batchIntoFolderReportsWhatFailed() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("shown.png")))}));
    const QImage shown = window.frame("previewFrame")->Shown();
    const std::filesystem::path pictures = m_folder / "batch";
    const std::filesystem::path out = m_folder / "batch-out";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(out);
    QStringList paths;
    for (const char* name : {"Harbour at dusk.png", "broken.jpg", "Hills in the early morning light!.png"})
      paths << QString::fromStdString((pictures / name).string());
    WritePicture(paths[0], QSize(400, 300), 11);
    WriteFileBytes(paths[1].toStdString(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    WritePicture(paths[2], QSize(300, 400), 12);

    window.prompts.choiceAnswers = {0};
    window.prompts.fileAnswer = QString::fromStdString(out.string());
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    QVERIFY(Drop(window.dialog, urls));

    QCOMPARE(window.prompts.questionAnswers.value(0), QStringList{QStringLiteral("Convert 3 pictures into a folder...")});
    QCOMPARE(window.prompts.fileChoosers.back().fileMode, QFileDialog::Directory);
    QCOMPARE(window.prompts.fileChoosers.back().directory, QString::fromStdString(pictures.string()));
    QCOMPARE(window.prompts.shown, (QStringList{"question", "chooser", "progress", "message"}));
    QCOMPARE(window.prompts.progressTitles, QStringList{QStringLiteral("Converting 3 pictures")});
    QCOMPARE(window.prompts.progress.size(), 4);
    QCOMPARE(window.prompts.progress.front(), std::make_pair(0, QStringLiteral("Harbour at dusk.png (1 of 3)")));
    QCOMPARE(window.prompts.progress.back().first, 3);

    CConversionState core;
    QVERIFY(core.Create());
    const QString reason = QString::fromStdString(core.LoadPicture(paths[1].toStdString()).reason());
    const ShownMessage& report = window.prompts.messages.back();
    QCOMPARE(report.caption, QStringLiteral("1 of 3 pictures failed"));
    QCOMPARE(report.text, QStringLiteral("2 of 3 pictures went into %1.\n\nNot converted:\nbroken.jpg: %2")
                              .arg(QString::fromStdString(out.string()), reason));

    // The command line's conversion of the same pictures is the oracle:
    // the same file names, and the same documents but for the dates and
    // the unique IDs.
    const std::filesystem::path cliOut = m_folder / "batch-cli";
    std::filesystem::create_directories(cliOut);
    const CommandResult cli = RunCommand(ShellQuoted(TAVREL_BINARY_DIR "/tavrel") + " convert -q -o " + ShellQuoted(cliOut) +
                                         " " + ShellQuoted(paths[0].toStdString()) + " " + ShellQuoted(paths[2].toStdString()));
    QCOMPARE(cli.exitCode, 0);
    QStringList written, expected;
    for (const auto& entry : std::filesystem::directory_iterator(out)) written << QString::fromStdString(entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(cliOut)) expected << QString::fromStdString(entry.path().filename().string());
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QCOMPARE(written, (QStringList{QStringLiteral("Harbour at dusk.pdb"), QStringLiteral("Hills in the early morning light!.pdb")}));
    for (const QString& name : written) {
      DocumentContents ours, theirs;
      QVERIFY(ReadDrawingDocumentFile((out / name.toStdString()).string(), ours).ok());
      QVERIFY(ReadDrawingDocumentFile((cliOut / name.toStdString()).string(), theirs).ok());
      QCOMPARE(ours.documentName, theirs.documentName);
      const std::vector<std::uint8_t> a = ReadFileBytes(out / name.toStdString());
      const std::vector<std::uint8_t> b = ReadFileBytes(cliOut / name.toStdString());
      const std::uint32_t records = ours.records.at(1).offset;
      QCOMPARE(a.size(), b.size());
      QVERIFY(std::equal(a.begin() + records, a.end(), b.begin() + records));
    }
    QCOMPARE(window.frame("previewFrame")->Shown(), shown);
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("shown.png - Tavrel Desktop"));
  }

  // Drawings already in the folder are replaced only when the user says so;
  // a stop in the progress window ends the batch where it is. The caption
  // of the summary says what happened.
  void batchAsksBeforeReplacingAndStops_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("caption");
    QTest::newRow("replace") << QList<int>{0, 0} << -1 << QStringList{"one.pdb", "two.pdb"} << "All 2 pictures went into %1."
                             << "2 pictures converted";
    QTest::newRow("keep") << QList<int>{0, 1} << -1 << QStringList{"two.pdb"}
                          << "1 of 2 pictures went into %1.\n\nNot converted:\none.png: kept the drawing already there"
                          << "1 of 2 pictures failed";
    QTest::newRow("cancel the question") << QList<int>{0, -1} << -1 << QStringList{} << QString() << QString();
    QTest::newRow("stop") << QList<int>{0, 0} << 1 << QStringList{"one.pdb"} << "1 of 2 pictures went into %1. Stopped before the other 1."
                          << "Stopped after 1 of 2 pictures";
  }
  void batchAsksBeforeReplacingAndStops() {
    QFETCH(QList<int>, answers);
    QFETCH(int, stopAt);
    QFETCH(QStringList, written);
    QFETCH(QString, report);
    QFETCH(QString, caption);
    Window window;
    const std::filesystem::path out = m_folder / ("replace-" + std::to_string(m_runs++));
    std::filesystem::create_directories(out);
    WriteFileBytes(out / "one.pdb", {'o', 'l', 'd'});
    window.prompts.choiceAnswers = answers;
    window.prompts.stopAt = stopAt;
    window.prompts.fileAnswer = QString::fromStdString(out.string());
    window.prompts.filesAnswer = {PicturePath(QStringLiteral("one.png")), PicturePath(QStringLiteral("two.png"))};
    window.button("openButton")->click();
    QStringList replaced;
    for (const auto& entry : std::filesystem::directory_iterator(out))
      if (std::filesystem::file_size(entry.path()) == 29353) replaced << QString::fromStdString(entry.path().filename().string());
    replaced.sort();
    QCOMPARE(replaced, written);
    if (report.isEmpty()) {
      QVERIFY(window.prompts.messages.empty());
      return;
    }
    QCOMPARE(window.prompts.messages.back().text, report.arg(QString::fromStdString(out.string())));
    QCOMPARE(window.prompts.messages.back().caption, caption);
    QVERIFY(!window.dialog.State().IsLoaded());
  }

  // A folder dropped or opened converts the pictures below it after the
  // batch question, as `tavrel convert -r` finds and names them: hidden
  // files and folders and links to folders left out, sub-folders mirrored
  // in the folder chosen (its own folder chosen: each drawing beside its
  // picture, as -r without -o).
  void foldersConvertAsTheCommandLineFindsThem_data() {
    QTest::addColumn<bool>("opened");
    QTest::newRow("dropped, into another folder") << false;
    QTest::newRow("opened, beside each picture") << true;
  }
  void foldersConvertAsTheCommandLineFindsThem() {
    QFETCH(bool, opened);
    const std::filesystem::path root = m_folder / ("folders-" + std::to_string(++m_runs));
    const auto makeTrip = [this](const std::filesystem::path& trip) {
      for (const char* folder : {"sub/deeper", ".hidden", "elsewhere"}) std::filesystem::create_directories(trip / folder);
      const std::pair<const char*, int> pictures[] = {{"a.png", 1}, {"sub/b.png", 2}, {"sub/deeper/e.jpg", 3},
                                                      {".hidden/c.png", 4}, {".d.png", 5}};
      for (const auto& [name, seed] : pictures) WritePicture(QString::fromStdString((trip / name).string()), QSize(200, 160), seed);
      WriteFileBytes(trip / "notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
      std::filesystem::create_directory_symlink(m_folder.path(), trip / "linked");
    };
    const std::filesystem::path trip = root / "trip", cliTrip = root / "cli" / "trip";
    makeTrip(trip);
    makeTrip(cliTrip);
    const std::filesystem::path out = root / "out", cliOut = root / "cli-out";
    std::filesystem::create_directories(cliOut);

    Window window;
    window.prompts.choiceAnswers = {0};
    if (opened) {
      window.prompts.fileAnswer = QString::fromStdString(trip.string());
      window.prompts.menuAnswer = QStringLiteral("Open &Folder...");
      QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(300, 200), window.dialog.mapToGlobal(QPoint(300, 200)));
      QApplication::sendEvent(&window.dialog, &rightClick);
    } else {
      std::filesystem::create_directories(out);
      window.prompts.fileAnswer = QString::fromStdString(out.string());
      QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(QString::fromStdString(trip.string()))}));
    }
    QCOMPARE(window.prompts.questions.size(), 1);
    QVERIFY2(window.prompts.questions[0].startsWith(QStringLiteral("3 pictures found in trip")), qPrintable(window.prompts.questions[0]));
    QCOMPARE(window.prompts.fileChoosers.back().directory, QString::fromStdString(trip.string()));
    QCOMPARE(window.prompts.messages.back().caption, QStringLiteral("3 pictures converted"));

    const CommandResult cli = RunCommand(ShellQuoted(TAVREL_BINARY_DIR "/tavrel") + " convert -q -r " + ShellQuoted(cliTrip) +
                                         (opened ? std::string() : " -o " + ShellQuoted(cliOut.string() + "/")));
    QCOMPARE(cli.exitCode, 0);
    const std::filesystem::path ours = opened ? trip : out, theirs = opened ? cliTrip : cliOut;
    const auto tree = [](const std::filesystem::path& folder) {
      QStringList files;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".pdb")
          files << QString::fromStdString(entry.path().lexically_relative(folder).string());
      files.sort();
      return files;
    };
    QCOMPARE(tree(ours), (QStringList{"a.pdb", "sub/b.pdb", "sub/deeper/e.pdb"}));
    QCOMPARE(tree(ours), tree(theirs));
    for (const QString& name : tree(ours)) {
      const std::vector<std::uint8_t> a = ReadFileBytes(ours / name.toStdString()), b = ReadFileBytes(theirs / name.toStdString());
      DocumentContents contents;
      QVERIFY(ReadDrawingDocument(a, contents).ok());
      const std::uint32_t records = contents.records.at(1).offset;
      QVERIFY2(a.size() == b.size() && std::equal(a.begin() + records, a.end(), b.begin() + records), qPrintable(name));
    }
  }

  // A folder that holds no picture is said to, with nothing to answer.
  void aFolderWithoutPicturesSaysSo() {
    Window window;
    const std::filesystem::path empty = m_folder / "nothing here";
    std::filesystem::create_directories(empty);
    WriteFileBytes(empty / "notes.txt", {'x'});
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(QString::fromStdString(empty.string()))}));
    QVERIFY(window.prompts.questions.isEmpty());
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QVERIFY2(window.prompts.messages[0].text.contains(QStringLiteral("nothing here: no pictures in this folder")),
             qPrintable(window.prompts.messages[0].text));
    QVERIFY(!window.dialog.State().IsLoaded());
  }

  // With a HotSync user the question offers sending them too; each is
  // queued for the user chosen once, named as in a folder.
  void batchToHotSync() {
    Window window;
    window.home.AddFolderUser("Ann");
    window.home.AddFolderUser("Bo");
    window.prompts.choiceAnswers = {1};
    window.prompts.menuAnswer = QStringLiteral("Bo");
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("one.png"))),
                                 QUrl::fromLocalFile(PicturePath(QStringLiteral("two.png")))}));
    QCOMPARE(window.prompts.questionAnswers.value(0),
             (QStringList{QStringLiteral("Convert 2 pictures into a folder..."), QStringLiteral("Send 2 pictures to HotSync")}));
    QCOMPARE(window.prompts.shown,
             (QStringList{"question", "menu", "progress", "message"}));
    QCOMPARE(window.prompts.messages.back().text, QStringLiteral("All 2 pictures went to the next HotSync of Bo."));
    QCOMPARE(window.prompts.messages.back().caption, QStringLiteral("2 pictures queued for HotSync"));
    QCOMPARE(FilesOf(window, QStringLiteral("Bo")),
             (QStringList{QStringLiteral("Install"), QStringLiteral("Install/one.pdb"), QStringLiteral("Install/two.pdb")}));
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), QStringList{QStringLiteral("Install")});
  }

  // A later copy hands over a file while a window of a command is open
  // (the Save chooser, a message box, the batch question, a batch): the
  // file waits and opens once that window has closed, and what it was about
  // stays as it was (Save writes the picture it was opened for, under its
  // name). Two hand-overs during a batch wait behind it, one after the
  // other, instead of asking their question inside it.
  void handedOverFilesWaitForTheOpenWindow_data() {
    QTest::addColumn<QString>("during");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("the Save chooser") << "chooser" << QStringList{"chooser"};
    QTest::newRow("a message box") << "message" << QStringList{"message"};
    QTest::newRow("the batch question") << "question" << QStringList{"question"};
    QTest::newRow("a batch") << "progress" << QStringList{"question", "chooser", "progress", "message", "question"};
  }
  void handedOverFilesWaitForTheOpenWindow() {
    QFETCH(QString, during);
    QFETCH(QStringList, shown);
    Window window;
    window.home.AddFolderUser("Ann");
    const QString first = PicturePath(QStringLiteral("first.png"));
    const QString later = PicturePath(QStringLiteral("later.png"), QSize(300, 200), 5);
    const QStringList two{PicturePath(QStringLiteral("one.png")), PicturePath(QStringLiteral("two.png"))};
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(first)}));
    const std::filesystem::path out = m_folder / ("handed-" + std::to_string(++m_runs));
    std::filesystem::create_directories(out);

    QStringList titlesMeanwhile;
    // As the instance channel hands files over: from the event loop the
    // open window runs, which then goes on running.
    const auto handOver = [&](const QStringList& files) {
      window.dialog.OpenFiles(files);
      QCoreApplication::processEvents();
      titlesMeanwhile << window.dialog.windowTitle();
    };
    const auto once = [&handOver, &titlesMeanwhile](const QStringList& files) {
      return [&handOver, &titlesMeanwhile, files] {
        if (titlesMeanwhile.isEmpty()) handOver(files);
      };
    };
    window.prompts.shown.clear();
    if (during == QStringLiteral("chooser")) {
      window.prompts.fileAnswer = QString::fromStdString((out / "first.pdb").string());
      window.prompts.whileChoosing = once({later});
      window.button("saveButton")->click();
    } else if (during == QStringLiteral("message")) {
      window.prompts.whileMessage = once({later});
      window.button("hotSyncButton")->click();
    } else if (during == QStringLiteral("question")) {
      window.prompts.whileQuestion = [&](const QStringList&) { once({later})(); };
      QVERIFY(window.dialog.OpenFiles(two));
    } else {
      window.prompts.choiceAnswers = {0, -1};
      window.prompts.fileAnswer = QString::fromStdString(out.string());
      window.prompts.whileProgress = [&] {
        if (!titlesMeanwhile.isEmpty()) return;
        handOver(two);
        handOver({later});
      };
      QVERIFY(window.dialog.OpenFiles(two));
    }
    QVERIFY(!titlesMeanwhile.isEmpty());
    for (const QString& title : titlesMeanwhile) QCOMPARE(title, QStringLiteral("first.png - Tavrel Desktop"));
    QTRY_COMPARE(window.dialog.windowTitle(), QStringLiteral("later.png - Tavrel Desktop"));
    QCOMPARE(window.prompts.shown, shown);

    // What the window was about was the first picture.
    const std::filesystem::path written = during == QStringLiteral("chooser") ? out / "first.pdb"
                                          : during == QStringLiteral("message")
                                              ? window.home.InstallFolder("Ann") / "first.pdb"
                                              : std::filesystem::path();
    if (!written.empty()) QVERIFY(SameDocument(written, first, "first"));
  }

  // Whether the document file at `path` holds `picture` converted as the
  // core converts it, named `name` (the dates and unique IDs aside).
  static bool SameDocument(const std::filesystem::path& path, const QString& picture, std::string_view name) {
    CConversionState core;
    CMemoryBlock expected;
    if (!core.Create() || !core.LoadPicture(picture.toStdString()) || !core.BuildDrawingFile(name, expected)) return false;
    DocumentContents contents;
    if (!ReadDrawingDocumentFile(path.string(), contents).ok() || contents.documentName != name) return false;
    const std::vector<std::uint8_t> file = ReadFileBytes(path);
    const std::uint32_t records = contents.records.at(1).offset;
    return file.size() == expected.Size() && std::equal(file.begin() + records, file.end(), expected.Data() + records);
  }

  void hotSyncFollowsUserCountAfterEveryLoad() {
    Window window;
    const QUrl picture = QUrl::fromLocalFile(PicturePath(QStringLiteral("users.png")));
    for (const std::int16_t users : {2, 0, 1, -1}) {
      window.installAide.userCount = users;
      QVERIFY(Drop(window.dialog, {picture}));
      QCOMPARE(window.button("hotSyncButton")->isEnabled(), users > 0);
    }
  }

  // The button says why it is disabled, and follows users set up or
  // removed while the window is open: a HotSync folder made step by step,
  // then J-Pilot's settings folder.
  void hotSyncFollowsUsersWhileOpen() {
    Window window;
    const QString noUser = QStringLiteral("No HotSync user found. Create ~/Palm/<User>/Install, or set up J-Pilot.");
    QPushButton* button = window.button("hotSyncButton");
    QCOMPARE(button->toolTip(), noUser);
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("watched.png")))}));
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->toolTip(), noUser);

    std::filesystem::create_directories(window.home.UserFolder("Ann"));
    QTest::qWait(400);
    QVERIFY(!button->isEnabled());  // no Install folder yet
    std::filesystem::create_directories(window.home.UserFolder("Ann") / "Install");
    QTRY_VERIFY(button->isEnabled());
    QVERIFY2(button->toolTip().contains(QStringLiteral("Ann")), qPrintable(button->toolTip()));

    std::filesystem::remove_all(window.home.Home() / "Palm");
    QTRY_VERIFY(!button->isEnabled());
    QCOMPARE(button->toolTip(), noUser);
    window.home.SetUpJPilot();
    QTRY_VERIFY(button->isEnabled());
    QVERIFY2(button->toolTip().contains(QStringLiteral("J-Pilot")), qPrintable(button->toolTip()));
  }

  void hotSyncWithOneUserNeedsNoMenu() {
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann")}));
    QVERIFY(window.button("hotSyncButton")->isEnabled());
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.shown, QStringList{QStringLiteral("message")});
    QCOMPARE(window.prompts.messages[0].text, QString::fromLatin1(kSuccessText) + QStringLiteral("\n\nhotsync.pdb is queued for Ann."));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Success"));
    QCOMPARE(window.statusLine()->text(), QStringLiteral("hotsync.pdb is queued for Ann"));
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), (QStringList{QStringLiteral("Install"), QStringLiteral("Install/hotsync.pdb")}));
    QCOMPARE(std::filesystem::file_size(window.home.UserFolder("Ann") / "Install" / "hotsync.pdb"), std::uintmax_t(29353));
  }

  // The menu lists every user in index order, names as they are, under the
  // button; choosing the third queues for the user with index 2.
  void hotSyncMenuChoosesAmongUsers() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann"), QStringLiteral("Bo & Cy"), QStringLiteral("Dee")}));
    window.prompts.menuAnswer = QStringLiteral("Dee");
    QPushButton* button = window.button("hotSyncButton");
    button->click();
    QCOMPARE(window.prompts.menuItems, (QStringList{QStringLiteral("Ann"), QStringLiteral("Bo && Cy"), QStringLiteral("Dee")}));
    QCOMPARE(window.prompts.menuCommands, (QList<int>{0, 1, 2}));
    const QPoint buttonTopLeft = button->mapToGlobal(QPoint(0, 0));
    QCOMPARE(window.prompts.menuPosition, QPoint(buttonTopLeft.x() + 2, buttonTopLeft.y() + button->height()));
    QCOMPARE(window.prompts.shown, (QStringList{QStringLiteral("menu"), QStringLiteral("message")}));
    QCOMPARE(window.prompts.messages[0].text, QString::fromLatin1(kSuccessText) + QStringLiteral("\n\nhotsync.pdb is queued for Dee."));
    QCOMPARE(FilesOf(window, QStringLiteral("Dee")), (QStringList{QStringLiteral("Install"), QStringLiteral("Install/hotsync.pdb")}));
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), QStringList{QStringLiteral("Install")});
    QCOMPARE(FilesOf(window, QStringLiteral("Bo & Cy")), QStringList{QStringLiteral("Install")});
  }

  // The user is chosen before the name is looked at: a dismissed menu ends
  // the command silently whatever the field holds, and an empty field is
  // reported only after a choice.
  void hotSyncAsksForTheUserFirst_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("menuAnswer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("message");
    const QStringList menuOnly{QStringLiteral("menu")};
    const QStringList menuThenMessage{QStringLiteral("menu"), QStringLiteral("message")};
    QTest::newRow("dismissed") << QStringLiteral("trip") << QString() << menuOnly << QString();
    QTest::newRow("dismissed, empty field") << QString() << QString() << menuOnly << QString();
    QTest::newRow("empty field") << QString() << QStringLiteral("Bo") << menuThenMessage
                                 << QString::fromUtf8(kNoFileNameMessage);
    QTest::newRow("blank field") << QStringLiteral(" \t ") << QStringLiteral("Ann") << menuThenMessage
                                 << QString::fromUtf8(kNoFileNameMessage);
  }
  void hotSyncAsksForTheUserFirst() {
    QFETCH(QString, field);
    QFETCH(QString, menuAnswer);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann"), QStringLiteral("Bo")}));
    window.nameField()->setText(field);
    window.prompts.menuAnswer = menuAnswer;
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.shown, shown);
    if (!message.isEmpty()) {
      QCOMPARE(window.prompts.messages[0].text, message);
      QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Error"));
    }
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), QStringList{QStringLiteral("Install")});
    QCOMPARE(FilesOf(window, QStringLiteral("Bo")), QStringList{QStringLiteral("Install")});
  }

  // The file is named after the whole stripped field, the document inside
  // after its first 30 characters, stripped.
  void hotSyncNamesFileAndDocument_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("documentName");
    const QString forty = QStringLiteral("Harbour at dusk, seen from the old pier!");
    QCOMPARE(forty.size(), 40);
    QTest::newRow("spaces around") << QStringLiteral("  trip  ") << QStringLiteral("trip.pdb") << QByteArray("trip");
    QTest::newRow("40 characters") << forty << forty + QStringLiteral(".pdb") << forty.left(30).toLatin1();
    QTest::newRow("30 spaces and a word") << QString(30, QLatin1Char(' ')) + QStringLiteral("word")
                                          << QStringLiteral("word.pdb") << QByteArray("untitled");
    QTest::newRow("a slash") << QStringLiteral("../up") << QStringLiteral(".._up.pdb") << QByteArray("../up");
  }
  void hotSyncNamesFileAndDocument() {
    QFETCH(QString, field);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, documentName);
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann")}));
    window.nameField()->setText(field);
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Success"));
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), (QStringList{QStringLiteral("Install"), QStringLiteral("Install/") + fileName}));
    const std::filesystem::path queued = window.home.UserFolder("Ann") / "Install" / fileName.toStdString();
    DocumentContents contents;
    QVERIFY(ReadDrawingDocumentFile(queued.string(), contents).ok());
    QCOMPARE(QByteArray::fromStdString(contents.documentName), documentName);
    const std::vector<std::uint8_t> file = ReadFileBytes(queued);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data())), documentName);
  }

  // A drawing already waiting for HotSync under the name the handheld will
  // give the new one (the handheld keeps one per name) is replaced only
  // when the user says so, and then in its very place: one drawing of the
  // name waits, not two. J-Pilot's waiting drawings are those its list
  // still holds.
  void hotSyncAsksBeforeReplacingAWaitingDrawing_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<bool>("installedSince");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("waiting");  // file: picture, after the second send
    const QString walk = QStringLiteral("A drawing named \"Walk\" is already waiting for HotSync for %1. Replace it?");
    const QString at37 = QStringLiteral("Screenshot 2027-01-04 at 09.25.37"), at41 = QStringLiteral("Screenshot 2027-01-04 at 09.25.41");
    QTest::newRow("the same name, replaced") << "Ann" << "Walk" << "Walk" << false << 0 << walk.arg("Ann")
                                             << QStringList{"Walk.pdb: second"};
    QTest::newRow("the same name, kept") << "Ann" << "Walk" << "Walk" << false << -1 << walk.arg("Ann")
                                         << QStringList{"Walk.pdb: first"};
    QTest::newRow("another file of the same 30 bytes")
        << "Ann" << at37 << at41 << false << 0
        << QStringLiteral("A drawing named \"Screenshot 2027-01-04 at 09.25\" is already waiting for HotSync for Ann. Replace it?")
        << QStringList{at37 + QStringLiteral(".pdb: second")};
    QTest::newRow("another name") << "Ann" << "Walk" << "Run" << false << -1 << QString()
                                  << QStringList{"Run.pdb: second", "Walk.pdb: first"};
    QTest::newRow("J-Pilot, still listed") << "J-Pilot" << "Walk" << "Walk" << false << 0 << walk.arg("J-Pilot")
                                           << QStringList{"Walk.pdb: second"};
    QTest::newRow("J-Pilot, installed since") << "J-Pilot" << "Walk" << "Walk" << true << -1 << QString()
                                              << QStringList{"Walk.pdb: second"};
  }
  void hotSyncAsksBeforeReplacingAWaitingDrawing() {
    QFETCH(QString, user);
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    QFETCH(bool, installedSince);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, waiting);
    Window window;
    if (user == QStringLiteral("J-Pilot"))
      window.home.SetUpJPilot();
    else
      window.home.AddFolderUser(user.toStdString());
    const std::map<QString, QString> pictures{{QStringLiteral("first"), PicturePath(QStringLiteral("first.png"))},
                                              {QStringLiteral("second"), PicturePath(QStringLiteral("second.png"), QSize(300, 200), 6)}};
    const auto send = [&window](const QString& picture, const QString& name) {
      if (!Drop(window.dialog, {QUrl::fromLocalFile(picture)})) return false;
      window.nameField()->setText(name);
      window.button("hotSyncButton")->click();
      return true;
    };
    QVERIFY(send(pictures.at(QStringLiteral("first")), firstName));
    QCOMPARE(window.prompts.messages.back().caption, QStringLiteral("Success"));
    // J-Pilot empties its list as it installs.
    if (installedSince) CHotSyncHome::WriteText(window.home.JPilotList(), "");
    window.prompts.messages.clear();
    window.prompts.choiceAnswers = {answer};
    QVERIFY(send(pictures.at(QStringLiteral("second")), secondName));

    QCOMPARE(window.prompts.questions, question.isEmpty() ? QStringList() : QStringList{question});
    const bool sent = question.isEmpty() || answer == 0;
    QCOMPARE(window.prompts.messages.size(), std::size_t(sent ? 1 : 0));
    const std::filesystem::path queue = window.home.User(user.toStdString()).queueFolder;
    QStringList found;
    for (const auto& entry : std::filesystem::directory_iterator(queue)) {
      DocumentContents contents;
      QVERIFY(ReadDrawingDocumentFile(entry.path().string(), contents).ok());
      for (const auto& [which, picture] : pictures)
        if (SameDocument(entry.path(), picture, contents.documentName))
          found << QStringLiteral("%1: %2").arg(QString::fromStdString(entry.path().filename().string()), which);
    }
    found.sort();
    QCOMPARE(found, waiting);
  }

  // What goes wrong is said in a box of its own, and nothing is queued.
  void hotSyncRefusesTooLongName() {
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann")}));
    window.nameField()->setText(QString(252, QLatin1Char('n')));
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].text, QStringLiteral("The file name is too long"));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(FilesOf(window, QStringLiteral("Ann")), QStringList{QStringLiteral("Install")});
  }

  // The button stays enabled until the next load; a click after the last
  // user went away does nothing.
  void hotSyncWithNoUserLeftDoesNothing() {
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann")}));
    std::filesystem::remove_all(window.home.Home() / "Palm");
    QVERIFY(window.button("hotSyncButton")->isEnabled());
    window.button("hotSyncButton")->click();
    QVERIFY(window.prompts.shown.isEmpty());
    QVERIFY(!std::filesystem::exists(window.home.Home() / "Palm"));
  }

  // Users that come or go while the menu is open change nothing: the
  // document goes to the user chosen, not to whoever now has that place in
  // the list; a chosen user who went away is said to be gone.
  void hotSyncSendsToTheChosenUserWhateverHappensMeanwhile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("a user added before") << QStringLiteral("add Bo") << QString::fromLatin1(kSuccessText);
    QTest::newRow("a user removed before") << QStringLiteral("remove Ann") << QString::fromLatin1(kSuccessText);
    QTest::newRow("the chosen user removed") << QStringLiteral("remove Cy")
                                             << QStringLiteral("The HotSync user's folder could not be found.");
  }
  void hotSyncSendsToTheChosenUserWhateverHappensMeanwhile() {
    QFETCH(QString, change);
    QFETCH(QString, message);
    Window window;
    QVERIFY(LoadWithUsers(window, {QStringLiteral("Ann"), QStringLiteral("Cy"), QStringLiteral("Dee")}));
    const std::string user = change.section(QLatin1Char(' '), 1).toStdString();
    window.prompts.whileMenu = [&] {
      if (change.startsWith(QStringLiteral("add"))) window.home.AddFolderUser(user);
      else std::filesystem::remove_all(window.home.UserFolder(user));
    };
    window.prompts.menuAnswer = QStringLiteral("Cy");
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QVERIFY2(window.prompts.messages[0].text.startsWith(message), qPrintable(window.prompts.messages[0].text));
    const bool sent = message == QString::fromLatin1(kSuccessText);
    QCOMPARE(std::filesystem::exists(window.home.InstallFolder("Cy") / "hotsync.pdb"), sent);
    for (const char* other : {"Ann", "Bo", "Dee"})
      QVERIFY(!std::filesystem::exists(window.home.InstallFolder(other) / "hotsync.pdb"));
  }

  // A link waiting in Install/ gives way to the new document; what it
  // points to is not written through.
  void hotSyncReplacesALinkInTheQueue() {
    Window window;
    window.home.AddFolderUser("Ann");
    const std::filesystem::path outside = window.home.Home() / "precious.pdb";
    const std::filesystem::path queued = window.home.InstallFolder("Ann") / "hotsync.pdb";
    CHotSyncHome::WriteText(outside, "precious");
    std::filesystem::create_symlink(outside, queued);
    QVERIFY(LoadWithUsers(window, {}));
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.messages.at(0).caption, QStringLiteral("Success"));
    QVERIFY(!std::filesystem::is_symlink(queued));
    QCOMPARE(std::filesystem::file_size(queued), std::uintmax_t(29353));
    QCOMPARE(CHotSyncHome::ReadText(outside), std::string("precious"));
  }

  // A document that J-Pilot's list refuses is not left looking sent.
  void hotSyncRefusedByTheQueueSaysWhy() {
    Window window;
    window.home.SetUpJPilot();
    QCOMPARE(mkfifo(window.home.JPilotList().c_str(), 0600), 0);
    QVERIFY(LoadWithUsers(window, {}));
    window.button("hotSyncButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].text,
             QStringLiteral("The file hotsync.pdb could not be queued for HotSync: %1: not a regular file.")
                 .arg(QString::fromStdString(window.home.JPilotList().string())));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Error"));
    QVERIFY(!std::filesystem::exists(window.home.JPilotFolder() / "hotsync.pdb"));
  }

  // A picture that does not load is reported with the core's reason (what
  // the command line prints), and the window keeps the previous picture, its
  // name and its title, so Save cannot write it under the new one's name.
  void failedLoadSaysWhyAndKeepsFirstPicture_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // A bitmap header claiming 40000 x 40000 pixels of 24 bits.
    QByteArray huge("BM", 2);
    const auto le = [&huge](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) huge.append(char((value >> (8 * i)) & 0xFF));
    };
    le(70, 4), le(0, 4), le(54, 4), le(40, 4), le(40000, 4), le(40000, 4), le(1, 2), le(24, 2);
    le(0, 4), le(16, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
    QTest::newRow("text named .jpg") << QStringLiteral("notes.jpg") << QByteArray("not a picture\n") << QString();
    QTest::newRow("truncated") << QStringLiteral("cut.png") << png.left(png.size() - 20) << QStringLiteral("truncated");
    QTest::newRow("too large") << QStringLiteral("huge.bmp") << huge << QStringLiteral("picture too large: 40000 x 40000");
  }
  void failedLoadSaysWhyAndKeepsFirstPicture() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("first.png")))}));
    const QImage preview = window.frame("previewFrame")->Shown();
    const QImage thumbnail = window.frame("thumbnailFrame")->Shown();
    window.nameField()->setText(QStringLiteral("typed by hand"));

    const QString bad = QString::fromStdString((m_folder / fileName.toStdString()).string());
    WriteFileBytes(bad.toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    window.prompts.fileAnswer = bad;
    window.button("openButton")->click();

    CConversionState other;
    QVERIFY(other.Create());
    const QString coreReason = QString::fromStdString(other.LoadPicture(bad.toStdString()).reason());
    QVERIFY(!coreReason.isEmpty());
    if (!reason.isEmpty()) QVERIFY2(coreReason.startsWith(reason), qPrintable(coreReason));
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].text,
             QStringLiteral("The picture %1 could not be opened: %2.").arg(fileName, coreReason));
    QCOMPARE(window.prompts.messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("first.png - Tavrel Desktop"));
    QCOMPARE(window.nameField()->text(), QStringLiteral("typed by hand"));
    QVERIFY(window.button("saveButton")->isEnabled());
    QCOMPARE(window.frame("previewFrame")->Shown(), preview);
    QCOMPARE(window.frame("thumbnailFrame")->Shown(), thumbnail);
    QCOMPARE(ImageFromSurface(window.dialog.State().Preview().Surface()), preview);
  }

  // A FIFO, or a device, is no picture file: opening or reading one would
  // wait for a writer on the window's only thread. However it arrives
  // (chosen, dropped, named on the command line or by a later copy, among
  // several) it is refused unopened with the load's message, and the shown
  // picture stays.
  void nonRegularFileIsRefusedUnopened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("way");
    QTest::newRow("FIFO chosen in Open") << QStringLiteral("fifo") << QStringLiteral("open");
    QTest::newRow("FIFO dropped") << QStringLiteral("fifo") << QStringLiteral("drop");
    QTest::newRow("link to a FIFO, named on the command line") << QStringLiteral("link") << QStringLiteral("files");
    QTest::newRow("FIFO among several into a folder") << QStringLiteral("fifo") << QStringLiteral("batch");
    QTest::newRow("device dropped") << QStringLiteral("device") << QStringLiteral("drop");
  }
  void nonRegularFileIsRefusedUnopened() {
    QFETCH(QString, kind);
    QFETCH(QString, way);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("first.png")))}));
    const QImage preview = window.frame("previewFrame")->Shown();

    const std::filesystem::path folder = m_folder / ("special-" + std::to_string(++m_runs));
    std::filesystem::create_directories(folder);
    const std::filesystem::path fifo = folder / "pipe.png";
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const CFifoReleaser releaser(fifo.string());
    std::filesystem::path special = fifo;
    if (kind == QStringLiteral("link")) {
      special = folder / "link.png";
      std::filesystem::create_symlink(fifo, special);
    }
    if (kind == QStringLiteral("device")) special = "/dev/null";
    const QString path = QString::fromStdString(special.string());
    const QString name = QFileInfo(path).fileName();

    if (way == QStringLiteral("batch")) {
      const std::filesystem::path out = folder / "out";
      std::filesystem::create_directories(out);
      window.prompts.choiceAnswers = {0};
      window.prompts.fileAnswer = QString::fromStdString(out.string());
      QVERIFY(window.dialog.OpenFiles({PicturePath(QStringLiteral("second.png"), QSize(200, 150), 4), path}));
      QCOMPARE(window.prompts.messages.back().text,
               QStringLiteral("1 of 2 pictures went into %1.\n\nNot converted:\n%2: not a regular file")
                   .arg(QString::fromStdString(out.string()), name));
      QVERIFY(std::filesystem::exists(out / "second.pdb"));
    } else {
      if (way == QStringLiteral("open")) {
        window.prompts.fileAnswer = path;
        window.button("openButton")->click();
      } else if (way == QStringLiteral("drop")) {
        QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(path)}));
      } else {
        QVERIFY(!window.dialog.OpenFiles({path}));
      }
      QCOMPARE(window.prompts.messages.size(), std::size_t(1));
      QCOMPARE(window.prompts.messages[0].text,
               QStringLiteral("The picture %1 could not be opened: not a regular file.").arg(name));
    }
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("first.png - Tavrel Desktop"));
    QCOMPARE(ImageFromSurface(window.dialog.State().Preview().Surface()), preview);
  }

  // A picture whose colour profile cannot be used loads with its colours
  // read as sRGB; the status line says so (its tooltip in the core's
  // words), with no box to dismiss, until the next picture.
  void ignoredColorProfileIsNotedInTheStatusLine() {
    const QString untagged = PicturePath(QStringLiteral("untagged.png"), QSize(200, 150), 6);
    std::vector<std::uint8_t> png = ReadFileBytes(untagged.toStdString());
    const std::vector<std::uint8_t> chunk = PngChunk("iCCP", {'x', 0, 0, 1, 2, 3, 4, 5});  // a stream that does not inflate
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    const QString tagged = QString::fromStdString((m_folder / "tagged.png").string());
    WriteFileBytes(tagged.toStdString(), png);
    CConversionState core;
    QVERIFY(core.Create());
    QVERIFY(core.LoadPicture(tagged.toStdString()).ok());
    const QString warning = QString::fromStdString(core.LoadWarning());
    QVERIFY(!warning.isEmpty());

    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(tagged)}));
    QVERIFY(window.dialog.State().IsLoaded());
    QCOMPARE(window.statusLine()->text(), QStringLiteral("Colour profile ignored; colours read as sRGB"));
    QCOMPARE(window.statusLine()->toolTip(), QStringLiteral("Colour profile ignored (%1); colours read as sRGB").arg(warning));
    QVERIFY(window.prompts.messages.empty());
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(untagged)}));
    QVERIFY(window.statusLine()->text().isEmpty());
  }

  // A failure before the first picture leaves the plain title.
  void failedFirstLoadKeepsPlainTitle() {
    Window window;
    const QString bad = QString::fromStdString((m_folder / "empty.gif").string());
    WriteFileBytes(bad.toStdString(), {});
    window.prompts.fileAnswer = bad;
    window.button("openButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("Tavrel Desktop"));
    QVERIFY(!window.dialog.State().IsLoaded() && !window.button("saveButton")->isEnabled());
  }

  // The name field takes no drop of its own: a picture dropped on it loads
  // as anywhere on the window, instead of its address being typed in.
  void dropOnNameFieldLoadsPicture() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("one.png")))}));
    QVERIFY(window.nameField()->isEnabled());
    QVERIFY(Drop(*window.nameField(), {QUrl::fromLocalFile(PicturePath(QStringLiteral("two.png"), QSize(300, 200), 5))}));
    QCOMPARE(window.nameField()->text(), QStringLiteral("two"));
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("two.png - Tavrel Desktop"));
  }

  // While dragging, the preview frame lights up for what the window will
  // take (a folder too: its pictures are converted); several files none
  // named as a picture are refused.
  void dragIsJudgedByWhatItBrings_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one picture") << QStringList{QStringLiteral("a.png")} << true;
    QTest::newRow("one file of any name") << QStringList{QStringLiteral("scan.dat")} << true;
    QTest::newRow("a folder") << QStringList{QStringLiteral("dir/")} << true;
    QTest::newRow("a folder and a text") << QStringList{QStringLiteral("dir/"), QStringLiteral("a.txt")} << true;
    QTest::newRow("several, none a picture") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.pdf")} << false;
    QTest::newRow("several, one a picture") << QStringList{QStringLiteral("a.txt"), QStringLiteral("B.JPG")} << true;
    QTest::newRow("web address only") << QStringList{QStringLiteral("https://example.org/a.png")} << false;
  }
  void dragIsJudgedByWhatItBrings() {
    QFETCH(QStringList, files);
    QFETCH(bool, taken);
    Window window;
    QList<QUrl> urls;
    for (const QString& file : files) {
      if (file.startsWith(QStringLiteral("https:"))) {
        urls << QUrl(file);
        continue;
      }
      const std::filesystem::path path = m_folder / "drag" / file.toStdString();
      if (file.endsWith(QLatin1Char('/')))
        std::filesystem::create_directories(path);
      else
        std::filesystem::create_directories(path.parent_path());
      urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(&window.dialog, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    QCOMPARE(window.frame("previewFrame")->IsHighlighted(), taken);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&window.dialog, &leave);
    QVERIFY(!window.frame("previewFrame")->IsHighlighted());
  }

  // The note under the field says what the handheld will show whenever it
  // differs from the field: past 30 single-byte characters, or with a
  // character the handheld's code page lacks.
  void nameNoteShowsWhatHandheldKeeps_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    const QString thirty = QStringLiteral("Summer trip to the lake shore ");
    QCOMPARE(thirty.size(), 30);
    QTest::newRow("30 bytes") << QStringLiteral("Summer trip to the lake shores") << QString();
    QTest::newRow("31 bytes") << QStringLiteral("Summer trip to the lake shores!") << QStringLiteral("Summer trip to the lake shores");
    QTest::newRow("30 characters, 31 UTF-8 bytes") << QStringLiteral("Caf\u00e9 by the lake shore, June") << QString();
    QTest::newRow("outside the code page") << QStringLiteral("Snow \u2603 day") << QStringLiteral("Snow ? day");
    QTest::newRow("a typed question mark") << QStringLiteral("Why?") << QString();
    QTest::newRow("empty") << QString() << QString();
  }
  void nameNoteShowsWhatHandheldKeeps() {
    QFETCH(QString, field);
    QFETCH(QString, shown);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("note.png")))}));
    window.nameField()->setText(field);
    QLabel* note = window.label("nameNote");
    if (shown.isEmpty()) {
      QVERIFY2(note->text().isEmpty(), qPrintable(note->text()));
      QVERIFY(window.nameField()->toolTip().isEmpty());
      return;
    }
    QCOMPARE(note->text(), QStringLiteral("Shown on the handheld as\n\"%1\"").arg(shown));
    for (const QString& line : note->text().split(QLatin1Char('\n')))
      QVERIFY2(note->fontMetrics().horizontalAdvance(line) <= note->width(), qPrintable(line));
    QVERIFY(note->fontMetrics().lineSpacing() * 2 <= note->height());
    QVERIFY(!window.nameField()->toolTip().isEmpty());
    // The field itself is not cut: the file name may be longer.
    QCOMPARE(window.nameField()->text(), field);
  }

  // A name typed since the last load survives the next picture; one not
  // touched since is replaced by the new picture's.
  void typedNameSurvivesNextLoad() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("a.png")))}));
    window.nameField()->selectAll();
    QTest::keyClicks(window.nameField(), QStringLiteral("Mine"));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("b.png"), QSize(200, 200), 2))}));
    QCOMPARE(window.nameField()->text(), QStringLiteral("Mine"));
    QCOMPARE(window.dialog.windowTitle(), QStringLiteral("b.png - Tavrel Desktop"));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("c.png"), QSize(200, 200), 3))}));
    QCOMPARE(window.nameField()->text(), QStringLiteral("c"));
  }

  // What the frames show on the screen is the state's canvases, pixel for
  // pixel, centred in the frames.
  void paintedCanvasesEqualState() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("paint.png"), QSize(500, 300), 9))}));
    const struct {
      const char* name;
      const CImageCanvas& canvas;
    } frames[] = {{"previewFrame", window.dialog.State().Preview()},
                  {"thumbnailFrame", window.dialog.State().Thumbnail()}};
    for (const auto& [name, canvas] : frames) {
      CCanvasFrame* frame = window.frame(name);
      const QImage screen = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QPoint origin((frame->width() - canvas.width) / 2, (frame->height() - canvas.height) / 2);
      QCOMPARE(frame->CanvasOrigin(), origin);
      for (int top = 0; top < canvas.height; ++top)
        for (int x = 0; x < canvas.width; ++x) {
          const std::uint32_t stored = canvas.GetPixel(x, canvas.height - 1 - top);  // blue + green*256 + red*65536
          const QRgb expected = qRgb((stored >> 16) & 0xFF, (stored >> 8) & 0xFF, stored & 0xFF);
          if (screen.pixel(origin + QPoint(x, top)) != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1 differs at %2,%3").arg(QLatin1String(name)).arg(x).arg(top)));
        }
    }
  }

  // An enlarged window shows the document's own picture and thumbnail at
  // one whole scale, each of their pixels a square block of screen pixels,
  // centred in their frames.
  void enlargedWindowShowsWholeMultiples_data() {
    QTest::addColumn<int>("factor");
    QTest::newRow("natural size") << 1;
    QTest::newRow("twice the size") << 2;
  }
  void enlargedWindowShowsWholeMultiples() {
    QFETCH(int, factor);
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("enlarged.png"), QSize(500, 300), 11))}));
    window.dialog.resize(window.dialog.size() * factor);
    QTRY_COMPARE(window.frame("previewFrame")->Scale(), factor);
    QCOMPARE(window.frame("thumbnailFrame")->Scale(), factor);
    const std::filesystem::path saved = m_folder / "enlarged.pdb";
    window.prompts.fileAnswer = QString::fromStdString(saved.string());
    window.button("saveButton")->click();
    DocumentContents contents;
    QVERIFY(ReadDrawingDocumentFile(saved.string(), contents).ok());
    RgbRaster thumbnail;
    QVERIFY(RenderDocumentThumbnail(contents, thumbnail).ok());
    const struct {
      const char* name;
      RgbRaster stored;
    } frames[] = {{"previewFrame", RenderDocumentPicture(contents, false)}, {"thumbnailFrame", thumbnail}};
    for (const auto& [name, stored] : frames) {
      CCanvasFrame* frame = window.frame(name);
      const QSize shown(int(stored.width) * factor, int(stored.height) * factor);
      const QPoint origin((frame->width() - shown.width()) / 2, (frame->height() - shown.height()) / 2);
      QCOMPARE(frame->CanvasOrigin(), origin);
      const QImage screen = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
          const std::uint8_t* rgb = &stored.rgb[3 * (std::size_t(y / factor) * stored.width + std::size_t(x / factor))];
          if (screen.pixel(origin + QPoint(x, y)) != qRgb(rgb[0], rgb[1], rgb[2]))
            QFAIL(qPrintable(QStringLiteral("%1 differs at %2,%3").arg(QLatin1String(name)).arg(x).arg(y)));
        }
    }
  }

  // Tab goes from the preview (where the arrow keys move the crop) to the
  // name, then along the buttons in reading order.
  void tabOrderFollowsTheLayout() {
    Window window;
    QStringList order;
    QWidget* start = window.frame("previewFrame");
    for (QWidget* widget = start; order.size() < 6; widget = widget->nextInFocusChain())
      if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
    QCOMPARE(order, (QStringList{QStringLiteral("previewFrame"), QStringLiteral("nameField"), QStringLiteral("openButton"),
                                 QStringLiteral("saveButton"), QStringLiteral("hotSyncButton"), QStringLiteral("previewFrame")}));
  }

  void openOffersEveryPictureWeRead() {
    Window window;
    window.button("openButton")->click();
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    const FileChooserRun& chooser = window.prompts.fileChoosers.front();
    QCOMPARE(chooser.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(chooser.fileMode, QFileDialog::ExistingFiles);
    // No default extension, so a typed name stays as typed.
    QVERIFY(chooser.defaultSuffix.isEmpty());
    QVERIFY(chooser.nameFilters.size() >= 4);
    QCOMPARE(chooser.nameFilters.back(), QStringLiteral("All files (*)"));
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
    QVERIFY(!window.button("saveButton")->isEnabled());

    window.prompts.fileAnswer = PicturePath(QStringLiteral("chosen.png"));
    window.button("openButton")->click();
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
    window.button("saveButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    // The words, with the full stop and what to do.
    QVERIFY2(window.prompts.messages[0].text.startsWith(QStringLiteral("There is no file name. ")),
             qPrintable(window.prompts.messages[0].text));
    QVERIFY(window.prompts.messages[0].text.contains(QStringLiteral("Palm File Name")));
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
    window.button("saveButton")->click();

    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    const FileChooserRun& chooser = window.prompts.fileChoosers.front();
    QCOMPARE(chooser.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(chooser.defaultSuffix, QStringLiteral("pdb"));
    QCOMPARE(chooser.nameFilters, QStringList{QStringLiteral("Morlin File (*.pdb)")});
    QVERIFY(!chooser.options.testFlag(QFileDialog::DontConfirmOverwrite));
    // The chooser shows the proposed name with the default suffix it adds.
    QCOMPARE(QFileInfo(chooser.selectedFiles.value(0)).fileName(), QStringLiteral("word.pdb"));

    QVERIFY(window.prompts.messages.empty());
    QCOMPARE(window.statusLine()->text(), QStringLiteral("Saved as saved.pdb"));
    // The chooser starts in the picture's folder.
    QCOMPARE(chooser.directory, QString::fromStdString(m_folder.path().string()));
    const std::vector<std::uint8_t> file = ReadFileBytes(target);
    QCOMPARE(file.size(), std::size_t(29353));
    // The database name, the first field of the file: nothing but spaces in
    // the first 30 bytes of the field names the document "untitled".
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data())), QByteArray("untitled"));
  }

  // Save names the file by the HotSync rule: a '/' becomes '_', and a name
  // too long for the file system is refused with the same message.
  void saveNamesFileAsHotSyncDoes_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("message");
    QTest::newRow("a slash") << QStringLiteral("Trip 1/2") << QStringLiteral("Trip 1_2.pdb") << QString();
    QTest::newRow("251 bytes") << QString(251, QLatin1Char('n')) << QString(251, QLatin1Char('n')) + QStringLiteral(".pdb")
                               << QString();
    QTest::newRow("252 bytes") << QString(252, QLatin1Char('n')) << QString() << QStringLiteral("The file name is too long");
  }
  void saveNamesFileAsHotSyncDoes() {
    QFETCH(QString, field);
    QFETCH(QString, proposed);
    QFETCH(QString, message);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("rule.png")))}));
    window.nameField()->setText(field);
    window.button("saveButton")->click();
    if (!message.isEmpty()) {
      QVERIFY(window.prompts.fileChoosers.empty());
      QCOMPARE(window.prompts.messages.size(), std::size_t(1));
      QCOMPARE(window.prompts.messages[0].text, message);
      return;
    }
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    QCOMPARE(QFileInfo(window.prompts.fileChoosers[0].selectedFiles.value(0)).fileName(), proposed);
  }

  void cancelledSaveWritesNothing() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("kept.png")))}));
    window.button("saveButton")->click();
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(1));
    QVERIFY(window.prompts.messages.empty());
    QVERIFY(window.statusLine()->text().isEmpty());
    QVERIFY(!QFileInfo::exists(QString::fromStdString((m_folder / "kept.pdb").string())));
  }

  void failingSaveSaysWhy() {
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("lost.png")))}));
    window.prompts.fileAnswer = QString::fromStdString((m_folder / "no such folder" / "lost.pdb").string());
    window.button("saveButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    const ShownMessage& message = window.prompts.messages[0];
    QCOMPARE(message.caption, QStringLiteral("Error"));
    const QString prefix = QStringLiteral("The file lost.pdb could not be written: ");
    QVERIFY2(message.text.startsWith(prefix) && message.text.endsWith(QLatin1Char('.')) &&
                 message.text.size() > prefix.size() + 1,
             qPrintable(message.text));
  }

  // A file the user may not write (a read-only 0444 one) is not replaced,
  // although its folder would allow it. Root may write any file, so this
  // runs when the tests do not run as root; tests/app/CMakeLists.txt runs
  // it once more as an unprivileged user.
  void saveOverAFileTheUserMayNotWriteIsRefused() {
    if (geteuid() == 0) QSKIP("root may write any file");
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("guarded.png")))}));
    const std::filesystem::path target = m_folder / "guarded.pdb";
    WriteFileBytes(target, {1, 2, 3});
    QCOMPARE(chmod(target.c_str(), 0444), 0);
    window.prompts.fileAnswer = QString::fromStdString(target.string());
    window.button("saveButton")->click();
    QCOMPARE(window.prompts.messages.size(), std::size_t(1));
    QCOMPARE(window.prompts.messages[0].text,
             QStringLiteral("The file guarded.pdb could not be written: Permission denied."));
    QCOMPARE(ReadFileBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
    QVERIFY(Leftovers(m_folder.path()).empty());
  }

  // Enter in the name field presses Save, the default button, and keeps
  // the window; Escape still closes it.
  void enterSavesAndEscapeCloses_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
  }
  void enterSavesAndEscapeCloses() {
    QFETCH(int, key);
    QFETCH(bool, saves);
    Window window;
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("typed.png")))}));
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    window.nameField()->setFocus();
    QTest::keyClicks(window.nameField(), QStringLiteral("x"));
    QTest::keyClick(window.nameField(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(window.dialog.isVisible(), saves);
    QCOMPARE(window.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(window.prompts.fileChoosers.size(), std::size_t(saves ? 1 : 0));
    if (saves) QCOMPARE(window.prompts.fileChoosers[0].acceptMode, QFileDialog::AcceptSave);
  }

  // The keys and the mnemonics do what their controls do, and nothing
  // while the control is disabled; Alt+O no longer types into the field.
  void keysRunTheirCommands_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("outcome");
    const QKeySequence ctrlO(Qt::CTRL | Qt::Key_O), ctrlS(Qt::CTRL | Qt::Key_S), ctrlQ(Qt::CTRL | Qt::Key_Q);
    const QKeySequence altO(Qt::ALT | Qt::Key_O), altS(Qt::ALT | Qt::Key_S), altH(Qt::ALT | Qt::Key_H),
        altF(Qt::ALT | Qt::Key_F);
    QTest::newRow("Ctrl+O") << false << ctrlO << "open";
    QTest::newRow("Ctrl+S before a picture") << false << ctrlS << "nothing";
    QTest::newRow("Ctrl+S") << true << ctrlS << "save";
    QTest::newRow("Ctrl+Q") << true << ctrlQ << "closed";
    QTest::newRow("Alt+O") << true << altO << "open";
    QTest::newRow("Alt+S") << true << altS << "save";
    QTest::newRow("Alt+H") << true << altH << "hotsync";
    QTest::newRow("Alt+F") << true << altF << "name field";
    QTest::newRow("F1") << false << QKeySequence(Qt::Key_F1) << "about";
  }
  void keysRunTheirCommands() {
    QFETCH(bool, loaded);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, outcome);
    Window window;
    window.home.AddFolderUser("Ann");
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    if (loaded) QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("keys.png")))}));
    // Typed where the user would be: in the name field, once it is enabled.
    if (loaded && outcome != QStringLiteral("name field"))
      window.nameField()->setFocus();
    else
      window.button("openButton")->setFocus();
    const QString name = window.nameField()->text();
    const bool startedInField = window.nameField()->hasFocus();
    QTest::keySequence(QApplication::focusWidget(), keys);
    const auto happened = [&window, startedInField] {
      QStringList seen;
      for (const FileChooserRun& run : window.prompts.fileChoosers)
        seen << (run.acceptMode == QFileDialog::AcceptOpen ? QStringLiteral("open") : QStringLiteral("save"));
      if (std::filesystem::exists(window.home.UserFolder("Ann") / "Install" / "keys.pdb")) seen << QStringLiteral("hotsync");
      if (!window.dialog.isVisible()) seen << QStringLiteral("closed");
      if (window.nameField()->hasFocus() && !startedInField) seen << QStringLiteral("name field");
      if (!window.prompts.modalTitles.isEmpty()) seen << QStringLiteral("about");
      return seen.join(QLatin1Char(','));
    };
    // A mnemonic presses its button a moment later, as a click would.
    if (outcome == QStringLiteral("nothing")) {
      QTest::qWait(300);
      QCOMPARE(happened(), QString());
    } else {
      QTRY_COMPARE(happened(), outcome);
    }
    QCOMPARE(window.nameField()->text(), name);
  }

  // The choosers start where the user was: Open in the folder of the last
  // picture, in this run or the one before.
  void openStartsInLastPictureFolder() {
    const std::filesystem::path album = m_folder / "album";
    std::filesystem::create_directories(album);
    const QString picture = QString::fromStdString((album / "beach.png").string());
    WritePicture(picture, QSize(200, 150), 7);
    {
      Window window;
      QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(picture)}));
      window.button("openButton")->click();
      QCOMPARE(window.prompts.fileChoosers.back().directory, QString::fromStdString(album.string()));
    }
    Window later;
    later.button("openButton")->click();
    QCOMPARE(later.prompts.fileChoosers.back().directory, QString::fromStdString(album.string()));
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
      auto* ok = about->findChild<QPushButton*>(QStringLiteral("okButton"));
      if (!ok || !ok->isDefault() || ok->text() != QStringLiteral("OK")) return int(QDialog::Rejected);
      ok->click();
      return about->result();
    };

    QTest::keyClick(&window.dialog, Qt::Key_F1);
    QCOMPARE(window.prompts.modalTitles, QStringList{QStringLiteral("About Tavrel Desktop")});
    QVERIFY(aboutTexts.contains(QStringLiteral("Tavrel Desktop Version " TAVREL_VERSION)));

    window.prompts.menuAnswer = QStringLiteral("&About Tavrel Desktop...");
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(300, 200), window.dialog.mapToGlobal(QPoint(300, 200)));
    QApplication::sendEvent(&window.dialog, &rightClick);
    QCOMPARE(window.prompts.menuItems, (QStringList{QStringLiteral("Open &Folder..."), QStringLiteral("&About Tavrel Desktop...")}));
    QCOMPARE(window.prompts.modalTitles.size(), 2);

    // A dismissed menu opens nothing.
    window.prompts.menuAnswer.clear();
    QApplication::sendEvent(&window.dialog, &rightClick);
    QCOMPARE(window.prompts.modalTitles.size(), 2);
  }

  // The About box gives the licence, the libraries the program runs with
  // and their versions (those `tavrel --version` lists, and Qt), and links
  // the README, whose "The desktop program" is the help.
  void aboutBoxGivesLicenceLibrariesAndHelp() {
    const std::filesystem::path data = m_folder / "data";
    std::filesystem::create_directories(data / "doc" / "tavrel");
    std::filesystem::copy_file(TAVREL_SOURCE_DIR "/README.md", data / "doc" / "tavrel" / "README.md",
                               std::filesystem::copy_options::overwrite_existing);
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    const auto restore = qScopeGuard([&before] { qputenv("XDG_DATA_HOME", before); });
    CAboutDialog about;
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY(texts.contains(QStringLiteral("Tavrel Desktop Version " TAVREL_VERSION)));
    QVERIFY2(all.contains(QStringLiteral("licence")), qPrintable(all));
    for (const std::string& library : LibraryVersions()) QVERIFY2(all.contains(QString::fromStdString(library)), library.c_str());
    QVERIFY(all.contains(QStringLiteral("Qt %1").arg(QLatin1String(qVersion()))));
    QLabel* help = about.findChild<QLabel*>(QStringLiteral("helpLink"));
    QVERIFY(help && help->openExternalLinks());
    const QString readme = HelpFile();
    QCOMPARE(QFileInfo(readme).canonicalFilePath(), QFileInfo(QString::fromStdString((data / "doc/tavrel/README.md").string())).canonicalFilePath());
    QVERIFY2(help->text().contains(QUrl::fromLocalFile(readme).toString(QUrl::FullyEncoded)), qPrintable(help->text()));
    QVERIFY(help->text().contains(QStringLiteral("The desktop program")));
    QFile file(readme);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\n## The desktop program\n"));
  }

  // Screen readers can tell every part of the window: the two pictures
  // are images with a name and a description, the notice beside them one
  // label read as one sentence, and every control the keyboard reaches has
  // a name, in the window and in the About box.
  void everyControlIsNamedForScreenReaders() {
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("named.png")))}));
    for (const auto& [name, spoken] : {std::pair{"previewFrame", "Preview"}, std::pair{"thumbnailFrame", "Thumbnail"}}) {
      QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window.frame(name));
      QVERIFY(frame);
      QCOMPARE(frame->role(), QAccessible::Graphic);
      QCOMPARE(frame->text(QAccessible::Name), QString::fromLatin1(spoken));
      QVERIFY(!frame->text(QAccessible::Description).isEmpty());
    }
    int notices = 0;
    for (QLabel* label : window.dialog.findChildren<QLabel*>())
      if (label->text().contains(QStringLiteral("Palm drawings"))) ++notices;
    QCOMPARE(notices, 1);
    const QString notice = QAccessible::queryAccessibleInterface(window.label("notice"))->text(QAccessible::Name);
    QVERIFY2(!notice.contains(QLatin1Char('\n')) && notice.contains(QStringLiteral("Pictures made into Palm drawings")),
             qPrintable(notice));
    QVERIFY(!QAccessible::queryAccessibleInterface(window.label("logo"))->text(QAccessible::Name).isEmpty());

    CAboutDialog about;
    for (QWidget* dialog : {static_cast<QWidget*>(&window.dialog), static_cast<QWidget*>(&about)}) {
      QStringList reached;
      for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
        const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className()));
        reached << name + QLatin1Char('/') + widget->objectName();
      }
      if (dialog == &window.dialog)
        QVERIFY2(reached.size() == 5, qPrintable(reached.join(", ")));  // the preview, the name field, the three buttons
      QVERIFY(!reached.isEmpty());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(window.nameField())->text(QAccessible::Name), QStringLiteral("Palm File Name:"));
  }

  void bringToFrontRestoresMinimisedWindow() {
    Window window;
    window.dialog.showMinimized();
    window.dialog.BringToFront();
    QVERIFY(window.dialog.isVisible());
    QVERIFY(!(window.dialog.windowState() & Qt::WindowMinimized));
  }

  // On a dark theme the frames and the logo's lettering take the palette's
  // colours, so that neither vanishes; on a light one the logo is as drawn.
  // The logo and the About icon are drawn for the screen's pixel density
  // (this test also runs at scale factor 2).
  void themeAndDensity_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void themeAndDensity() {
    QFETCH(bool, dark);
    Window window;
    if (dark) window.dialog.setPalette(DarkPalette());
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    const qreal ratio = window.dialog.devicePixelRatioF();
    const QColor background = window.dialog.palette().color(QPalette::Window);

    const QPixmap logo = window.label("logo")->pixmap();
    QCOMPARE(logo.devicePixelRatio(), ratio);
    QCOMPARE(logo.size(), (QSizeF(70, 59) * ratio).toSize());
    // The lettering: every pixel below the picture card that is mostly ink.
    const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    int letterPixels = 0;
    for (int y = qRound(40 * ratio); y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (qAlpha(pixel) < 250) continue;
        ++letterPixels;
        if (dark)
          QVERIFY2(ContrastRatio(QColor(pixel), background) >= kLogoLetterContrast, qPrintable(QColor(pixel).name()));
        else
          QCOMPARE(QColor(pixel).name(), QStringLiteral("#1f5f52"));
      }
    QVERIFY(letterPixels > 50);

    // The frame line is drawn in the text colour, inside the sunken edge.
    const QImage frame = window.frame("previewFrame")->grab().toImage();
    const QRgb line = window.dialog.palette().color(QPalette::WindowText).rgb();
    bool lineFound = false;
    for (int x = 0; x < qCeil(3 * ratio); ++x) lineFound = lineFound || frame.pixel(x, qFloor(60 * ratio)) == line;
    QVERIFY(lineFound);

    CAboutDialog about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const auto* icon = about.findChildren<QLabel*>().value(0);
    QVERIFY(icon && !icon->pixmap().isNull());
    QCOMPARE(icon->pixmap().size(), (QSizeF(32, 32) * about.devicePixelRatioF()).toSize());
    QCOMPARE(icon->size(), QSize(32, 32));
  }

  // Ctrl+V pastes a picture from the clipboard, named "pasted"; files
  // copied in a file manager open as if dropped; in the name field too,
  // where text goes only when the clipboard holds text (not the paths that
  // a file manager puts beside copied files).
  void pasteTakesPictureFromClipboard_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("inNameField");
    QTest::addColumn<QString>("title");
    QTest::newRow("a picture") << "image" << false << "pasted - Tavrel Desktop";
    QTest::newRow("a copied file") << "file" << false << "copied.png - Tavrel Desktop";
    QTest::newRow("text") << "text" << false << "first.png - Tavrel Desktop";
    QTest::newRow("text into the name field") << "text" << true << "first.png - Tavrel Desktop";
    QTest::newRow("a picture into the name field") << "image" << true << "pasted - Tavrel Desktop";
    QTest::newRow("a copied file into the name field") << "file" << true << "copied.png - Tavrel Desktop";
    QTest::newRow("text beside a picture into the name field") << "image,text" << true << "first.png - Tavrel Desktop";
  }
  void pasteTakesPictureFromClipboard() {
    QFETCH(QString, clipboard);
    QFETCH(bool, inNameField);
    QFETCH(QString, title);
    Window window;
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.dialog));
    QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("first.png")))}));
    const QImage first = window.frame("previewFrame")->Shown();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    auto* data = new QMimeData;
    const QStringList kinds = clipboard.split(QLatin1Char(','));
    if (kinds.contains(QStringLiteral("image"))) data->setImageData(picture);
    if (kinds.contains(QStringLiteral("file"))) {
      const QString copied = PicturePath(QStringLiteral("copied.png"), QSize(220, 300), 8);
      data->setUrls({QUrl::fromLocalFile(copied)});
      data->setText(copied);  // as file managers add it
    }
    if (kinds.contains(QStringLiteral("text"))) data->setText(QStringLiteral(" words"));
    QGuiApplication::clipboard()->setMimeData(data);

    QWidget* focus = inNameField ? static_cast<QWidget*>(window.nameField()) : window.button("openButton");
    focus->setFocus();
    if (inNameField) window.nameField()->end(false);
    QTest::keySequence(focus, QKeySequence::Paste);
    QCOMPARE(window.dialog.windowTitle(), title);
    QVERIFY(window.prompts.messages.empty());
    if (clipboard == QStringLiteral("image")) {
      QCOMPARE(window.nameField()->text(), QStringLiteral("pasted"));
      CConversionState expected;
      QVERIFY(expected.Create());
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      QVERIFY(picture.save(&buffer, "PNG"));
      QVERIFY(expected.LoadPictureBytes(std::vector<std::uint8_t>(png.begin(), png.end())).ok());
      QCOMPARE(window.frame("previewFrame")->Shown(), ImageFromSurface(expected.Preview().Surface()));
    } else if (kinds.contains(QStringLiteral("text"))) {
      QCOMPARE(window.frame("previewFrame")->Shown(), first);
      QCOMPARE(window.nameField()->text(), inNameField ? QStringLiteral("first words") : QStringLiteral("first"));
      if (!inNameField) QCOMPARE(window.statusLine()->text(), QStringLiteral("The clipboard holds no picture"));
    }
  }

  // Pictures of the window to look at by eye, light and dark, at the
  // screen's density (1x, and 2x in the run at scale factor 2): a loaded
  // picture, a name too long for the handheld and a saved file.
  void screenshot() {
    const QDir artifacts(QStringLiteral(TAVREL_BINARY_DIR "/test-artifacts"));
    QVERIFY(artifacts.mkpath(QStringLiteral(".")));
    for (const bool dark : {false, true}) {
      Window window;
      if (dark) window.dialog.setPalette(DarkPalette());
      window.dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
      QVERIFY(Drop(window.dialog, {QUrl::fromLocalFile(PicturePath(QStringLiteral("Sunset over the bay.png"), QSize(640, 480), 40))}));
      window.nameField()->setText(QStringLiteral("Sunset over the bay, seen from the pier"));
      window.nameField()->setCursorPosition(0);
      window.prompts.fileAnswer = QString::fromStdString((m_folder / "Sunset over the bay.pdb").string());
      window.button("saveButton")->click();
      const QString name = QStringLiteral("window-%1x-%2.png")
                               .arg(qRound(window.dialog.devicePixelRatioF()))
                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
      QVERIFY(window.dialog.grab().save(artifacts.filePath(name)));
      CAboutDialog about(&window.dialog);
      if (dark) about.setPalette(DarkPalette());
      about.show();
      QVERIFY(about.grab().save(artifacts.filePath(QStringLiteral("about-") + name.mid(7))));
    }
  }
};

const char* const MainDialogTest::kSuccessText = "Please perform a HotSync to upload the installed file to the Palm.";

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::MainDialogTest)
#include "main_dialog_test.moc"
