#include "app/main_dialog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <functional>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/about_dialog.h"
#include "app/app_resources.h"
#include "app/batch_conversion.h"
#include "app/canvas_frame.h"
#include "app/crop_editor.h"
#include "app/elided_label.h"
#include "app/name_note.h"
#include "app/path_bytes.h"
#include "app/user_prompts.h"
#include "image/decoders/format_table.h"
#include "pipeline/document_name.h"
#include "pipeline/hotsync_command.h"
#include "pipeline/install_aide.h"
#include "pipeline/picture_search.h"
#include "pipeline/waiting_drawings.h"

namespace tavrel {
namespace {

// The four lines beside the preview.
constexpr char kNoticeText[] = "Version " TAVREL_VERSION "\nPictures made into\nPalm drawings:\nopen or drop one.";

// How the extra room of an enlarged window is shared: the columns under the
// preview and its rows grow in the proportions of the classic layout
// (thumbnail 31 and name 75 units wide, preview 90 and the two rows beside
// the thumbnail 15 units tall), so the preview and the thumbnail reach
// each whole scale at about the same window size. The buttons' column and
// the lines below keep their size.
constexpr int kThumbnailColumnStretch = 31;
constexpr int kNameColumnStretch = 75;
constexpr int kPreviewRowStretch = 90;
constexpr int kNameRowStretch = 15;

// Why "Send to HotSync" is disabled when nobody could receive the drawing.
constexpr char kNoHotSyncUserHint[] = "No HotSync user found. Create ~/Palm/<User>/Install, or set up J-Pilot.";

// How long the status line shows what a command did.
constexpr int kStatusMilliseconds = 6000;

// The pictures the core reads, from its format table: one filter for all of
// them, then one per format. File choosers match names case by case, so each
// extension is offered in both cases (a camera's IMG_0001.JPG).
QString PatternsOf(std::span<const std::string_view> extensions) {
  QStringList patterns;
  for (std::string_view extension : extensions) {
    const QString dotted = QStringLiteral("*.") + QString::fromLatin1(extension.data(), qsizetype(extension.size()));
    patterns << dotted << dotted.toUpper();
  }
  return patterns.join(QLatin1Char(' '));
}

// Whether the name says it is a picture we read. Only the name: a drag
// carries no bytes, and a load looks at the bytes itself.
bool HasPictureName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  for (std::string_view extension : PictureExtensions())
    if (suffix.compare(QString::fromLatin1(extension.data(), qsizetype(extension.size())), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QString NameFilter(std::string_view title, std::span<const std::string_view> extensions) {
  const QString titleText = QString::fromUtf8(title.data(), qsizetype(title.size()));
  return QStringLiteral("%1 (%2)").arg(titleText, PatternsOf(extensions));
}

QStringList PictureNameFilters() {
  QStringList result{NameFilter("All Readable Image Files", PictureExtensions())};
  for (const PictureFormat& format : PictureFormats()) result << NameFilter(format.filterTitle, format.extensions);
  // Pictures are recognised by their bytes, whatever their names.
  result << QStringLiteral("All files (*)");
  return result;
}

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What the window says after Send to HotSync: a message box's text and
// caption, nothing for a text left empty.
struct HotSyncMessage {
  QString text;
  QString caption = QString::fromUtf8(kErrorCaption);
};

HotSyncMessage HotSyncMessageFor(const HotSyncOutcome& outcome) {
  const QString reason = QString::fromStdString(outcome.reason);
  // The errors about a file name it.
  const QString file = outcome.path.empty()
                           ? QStringLiteral("file")
                           : QStringLiteral("file %1").arg(ShownFileName(PathFromBytes(outcome.path)));
  switch (outcome.kind) {
    using enum HotSyncOutcome::Kind;
    case kQueued:
      return {QStringLiteral("Please perform a HotSync to upload the installed file to the Palm."),
              QString::fromUtf8(kSuccessCaption)};
    case kUserGone: return {QStringLiteral("The HotSync user's folder could not be found.")};
    case kNoFileName: return {QString::fromUtf8(kNoFileNameMessage)};
    case kFileNameTooLong: return {QStringLiteral("The file name is too long")};
    case kNotWritten: return {QStringLiteral("The %1 could not be written: %2.").arg(file, reason)};
    case kNotQueued: return {QStringLiteral("The %1 could not be queued for HotSync: %2.").arg(file, reason)};
  }
  return {};
}

// The folders the file choosers start in, kept from one run to the next.
constexpr char kPictureFolderKey[] = "folders/picture";
constexpr char kSavedFolderKey[] = "folders/saved";

QSettings Settings() { return QSettings(QStringLiteral("tavrel"), QStringLiteral("tavrel-desktop")); }

QString RememberedFolder(const char* key) {
  const QString folder = Settings().value(QLatin1String(key)).toString();
  return QFileInfo(folder).isDir() ? folder : QString();
}

// Remembers the folder of the file at `path`.
void RememberFolder(const char* key, const QString& path) {
  Settings().setValue(QLatin1String(key), QFileInfo(path).absolutePath());
}

// The local files and folders of a drop or a drag, in the order given.
QStringList DroppedFiles(const QMimeData& data) {
  QStringList files;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) files << LocalPathOf(url);
  return files;
}

// A drag is taken when it brings one file or folder (its bytes, or the
// pictures below it, will tell), or several of which at least one is a
// folder or is named as a picture.
bool IsWelcomeDrag(const QMimeData& data) {
  const QStringList files = DroppedFiles(data);
  if (files.size() == 1) return true;
  return std::any_of(files.begin(), files.end(),
                     [](const QString& file) { return HasPictureName(file) || IsFolder(file); });
}

// "1 picture", "40 pictures".
QString Pictures(qsizetype count) {
  return count == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(count);
}

// The caption of a batch's summary: what happened, at a glance; `done`
// says what became of a picture converted ("converted", "queued").
QString BatchCaption(const std::vector<BatchJob>& jobs, bool cancelled, const QString& done) {
  const auto total = qsizetype(jobs.size());
  const auto finished = qsizetype(std::count_if(jobs.begin(), jobs.end(), [](const BatchJob& job) { return job.done; }));
  if (cancelled) return QStringLiteral("Stopped after %1 of %2").arg(finished).arg(Pictures(total));
  if (finished < total) return QStringLiteral("%1 of %2 failed").arg(total - finished).arg(Pictures(total));
  return QStringLiteral("%1 %2").arg(Pictures(total), done);
}

// Shows the busy cursor for as long as it lives.
class CBusyCursor {
 public:
  CBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;
};

}  // namespace

// The pictures of a batch, each with the folder below the chosen one where
// its drawing goes (that of a picture found below a given folder, as
// `tavrel convert -r -o` mirrors it), and what could not be searched.
struct BatchPictures {
  QStringList pictures;
  QStringList subfolders;          // "" or "trip/day 1", one for each picture
  std::vector<BatchJob> unlisted;  // failed already, with the search's reason
  QString folder;                  // the first folder given; empty when none was
  int folders = 0;                 // how many were given
};

namespace {

// A job for what a folder's search could not read, failed already: it
// takes no name from the pictures.
BatchJob Unlisted(const QString& path, const std::string& reason) {
  BatchJob job;
  job.picture = path;
  job.failure = Utf8(reason);
  job.request.picture = PathBytesString(path);
  job.request.refusal = reason;
  return job;
}

BatchPictures ListBatch(const QStringList& paths) {
  BatchPictures batch;
  for (const QString& path : paths) {
    if (!IsFolder(path)) {
      batch.pictures << path;
      batch.subfolders << QString();
      continue;
    }
    if (++batch.folders == 1) batch.folder = path;
    PictureSearch found;
    if (const Status searched = FindPicturesBelow(PathBytesString(path), found); !searched)
      batch.unlisted.push_back(Unlisted(path, searched.reason()));
    for (const FoundPicture& picture : found.pictures) {
      batch.pictures << PathFromBytes(QByteArray::fromStdString(picture.path));
      batch.subfolders << PathFromBytes(QByteArray::fromStdString(picture.relativeFolder));
    }
    for (const auto& [where, why] : found.unreadable)
      batch.unlisted.push_back(Unlisted(PathFromBytes(QByteArray::fromStdString(where)), why));
  }
  return batch;
}

// One job per picture into `folder`, or the sub-folder of it its picture
// goes to, planned together as one run.
std::vector<BatchJob> PlanMirrored(const BatchPictures& batch, const QString& folder) {
  QStringList folders;
  for (const QString& subfolder : batch.subfolders) folders << (subfolder.isEmpty() ? folder : QDir(folder).filePath(subfolder));
  std::vector<BatchJob> jobs = PlanIntoFolders(batch.pictures, folders);
  jobs.insert(jobs.end(), batch.unlisted.begin(), batch.unlisted.end());
  return jobs;
}

// Sets up `dialog` to choose one folder.
void SetUpFolderChooser(QFileDialog& dialog) {
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
}

// A sub-folder of the chosen folder is made when a drawing goes there.
Status MakeFolderOf(const QString& target) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(PathBytesString(target)).parent_path(), error);
  return error ? Status::SystemError(error.value()) : Status::Ok();
}

}  // namespace

