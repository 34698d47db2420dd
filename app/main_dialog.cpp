#include "app/main_dialog.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/app_resources.h"
#include "app/canvas_frame.h"
#include "app/control_ids.h"
#include "app/user_prompts.h"
#include "pipeline/document_name.h"
#include "pipeline/hotsync_command.h"
#include "pipeline/install_aide.h"

namespace tavrel {
namespace {

using enum ControlKind;

constexpr ControlTemplate kMainTemplate[] = {
    {ids::kPreviewFrame, kCanvasFrame, nullptr, {5, 5, 111, 90}},
    {ids::kThumbnailFrame, kCanvasFrame, nullptr, {5, 100, 31, 30}},
    // Wider than the classic template's 52 units: today's desktop fonts
    // need the room, and nothing else sits beside the label.
    {ids::kNoControl, kText, "Palm File Name:", {40, 105, 75, 8}},
    {ids::kNameField, kEdit, "", {40, 116, 75, 14}},
    {ids::kOpenButton, kPushButton, "Open...", {125, 100, 40, 14}},
    {ids::kSaveButton, kPushButton, "Save...", {167, 100, 42, 14}},
    {ids::kHotSyncButton, kPushButton, "Send to HotSync", {125, 116, 84, 13}},
    {ids::kLogo, kPicture, nullptr, {125, 5, 20, 20}, ids::kBitmapLogo},
    {ids::kNoControl, kText, "Version 1.0", {125, 50, 84, 8}},
    {ids::kNoControl, kText, "Pictures made into", {125, 58, 84, 8}},
    {ids::kNoControl, kText, "Palm drawings:", {125, 66, 84, 8}},
    {ids::kNoControl, kText, "open or drop one.", {125, 74, 84, 8}},
};

// The pictures the core reads. File choosers match names case by case, so
// each extension is offered in both cases (a camera's IMG_0001.JPG).
struct PictureFilter {
  const char* title;
  QStringList extensions;
};

QString PatternsOf(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions)
    patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  return patterns.join(QLatin1Char(' '));
}

QStringList PictureNameFilters() {
  const PictureFilter filters[] = {
      {"All Readable Image Files", {"jpg", "jpeg", "bmp", "gif", "png", "webp"}},
      {"Jpeg File", {"jpg", "jpeg"}},
      {"Gif file", {"gif"}},
      {"Bitmap Files", {"bmp"}},
      {"Png File", {"png"}},
      {"WebP File", {"webp"}},
  };
  QStringList result;
  for (const PictureFilter& filter : filters)
    result << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.title), PatternsOf(filter.extensions));
  return result;
}

// Paths go to the core as the file system's bytes.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Shows the busy cursor for as long as it lives.
class CBusyCursor {
 public:
  CBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;
};

}  // namespace

CMainDialog::CMainDialog(CInstallAide& installAide, CUserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_installAide(installAide), m_prompts(prompts) {
  // A main window of its own, in the task bar, at the size of its template.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(DialogFont(font()));
  m_controls.Build(*this, kMainTemplate);
  setFixedSize(DialogSizeToPixels(212, 135));
  BindControls();
  RouteSignals();
  m_nameField->setEnabled(false);
  m_saveButton->setEnabled(false);
  m_hotSyncButton->setEnabled(false);
}

CMainDialog::~CMainDialog() = default;

void CMainDialog::BindControls() {
  m_nameField = qobject_cast<QLineEdit*>(Control(ids::kNameField));
  m_saveButton = qobject_cast<QPushButton*>(Control(ids::kSaveButton));
  m_hotSyncButton = qobject_cast<QPushButton*>(Control(ids::kHotSyncButton));
  m_thumbnailFrame = qobject_cast<CCanvasFrame*>(Control(ids::kThumbnailFrame));
  m_previewFrame = qobject_cast<CCanvasFrame*>(Control(ids::kPreviewFrame));
}

// Every control's signal reaches its command here and nowhere else. Keys,
// the context menu and drops arrive as events (keyPressEvent,
// contextMenuEvent, dragEnterEvent, dropEvent).
void CMainDialog::RouteSignals() {
  connect(qobject_cast<QPushButton*>(Control(ids::kOpenButton)), &QPushButton::clicked, this, &CMainDialog::OnOpen);
  connect(m_saveButton, &QPushButton::clicked, this, &CMainDialog::OnSave);
  connect(m_hotSyncButton, &QPushButton::clicked, this, &CMainDialog::OnHotSync);
}

bool CMainDialog::OnInitDialog() {
  setWindowIcon(AppIcon());
  setWindowTitle(AppString(ids::kStringTitle));
  if (!m_state.Create()) return false;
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

void CMainDialog::OnSysCommand(int id) {
  if ((id & 0xFFF0) != ids::kAboutCommand) return;
  CAboutDialog about(this);
  m_prompts.RunModal(about);
}

void CMainDialog::keyPressEvent(QKeyEvent* event) {
  // Enter confirms the name being typed; it must not close the window and
  // throw the picture and the name away. Escape still closes it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  // There is no help file: the Help key shows the About box.
  if (event->matches(QKeySequence::HelpContents)) {
    event->accept();
    OnSysCommand(ids::kAboutCommand);
    return;
  }
  QDialog::keyPressEvent(event);
}

// Linux desktops give a window no system menu of its own, so the About item
// lives in the window's context menu.
void CMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  const QString item = AppString(ids::kStringAboutItem);
  if (item.isEmpty()) return;
  QMenu menu(this);
  menu.addAction(item)->setData(ids::kAboutCommand);
  if (QAction* chosen = m_prompts.TrackMenu(menu, event->globalPos())) OnSysCommand(chosen->data().toInt());
  event->accept();
}

void CMainDialog::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
    event->acceptProposedAction();
}

