#pragma once
// The program's one window: shows the thumbnail and the preview of the loaded
// picture, proposes its name, and saves it as a drawing document. It owns the
// conversion state; every conversion step happens in the core.

#include <cstdint>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QTimer>

#include "app/batch_conversion.h"
#include "app/user_watch.h"
#include "pipeline/conversion_state.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class CCanvasFrame;
class CCropEditor;
class CElidedLabel;
class CInstallAide;
class CUserPrompts;
struct HotSyncUser;

class CMainDialog : public QDialog {
  Q_OBJECT

 public:
  // Both are borrowed for the window's whole life.
  CMainDialog(CInstallAide& installAide, CUserPrompts& prompts, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // Creates the canvases and starts taking dropped files; false when memory
  // runs out, and the window must then not be shown.
  bool OnInitDialog();

  const CConversionState& State() const { return m_state; }

  // Shows the window in its normal state, in front, with the focus.
  void BringToFront();

  // The window commands, as the controls and keys run them.
  void OnOpen();
  void OnSave();
  void OnHotSync();
  // Loads the picture on the clipboard, named "pasted" (or the files on it).
  void OnPaste();
  void OnAbout();
  // Loads the picture at one of `paths` (dropped, given on the command line
  // or by a later copy of the program); false when there was none or it did
  // not load. Several are converted together, after a question
  // (into a folder, or to HotSync), and summed up; the window's picture
  // stays as it was.
  bool OpenFiles(const QStringList& paths);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Makes the controls in the order the keyboard focus visits them.
  void CreateControls();
  // Places them in the classic arrangement: the preview above the
  // thumbnail and the name, the logo and the notice beside the preview,
  // the buttons beside the name, the note and the status line below.
  void LayOut();
  void RouteSignals();
  // Loads the picture at `path` with a busy cursor and shows it; when it
  // does not load, says why and returns false, the window unchanged.
  bool OpenPicture(const QString& path);
  // Shows the loaded picture, from `path` (empty for one pasted), with
  // `title` in the window's title and `proposedName` in the name field.
  void AfterLoad(const QString& path, const QString& title, const QString& proposedName);
  // Draws the logo for the window's palette and screen density.
  void ShowLogo();
  // Enables "Send to HotSync" when a picture is loaded and there is a user
  // to send it to; its tooltip says why not, or to whom.
  void ShowHotSyncUsers();
  // Shows under the name field what the handheld will make of it.
  void ShowNameNote();
  // Shows `text` in the status line for a few seconds.
  void ShowStatus(const QString& text);
  // Says in the status line, until the next command, why the colours of
  // the picture just loaded were read as sRGB; nothing when they were not.
  void ShowLoadWarning();
  void ShowError(const QString& text);
  void ConvertSeveral(const QStringList& pictures);
  void ConvertIntoFolder(const QStringList& pictures);
  void SendSeveralToHotSync(const QStringList& pictures);
  // Runs the jobs with a progress window and tells the user how it went.
  void RunAndReport(std::vector<BatchJob>& jobs, const QString& where, const BatchWriter& write);
  // The HotSync user to send to: the only one, or the one chosen in the
  // menu; none when there is none or the menu was dismissed.
  std::optional<HotSyncUser> ChooseHotSyncUser();
  // Lets the user pick one of `users` in a menu under the HotSync button;
  // the chosen user's index, or none when the menu was dismissed.
  std::optional<std::size_t> TrackHotSyncUserMenu(const std::vector<HotSyncUser>& users);
  void DrawImages();
  // Writes the document to `path`; on failure tells the user why and
  // returns false.
  bool WriteDrawingFile(const QString& path);

  CInstallAide& m_installAide;
  CUserPrompts& m_prompts;
  CConversionState m_state;
  CHotSyncUserWatch m_userWatch;
  bool m_canvasesReady = false;
  // The loaded picture; empty before the first load.
  QString m_picturePath;
  // The user has typed in the name field since the last load.
  bool m_nameEdited = false;
  QTimer m_statusTimer;
  // The logo is redrawn when the window moves to another screen.
  bool m_followsScreen = false;

  // The controls, children of the window.
  CCanvasFrame* m_previewFrame = nullptr;
  CCanvasFrame* m_thumbnailFrame = nullptr;
  QLabel* m_nameLabel = nullptr;
  QLineEdit* m_nameField = nullptr;
  QPushButton* m_openButton = nullptr;
  QPushButton* m_saveButton = nullptr;
  QPushButton* m_hotSyncButton = nullptr;
  QLabel* m_logo = nullptr;
  QLabel* m_notice = nullptr;
  CElidedLabel* m_nameNote = nullptr;    // what the handheld makes of the name
  CElidedLabel* m_statusLine = nullptr;  // what the last command did
  // The window menu's one item; F1 runs it too.
  QAction* m_aboutAction = nullptr;
  CCropEditor* m_cropEditor = nullptr;  // a child of the window, watching the preview
};

}  // namespace tavrel