// Counts a command while it runs; when the last one ends, the files handed
// over meanwhile are opened.
class CMainDialog::CCommandScope {
 public:
  explicit CCommandScope(CMainDialog& dialog) : m_dialog(dialog) { ++m_dialog.m_runningCommands; }
  ~CCommandScope() {
    if (--m_dialog.m_runningCommands == 0) m_dialog.OpenWaitingFiles();
  }
  CCommandScope(const CCommandScope&) = delete;
  CCommandScope& operator=(const CCommandScope&) = delete;

 private:
  CMainDialog& m_dialog;
};

CMainDialog::CMainDialog(CInstallAide& installAide, CUserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_installAide(installAide), m_prompts(prompts), m_userWatch(installAide.Environment()) {
  // A main window of its own, in the task bar, that may be enlarged.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  CreateControls();
  LayOut();
  RouteSignals();
  m_statusTimer.setSingleShot(true);
  m_statusTimer.setInterval(kStatusMilliseconds);
  connect(&m_statusTimer, &QTimer::timeout, m_statusLine, [this] { m_statusLine->ShowText(QString()); });
  ShowHotSyncUsers();
}

CMainDialog::~CMainDialog() = default;

void CMainDialog::CreateControls() {
  m_previewFrame = new CCanvasFrame(QSize(kPreviewWidth, kPreviewHeight), this);
  m_thumbnailFrame = new CCanvasFrame(QSize(kThumbnailSide, kThumbnailSide), this);
  // Both at one scale, as the handheld shows them at one.
  m_previewFrame->ScaleWith(*m_thumbnailFrame);
  m_thumbnailFrame->ScaleWith(*m_previewFrame);
  m_nameLabel = new QLabel(QStringLiteral("Palm &File Name:"), this);
  m_nameField = new QLineEdit(this);
  m_nameLabel->setBuddy(m_nameField);
  m_nameField->setEnabled(false);
  // A drop on the field loads the picture, as anywhere on the window, and
  // never types its address into the name.
  m_nameField->setAcceptDrops(false);
  // Ctrl+V there pastes a picture when the clipboard holds no text.
  m_nameField->installEventFilter(this);
  m_openButton = new QPushButton(QStringLiteral("&Open..."), this);
  m_saveButton = new QPushButton(QStringLiteral("&Save..."), this);
  // The default button: Enter in the name field saves.
  m_saveButton->setDefault(true);
  m_saveButton->setEnabled(false);
  m_hotSyncButton = new QPushButton(QStringLiteral("Send to &HotSync"), this);
  m_logo = new QLabel(this);
  m_logo->setPixmap(LogoPixmap(*this));
  m_notice = new QLabel(QString::fromUtf8(kNoticeText), this);
  m_notice->setTextFormat(Qt::PlainText);
  // Two lines kept for the note, so the window does not jump when it shows.
  m_nameNote = new CElidedLabel(2, Qt::ElideRight, this);
  m_statusLine = new CElidedLabel(1, Qt::ElideMiddle, this);
  m_aboutAction = new QAction(AboutItemText(), this);
  // There is no help file: the Help key shows the About box.
  m_aboutAction->setShortcut(QKeySequence::HelpContents);
  addAction(m_aboutAction);
  m_openFolderAction = new QAction(QStringLiteral("Open &Folder..."), this);
  m_openFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  addAction(m_openFolderAction);
  DescribeForAssistiveTechnology();
  // Style sheets and the tests know the controls by these names.
  const std::pair<QObject*, const char*> names[] = {
      {m_previewFrame, "previewFrame"}, {m_thumbnailFrame, "thumbnailFrame"}, {m_nameLabel, "nameLabel"},
      {m_nameField, "nameField"},       {m_openButton, "openButton"},         {m_saveButton, "saveButton"},
      {m_hotSyncButton, "hotSyncButton"}, {m_logo, "logo"},                 {m_notice, "notice"},
      {m_nameNote, "nameNote"},         {m_statusLine, "statusLine"},         {m_aboutAction, "aboutAction"},
      {m_openFolderAction, "openFolderAction"}};
  for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));
}