void CMainDialog::dropEvent(QDropEvent* event) {
  OnDropFiles(*event->mimeData());
  event->acceptProposedAction();
}

bool CMainDialog::OnDropFiles(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    // Only the first file counts, by its whole path; the others are ignored.
    const QString path = url.toLocalFile();
    if (!LoadPicture(path)) return false;
    AfterLoad(path);
    return true;
  }
  return false;
}

void CMainDialog::OnOpen() {
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setDefaultSuffix(QStringLiteral("gif"));
  dialog.setNameFilters(PictureNameFilters());
  const QString path = m_prompts.ChooseFile(dialog);
  if (path.isEmpty() || !LoadPicture(path)) return;
  AfterLoad(path);
}

void CMainDialog::OnSave() {
  const QByteArray typed = m_nameField->text().toUtf8();
  const std::string_view stripped = StripWhiteSpace(std::string_view(typed.constData(), typed.size()));
  if (stripped.empty()) {
    m_prompts.ShowMessage(this, QString::fromUtf8(kNoFileNameMessage), QString::fromUtf8(kErrorCaption));
    return;
  }
  QFileDialog dialog(this, QStringLiteral("Save As"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("pdb"));
  dialog.setNameFilter(QStringLiteral("Morlin File (*.pdb)"));
  dialog.selectFile(QString::fromUtf8(stripped.data(), static_cast<qsizetype>(stripped.size())));
  const QString path = m_prompts.ChooseFile(dialog);
  if (path.isEmpty()) return;
  WriteDrawingFile(path);
}

// Send to HotSync: queues the document for the handheld's next HotSync.
// The command itself comes with the install queue; until then the button
// stays disabled because no HotSync user is known.
void CMainDialog::OnHotSync() {}

bool CMainDialog::LoadPicture(const QString& path) {
  if (!m_canvasesReady) return false;
  CBusyCursor busy;
  // Load failures are silent: the window simply keeps what it showed.
  return m_state.LoadPicture(PathBytes(path)).ok();
}

void CMainDialog::AfterLoad(const QString& path) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(ProposedName(PathBytes(path))));
  m_saveButton->setEnabled(true);
  m_nameField->setEnabled(true);
  m_hotSyncButton->setEnabled(m_installAide.UserCount() > 0);
  m_nameField->setText(name);
  m_nameField->setCursorPosition(0);  // show the name from its start
  DrawImages();
}

void CMainDialog::DrawImages() {
  if (!m_state.IsLoaded()) return;
  m_thumbnailFrame->ShowCanvas(m_state.Thumbnail().Surface());
  m_previewFrame->ShowCanvas(m_state.Preview().Surface());
}

bool CMainDialog::WriteDrawingFile(const QString& path) {
  const Status written = m_state.WriteDrawingFile(PathBytes(path), m_nameField->text().toStdString());
  if (written) return true;
  m_prompts.ShowMessage(this, QStringLiteral("The file could not be written: %1.").arg(QString::fromStdString(written.reason())),
                        QString::fromUtf8(kErrorCaption));
  return false;
}

}  // namespace tavrel
