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
struct BatchPictures;  // main_dialog.cpp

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
  // Asks for a folder and converts its pictures as OpenFiles does.
  void OnOpenFolder();
  // Loads the picture at one of `paths` (dropped, given on the command line
  // or by a later copy of the program); false when there was none or it did
  // not load. Several, or a folder (whose pictures are found as `tavrel
  // convert -r` finds them), are converted together, after a question
  // (into a folder, or to HotSync), and summed up; the window's picture
  // stays as it was. While a command waits for the user (a chooser, a
  // message, a question, a batch) the files wait for it to end, so that
  // nothing changes what the open window is about; false then too.
  bool OpenFiles(const QStringList& paths);

  // Closes the window; when the crop has changed since the picture was
  // loaded, saved or sent, only once the user has said what to do with it.
  // Escape, Ctrl+Q and the window's close box all come here.
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Counts a command while it runs (class in main_dialog.cpp).
  class CCommandScope;
  // Opens the files handed over while a command ran, one hand-over after
  // the other, each once the event loop is back.
  void OpenWaitingFiles();
  // OpenFiles, without waiting for a command.
  bool OpenNow(const QStringList& paths);
  // Whether the crop (or dithering) differs from the one last loaded, saved or sent.
  bool HasUnkeptCrop() const;
  // Says what the crop is, in the status line, until the next command.
  void ShowCrop();
  // Whether Ctrl+V in the name field should paste a picture, not text.
  static bool ClipboardHoldsOnlyAPicture();
  // Makes the controls in the order the keyboard focus visits them.
  void CreateControls();
  // Places them in the classic arrangement: the preview above the
  // thumbnail and the name, the logo and the notice beside the preview,
  // the buttons beside the name, the note and the status line below.
  void LayOut();
  // Names the pictures and notes for screen readers.
  void DescribeForAssistiveTechnology();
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
  // Converts `paths` together, a folder among them standing for the
  // pictures below it.
  void ConvertSeveral(const QStringList& paths);
  void ConvertIntoFolder(const BatchPictures& pictures);
  void SendSeveralToHotSync(const BatchPictures& pictures);
  // Runs the jobs with a progress window and tells the user how it went:
  // how many went `where`, and in the caption how many failed, or that all
  // were `done` ("converted").
  void RunAndReport(std::vector<BatchJob>& jobs, const QString& where, const QString& done, const BatchWriter& write);
  // Writes the drawing into a file chosen by the user; false when it was
  // not written (cancelled, refused or failed).
  bool SaveDrawing();
  // The handheld keeps one drawing of a name: one waiting for `user` under
  // the name `field` gives is replaced only when the user says so. The
  // file name to queue the document as (empty: its own), or none when the
  // user would not replace it.
  std::optional<std::string> QueuedFileName(const HotSyncUser& user, const std::string& field);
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
  // The loaded picture's name as the title shows it.
  QString m_pictureTitle;
  // The user has typed in the name field since the last load.
  bool m_nameEdited = false;
  // The choice the drawing was last loaded, saved or sent with.
  ConversionChoice m_keptChoice;
  // Commands running now (nested: a command's window runs an event loop).
  int m_runningCommands = 0;
  // Files handed over meanwhile, one list per hand-over.
  std::vector<QStringList> m_waitingFiles;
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
  // The window menu's items; F1 runs About too.
  QAction* m_aboutAction = nullptr;
  QAction* m_openFolderAction = nullptr;
  CCropEditor* m_cropEditor = nullptr;  // a child of the window, watching the preview
};

}  // namespace tavrel