void CMainDialog::DescribeForAssistiveTechnology() {
  m_previewFrame->setAccessibleName(QStringLiteral("Preview"));
  m_previewFrame->setAccessibleDescription(
      QStringLiteral("The picture as the handheld will show it, 160 by 140 pixels. Drag it or use the arrow keys to "
                     "move the crop, the wheel or plus and minus to zoom; the context menu has the other crops."));
  m_thumbnailFrame->setAccessibleName(QStringLiteral("Thumbnail"));
  m_thumbnailFrame->setAccessibleDescription(
      QStringLiteral("The 40 by 40 thumbnail the handheld lists the drawing with."));
  m_logo->setAccessibleName(QStringLiteral("Tavrel Desktop logo"));
  // Read as the one sentence it is, not as four.
  m_notice->setAccessibleName(QString::fromUtf8(kNoticeText).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  m_nameNote->setAccessibleDescription(QStringLiteral("What the handheld will show of the name"));
  m_statusLine->setAccessibleDescription(QStringLiteral("What the last command did"));
}

void CMainDialog::LayOut() {
  // In the fonts of the style sheet, if any, from the start.
  ensurePolished();
  auto* grid = new QGridLayout(this);
  const int spacing = grid->spacing();
  // Beside the preview, the logo above the notice, with a line between.
  auto* aside = new QVBoxLayout;
  aside->addWidget(m_logo, 0, Qt::AlignLeft | Qt::AlignTop);
  aside->addSpacing(m_notice->fontMetrics().lineSpacing());
  aside->addWidget(m_notice, 0, Qt::AlignTop);
  aside->addStretch();
  auto* openSave = new QHBoxLayout;
  openSave->setSpacing(spacing / 2);
  openSave->addWidget(m_openButton);
  openSave->addWidget(m_saveButton);
  // Column 2 is empty: it widens the gap between the preview and the
  // buttons' column, which sets the two groups apart.
  grid->addWidget(m_previewFrame, 0, 0, 1, 2);
  grid->addLayout(aside, 0, 3);
  grid->addWidget(m_thumbnailFrame, 1, 0, 2, 1);
  // The name's label, the field and the buttons keep together beside the
  // middle of a grown thumbnail.
  grid->addWidget(m_nameLabel, 1, 1, Qt::AlignBottom);
  grid->addLayout(openSave, 1, 3, Qt::AlignBottom);
  grid->addWidget(m_nameField, 2, 1, Qt::AlignTop);
  grid->addWidget(m_hotSyncButton, 2, 3, Qt::AlignTop);
  grid->addWidget(m_nameNote, 3, 1, 1, 3);
  grid->addWidget(m_statusLine, 4, 0, 1, 4);
  grid->setColumnMinimumWidth(2, spacing);
  grid->setColumnStretch(0, kThumbnailColumnStretch);
  grid->setColumnStretch(1, kNameColumnStretch);
  grid->setRowStretch(0, kPreviewRowStretch);
  grid->setRowStretch(1, kNameRowStretch);
  grid->setRowStretch(2, kNameRowStretch);
  // Laid out now, at the size it asks for, so that every control has its
  // place before the window first shows.
  resize(sizeHint());
  grid->activate();
}

// Every control's signal and every key reaches its command here and nowhere
// else. The context menu and drops arrive as events (contextMenuEvent,
// dragEnterEvent, dropEvent).
void CMainDialog::RouteSignals() {
  connect(m_openButton, &QPushButton::clicked, this, &CMainDialog::OnOpen);
  connect(m_saveButton, &QPushButton::clicked, this, &CMainDialog::OnSave);
  connect(m_hotSyncButton, &QPushButton::clicked, this, &CMainDialog::OnHotSync);
  connect(m_aboutAction, &QAction::triggered, this, &CMainDialog::OnAbout);
  connect(m_openFolderAction, &QAction::triggered, this, &CMainDialog::OnOpenFolder);
  connect(m_nameField, &QLineEdit::textEdited, this, [this] { m_nameEdited = true; });
  connect(m_nameField, &QLineEdit::textChanged, this, &CMainDialog::ShowNameNote);
  connect(&m_userWatch, &CHotSyncUserWatch::UsersMayHaveChanged, this, &CMainDialog::ShowHotSyncUsers);
  // The keys, each doing what its button does (nothing while the button is
  // disabled). Enter is the dialog's own: it presses the default button,
  // Save, and never closes the window; Escape closes it (reject).
  const struct {
    QKeySequence keys;
    std::function<void()> command;
  } shortcuts[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { m_openButton->click(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { m_saveButton->click(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); }},
      // In the name field Ctrl+V pastes text, as the field takes it first
      // (but for a picture: eventFilter).
      {QKeySequence(QKeySequence::Paste), [this] { OnPaste(); }},
  };
  for (const auto& [keys, command] : shortcuts) connect(new QShortcut(keys, this), &QShortcut::activated, this, command);
}

bool CMainDialog::OnInitDialog() {
  setWindowIcon(AppIcon());
  setWindowTitle(AppTitle());
  if (!m_state.Create()) return false;
  // The preview is where the crop is chosen: the state keeps the picture to
  // cut it anew as the user drags.
  m_state.KeepPicture(true);
  // The status line tells the part used, as `tavrel convert -v` does.
  m_cropEditor = new CCropEditor(*m_previewFrame, m_state, [this] {
    DrawImages();
    ShowCrop();
  }, this);
  m_canvasesReady = true;
  setAcceptDrops(true);
  return true;
}

void CMainDialog::BringToFront() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void CMainDialog::OnAbout() {
  CCommandScope command(*this);
  CAboutDialog about(this);
  m_prompts.RunModal(about);
}

void CMainDialog::reject() {
  if (HasUnkeptCrop()) {
    CCommandScope command(*this);
    const int answer = m_prompts.AskChoice(
        this, QStringLiteral("The crop chosen for %1 has not been saved or sent to HotSync.").arg(m_pictureTitle),
        AppTitle(), {QStringLiteral("&Save..."), QStringLiteral("Close &Without Saving")});
    if (answer < 0 || (answer == 0 && !SaveDrawing())) return;
  }
  QDialog::reject();
}

bool CMainDialog::HasUnkeptCrop() const { return m_state.IsLoaded() && !(m_state.Choice() == m_keptChoice); }

bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_nameField && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) && ClipboardHoldsOnlyAPicture()) {
    OnPaste();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool CMainDialog::ClipboardHoldsOnlyAPicture() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  const QStringList files = DroppedFiles(*data);
  if (!data->hasFormat(QStringLiteral("text/plain"))) return data->hasImage() || !files.isEmpty();
  // A file manager puts the paths of copied files beside them as text:
  // that is no text the user meant for the name.
  if (files.isEmpty()) return false;
  const QStringList lines = data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return std::all_of(lines.begin(), lines.end(), [&files](const QString& line) {
    const QString text = line.trimmed();
    return files.contains(text) || files.contains(LocalPathOf(QUrl(text)));
  });
}

void CMainDialog::changeEvent(QEvent* event) {
  // A new theme may need the logo's lettering in another colour.
  if (event->type() == QEvent::PaletteChange) ShowLogo();
  QDialog::changeEvent(event);
}

void CMainDialog::showEvent(QShowEvent* event) {
  // A screen of another density needs the logo drawn anew.
  if (QWindow* window = windowHandle(); window && !m_followsScreen) {
    connect(window, &QWindow::screenChanged, this, &CMainDialog::ShowLogo);
    m_followsScreen = true;
  }
  QDialog::showEvent(event);
}

void CMainDialog::ShowLogo() {
  if (m_logo) m_logo->setPixmap(LogoPixmap(*this));
}

// Linux desktops give a window no system menu of its own, so the About item
// lives in the window's context menu.
void CMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Over the preview of a picture, the crop's items come first.
  const bool onPreview = m_cropEditor && m_state.IsLoaded() &&
                         m_previewFrame->rect().contains(m_previewFrame->mapFromGlobal(event->globalPos()));
  if (onPreview) {
    m_cropEditor->AddMenuItems(menu);
    menu.addSeparator();
  }
  menu.addAction(m_openFolderAction);
  menu.addAction(m_aboutAction);
  CCommandScope command(*this);
  // The window's items run themselves when chosen; the crop's are run here.
  QAction* chosen = m_prompts.TrackMenu(menu, event->globalPos());
  if (onPreview) m_cropEditor->RunMenuItem(chosen);
  event->accept();
}

void CMainDialog::dragEnterEvent(QDragEnterEvent* event) {
  // Refused drags get the desktop's "forbidden" cursor and no highlight.
  if (!m_canvasesReady || !IsWelcomeDrag(*event->mimeData())) return;
  event->acceptProposedAction();
  m_previewFrame->SetHighlighted(true);
}

void CMainDialog::dragLeaveEvent(QDragLeaveEvent* event) {
  m_previewFrame->SetHighlighted(false);
  QDialog::dragLeaveEvent(event);
}

void CMainDialog::dropEvent(QDropEvent* event) {
  m_previewFrame->SetHighlighted(false);
  event->acceptProposedAction();
  // Opened once the drop is over, so that the program the files came from
  // is not kept waiting while a question or a message is open here.
  QMetaObject::invokeMethod(this, [this, files = DroppedFiles(*event->mimeData())] { OpenFiles(files); },
                            Qt::QueuedConnection);
}

bool CMainDialog::OpenFiles(const QStringList& paths) {
  if (m_runningCommands > 0) {
    if (!paths.isEmpty()) m_waitingFiles.push_back(paths);
    return false;
  }
  CCommandScope command(*this);
  return OpenNow(paths);
}

void CMainDialog::OpenWaitingFiles() {
  if (m_waitingFiles.empty()) return;
  // From the event loop, once the command that ended is wholly done (Save
  // writes its file after its chooser has closed).
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (m_runningCommands > 0 || m_waitingFiles.empty()) return;
        const QStringList files = m_waitingFiles.front();
        m_waitingFiles.erase(m_waitingFiles.begin());
        OpenFiles(files);  // whose end opens the next
      },
      Qt::QueuedConnection);
}

bool CMainDialog::OpenNow(const QStringList& paths) {
  if (paths.isEmpty() || !m_canvasesReady) return false;
  if (paths.size() == 1 && !IsFolder(paths.front())) return OpenPicture(paths.front());
  ConvertSeveral(paths);
  return true;
}

void CMainDialog::OnOpenFolder() {
  CCommandScope command(*this);
  QFileDialog dialog(this, QStringLiteral("Open Folder"));
  SetUpFolderChooser(dialog);
  if (const QString folder = RememberedFolder(kPictureFolderKey); !folder.isEmpty()) dialog.setDirectory(folder);
  if (const QString folder = m_prompts.ChooseFile(dialog); !folder.isEmpty()) OpenNow({folder});
}

void CMainDialog::ConvertSeveral(const QStringList& paths) {
  const BatchPictures batch = ListBatch(paths);
  const qsizetype count = batch.pictures.size();
  if (count == 0) {
    // Nothing to ask about: only why.
    QStringList reasons;
    for (const BatchJob& job : batch.unlisted) reasons << QStringLiteral("%1: %2").arg(ShownFileName(job.picture), job.failure);
    ShowError(QStringLiteral("There is no picture to convert.\n\n%1").arg(reasons.join(QLatin1Char('\n'))));
    return;
  }
  QStringList answers{QStringLiteral("Convert %1 into a folder...").arg(Pictures(count))};
  if (m_installAide.UserCount() > 0) answers << QStringLiteral("Send %1 to HotSync").arg(Pictures(count));
  const QString found = batch.folders == 0   ? Pictures(count)
                        : batch.folders == 1 ? QStringLiteral("%1 found in %2").arg(Pictures(count), ShownFileName(batch.folder))
                                             : QStringLiteral("%1 found in %2 folders").arg(Pictures(count)).arg(batch.folders);
  const int answer = m_prompts.AskChoice(
      this, QStringLiteral("%1: each becomes a drawing named after its file.").arg(found), AppTitle(), answers);
  if (answer == 0) ConvertIntoFolder(batch);
  if (answer == 1) SendSeveralToHotSync(batch);
}

void CMainDialog::ConvertIntoFolder(const BatchPictures& batch) {
  QFileDialog dialog(this, QStringLiteral("Convert into Folder"));
  SetUpFolderChooser(dialog);
  // A folder's own: choosing it puts each drawing beside its picture.
  dialog.setDirectory(batch.folder.isEmpty() ? QFileInfo(batch.pictures.front()).absolutePath() : batch.folder);
  const QString folder = m_prompts.ChooseFile(dialog);
  if (folder.isEmpty()) return;
  std::vector<BatchJob> jobs = PlanMirrored(batch, folder);
  // Nothing is replaced without asking.
  const int existing = int(std::count_if(jobs.begin(), jobs.end(), [](const BatchJob& job) {
    return job.failure.isEmpty() && PathExists(job.target);
  }));
  if (existing > 0) {
    const bool one = existing == 1;
    const int answer = m_prompts.AskChoice(
        this,
        (one ? QStringLiteral("%1 of the drawings is already in %2. Replace it?")
             : QStringLiteral("%1 of the drawings are already in %2. Replace them?"))
            .arg(existing)
            .arg(folder),
        AppTitle(), {QStringLiteral("Replace"), one ? QStringLiteral("Keep It") : QStringLiteral("Keep Them")});
    if (answer < 0) return;
    for (BatchJob& job : jobs)
      if (answer == 1 && job.failure.isEmpty() && PathExists(job.target))
        job.failure = QStringLiteral("kept the drawing already there");
  }
  const BatchWriter write = [](const CConversionState& state, BatchJob& job) {
    if (Status made = MakeFolderOf(job.target); !made) return made;
    return state.WriteDrawingFile(PathBytesString(job.target), job.name);
  };
  RunAndReport(jobs, QStringLiteral("into %1").arg(folder), QStringLiteral("converted"), write);
  RememberFolder(kSavedFolderKey, QDir(folder).filePath(QStringLiteral("x")));
}

void CMainDialog::SendSeveralToHotSync(const BatchPictures& batch) {
  const std::optional<HotSyncUser> user = ChooseHotSyncUser();
  if (!user) return;
  std::vector<BatchJob> jobs =
      PlanIntoFolder(batch.pictures, PathFromBytes(QByteArray::fromStdString(user->queueFolder)));
  jobs.insert(jobs.end(), batch.unlisted.begin(), batch.unlisted.end());
  const QString userName = QFile::decodeName(QByteArray::fromStdString(user->name));
  RunAndReport(jobs, QStringLiteral("to the next HotSync of %1").arg(userName), QStringLiteral("queued for HotSync"),
               [this, &user](const CConversionState& state, BatchJob& job) {
                 // The file and the document named as planned, as in a folder.
                 const HotSyncOutcome outcome =
                     SendToHotSync(m_installAide, *user, job.fileStem, [&state, &job](std::string_view, CMemoryBlock& file) {
                       return state.BuildDrawingFile(job.name, file);
                     });
                 if (outcome.kind == HotSyncOutcome::Kind::kQueued) return Status::Ok();
                 return Status::Failure(HotSyncMessageFor(outcome).text.toStdString());
               });
}

void CMainDialog::RunAndReport(std::vector<BatchJob>& jobs, const QString& where, const QString& done,
                               const BatchWriter& write) {
  bool finished = false;
  {
    CBusyCursor busy;
    const int total = int(jobs.size());
    const std::unique_ptr<CUserPrompts::CProgress> progress =
        m_prompts.ShowProgress(this, QStringLiteral("Converting %1").arg(Pictures(total)), total);
    finished = RunBatch(jobs, write, [&progress, total](int done, const QString& picture) {
      const QString now = picture.isEmpty() ? QString()
                                            : QStringLiteral("%1 (%2 of %3)").arg(ShownFileName(picture)).arg(done + 1).arg(total);
      return progress->Advance(done, now);
    });
  }
  const BatchReport report = ReportBatch(jobs, where, !finished);
  m_prompts.ShowMessage(this, report.text, BatchCaption(jobs, !finished, done));
}

void CMainDialog::OnOpen() {
  CCommandScope command(*this);
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Several files chosen at once are converted together.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // No default extension: a typed "holiday" is the file holiday.
  dialog.setNameFilters(PictureNameFilters());
  if (const QString folder = RememberedFolder(kPictureFolderKey); !folder.isEmpty()) dialog.setDirectory(folder);
  OpenNow(m_prompts.ChooseFiles(dialog));
}

void CMainDialog::OnSave() {
  CCommandScope command(*this);
  SaveDrawing();
}

bool CMainDialog::SaveDrawing() {
  // The file is named by the same rule as a HotSync's, and refused for the
  // same reasons.
  const QByteArray typed = m_nameField->text().toUtf8();
  const std::string_view field(typed.constData(), static_cast<std::size_t>(typed.size()));
  if (const std::optional<HotSyncOutcome::Kind> problem = HotSyncFileNameProblem(field)) {
    ShowError(HotSyncMessageFor({*problem, {}, {}}).text);
    return false;
  }
  const std::string fileName = HotSyncFileName(field);
  QFileDialog dialog(this, QStringLiteral("Save As"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("pdb"));
  dialog.setNameFilter(QStringLiteral("Morlin File (*.pdb)"));
  // Beside the picture; for a picture from no folder, where the last one went.
  const QString folder =
      m_picturePath.isEmpty() ? RememberedFolder(kSavedFolderKey) : QFileInfo(m_picturePath).absolutePath();
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  dialog.selectFile(Utf8(fileName));
  const QString path = m_prompts.ChooseFile(dialog);
  if (path.isEmpty() || !WriteDrawingFile(path)) return false;
  RememberFolder(kSavedFolderKey, path);
  m_keptChoice = m_state.Choice();
  ShowStatus(QStringLiteral("Saved as %1").arg(ShownFileName(path)));
  return true;
}

// Send to HotSync: writes the document into a HotSync user's folder and
// queues it for the handheld's next HotSync. The user is chosen before the
// name field is read, so an empty field is reported only after the choice.
void CMainDialog::OnHotSync() {
  if (!m_state.IsLoaded()) return;
  CCommandScope command(*this);
  const std::optional<HotSyncUser> user = ChooseHotSyncUser();
  if (!user) return;
  const std::string field = m_nameField->text().toStdString();
  const QString userName = QFile::decodeName(QByteArray::fromStdString(user->name));
  const std::optional<std::string> fileName = QueuedFileName(*user, field);
  if (!fileName) return;
  const HotSyncOutcome outcome = SendToHotSync(m_installAide, *user, field, BuilderOf(m_state), *fileName);
  HotSyncMessage message = HotSyncMessageFor(outcome);
  if (outcome.kind == HotSyncOutcome::Kind::kQueued) {
    m_keptChoice = m_state.Choice();
    const QString queued = ShownFileName(PathFromBytes(outcome.path));
    message.text += QStringLiteral("\n\n%1 is queued for %2.").arg(queued, userName);
    ShowStatus(QStringLiteral("%1 is queued for %2").arg(queued, userName));
  }
  m_prompts.ShowMessage(this, message.text, message.caption);
}

std::optional<std::string> CMainDialog::QueuedFileName(const HotSyncUser& user, const std::string& field) {
  if (HotSyncFileNameProblem(field)) return std::string();  // for SendToHotSync to say
  const std::string documentName = DocumentNameFromField(field);
  const std::map<std::string, std::string> waiting = WaitingDrawings(m_installAide, user);
  const auto found = waiting.find(documentName);
  if (found == waiting.end()) return std::string();
  const int answer = m_prompts.AskChoice(
      this,
      QStringLiteral("A drawing named \"%1\" is already waiting for HotSync for %2. Replace it?")
          .arg(Utf8(FromWindows1252(documentName)), QFile::decodeName(QByteArray::fromStdString(user.name))),
      AppTitle(), {QStringLiteral("&Replace")});
  if (answer != 0) return std::nullopt;
  // In its very place, so that one drawing of the name waits, not two.
  return std::filesystem::path(found->second).filename().string();
}

std::optional<HotSyncUser> CMainDialog::ChooseHotSyncUser() {
  // Users can come and go after the button was enabled: read them afresh,
  // once, and send to the one chosen from this very list.
  const std::vector<HotSyncUser> users = m_installAide.Users();
  if (users.empty()) return std::nullopt;
  if (users.size() == 1) return users.front();
  const std::optional<std::size_t> chosen = TrackHotSyncUserMenu(users);
  if (!chosen) return std::nullopt;
  return users.at(*chosen);
}

std::optional<std::size_t> CMainDialog::TrackHotSyncUserMenu(const std::vector<HotSyncUser>& users) {
  QMenu menu(this);
  for (std::size_t i = 0; i < users.size(); ++i) {
    // A menu takes '&' for a mnemonic; the name is shown as it is.
    QString text = QFile::decodeName(QByteArray::fromStdString(users[i].name));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    menu.addAction(text)->setData(static_cast<int>(i));
  }
  // Just below the button, two pixels in from its left edge.
  const QPoint corner = m_hotSyncButton->mapToGlobal(QPoint(2, m_hotSyncButton->height()));
  const QAction* chosen = m_prompts.TrackMenu(menu, corner);
  if (!chosen) return std::nullopt;
  return static_cast<std::size_t>(chosen->data().toInt());
}

bool CMainDialog::OpenPicture(const QString& path) {
  if (!m_canvasesReady) return false;
  const Status loaded = [&] {
    CBusyCursor busy;
    return LoadPictureFile(m_state, path);
  }();
  if (!loaded) {
    // The window keeps the previous picture, and its title still names it,
    // so what Save would write is never in doubt.
    ShowError(QStringLiteral("The picture %1 could not be opened: %2.")
                  .arg(ShownFileName(path), QString::fromStdString(loaded.reason())));
    return false;
  }
  AfterLoad(path, ShownFileName(path), QFile::decodeName(QByteArray::fromStdString(ProposedName(PathBytesString(path)))));
  return true;
}

void CMainDialog::OnPaste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !m_canvasesReady) return;
  CCommandScope command(*this);
  // Files copied in a file manager open as if dropped.
  if (const QStringList files = DroppedFiles(*data); !files.isEmpty()) {
    OpenNow(files);
    return;
  }
  if (!data->hasImage()) {
    ShowStatus(QStringLiteral("The clipboard holds no picture"));
    return;
  }
  // Through the same decoder as a file: the pixels as a PNG in memory.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
  const Status loaded = [&] {
    CBusyCursor busy;
    return m_state.LoadPictureBytes(std::vector<std::uint8_t>(png.begin(), png.end()));
  }();
  if (!loaded) {
    ShowError(QStringLiteral("The pasted picture could not be opened: %1.").arg(QString::fromStdString(loaded.reason())));
    return;
  }
  AfterLoad(QString(), QStringLiteral("pasted"), QStringLiteral("pasted"));
}

void CMainDialog::AfterLoad(const QString& path, const QString& title, const QString& proposedName) {
  m_picturePath = path;
  m_pictureTitle = path.isEmpty() ? QStringLiteral("the pasted picture") : title;
  m_keptChoice = m_state.Choice();
  if (m_cropEditor) m_cropEditor->PictureLoaded();
  if (!path.isEmpty()) RememberFolder(kPictureFolderKey, path);
  setWindowTitle(QStringLiteral("%1 - %2").arg(title, AppTitle()));
  m_saveButton->setEnabled(true);
  m_nameField->setEnabled(true);
  ShowHotSyncUsers();
  // A name the user typed since the last load is kept for the new picture.
  if (!m_nameEdited) {
    m_nameField->setText(proposedName);
    m_nameField->setCursorPosition(0);  // show the name from its start
  }
  m_nameEdited = false;
  m_statusLine->ShowText(QString());
  ShowLoadWarning();
  DrawImages();
}

void CMainDialog::ShowHotSyncUsers() {
  const std::int16_t count = m_installAide.UserCount();
  m_hotSyncButton->setEnabled(m_state.IsLoaded() && count > 0);
  QString hint;
  if (count < 1)
    hint = QString::fromUtf8(kNoHotSyncUserHint);
  else if (!m_state.IsLoaded())
    hint = QStringLiteral("Open or drop a picture first.");
  else if (const std::vector<HotSyncUser> users = m_installAide.Users(); users.size() == 1)
    hint = QStringLiteral("Queue the drawing for the next HotSync of %1.")
               .arg(QFile::decodeName(QByteArray::fromStdString(users.front().name)));
  else
    hint = QStringLiteral("Queue the drawing for the next HotSync of one of %1 users.").arg(count);
  m_hotSyncButton->setToolTip(hint);
}

void CMainDialog::ShowNameNote() {
  const HandheldNameNote note = NoteForName(m_nameField->text());
  // Each line cut to the width, should a name of wide letters not fit.
  m_nameNote->ShowText(note.text);
  m_nameNote->setToolTip(note.tooltip);
  m_nameField->setToolTip(note.tooltip);
}

void CMainDialog::ShowStatus(const QString& text) {
  m_statusLine->ShowText(text);
  m_statusLine->setToolTip(text);
  m_statusTimer.start();
}

void CMainDialog::ShowCrop() {
  ShowStatus(QString::fromStdString(m_state.CutDescription()));
  // It holds for as long as it is the crop, not for a few seconds.
  m_statusTimer.stop();
}

void CMainDialog::ShowLoadWarning() {
  const std::string& warning = m_state.LoadWarning();
  if (warning.empty()) return;
  // The reason, often too long for the line, in its tooltip.
  ShowStatus(QStringLiteral("Colour profile ignored; colours read as sRGB"));
  m_statusLine->setToolTip(QStringLiteral("Colour profile ignored (%1); colours read as sRGB").arg(Utf8(warning)));
  // It holds for as long as the picture is shown, not for a few seconds.
  m_statusTimer.stop();
}

void CMainDialog::ShowError(const QString& text) { m_prompts.ShowMessage(this, text, QString::fromUtf8(kErrorCaption)); }

void CMainDialog::DrawImages() {
  if (!m_state.IsLoaded()) return;
  m_thumbnailFrame->ShowCanvas(m_state.Thumbnail().Surface());
  m_previewFrame->ShowCanvas(m_state.Preview().Surface());
}

bool CMainDialog::WriteDrawingFile(const QString& path) {
  const Status written = m_state.WriteDrawingFile(PathBytesString(path), m_nameField->text().toStdString());
  if (written) return true;
  ShowError(QStringLiteral("The file %1 could not be written: %2.")
                .arg(ShownFileName(path), QString::fromStdString(written.reason())));
  return false;
}

}  // namespace tavrel
