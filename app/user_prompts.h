#pragma once
// Everything that waits for the user in a window of its own: modal dialogs,
// file choosers, message boxes, questions, progress and popup menus. The windows reach them only
// through this interface, so tests can answer in place of the user.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

class QAction;
class QDialog;
class QFileDialog;
class QMenu;
class QWidget;

namespace tavrel {

// The captions of the message boxes, and the text that Save and Send to
// HotSync both show for an empty name.
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kSuccessCaption[] = "Success";
inline constexpr char kNoFileNameMessage[] =
    "There is no file name. Type a name for the drawing in the Palm File Name field.";

class CUserPrompts {
 public:
  virtual ~CUserPrompts() = default;

  // Runs `dialog` until it closes; its result code (QDialog::Rejected when
  // it was closed without a choice).
  virtual int RunModal(QDialog& dialog) = 0;
  // Shows the program's main window, an ordinary top-level window that
  // blocks no other, and waits until it closes; its result code.
  virtual int RunMainWindow(QDialog& window) = 0;
  // Runs a file chooser set up by the caller; the chosen path, or an empty
  // text when the user cancelled.
  virtual QString ChooseFile(QFileDialog& dialog) = 0;
  // The same for a chooser that takes several files; empty when cancelled.
  virtual QStringList ChooseFiles(QFileDialog& dialog) = 0;
  // Shows `text` under `caption` with an OK button, owned by `owner` (may be
  // null), and waits for it to be dismissed.
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
  // Pops `menu` up with its top-left corner at `globalPosition`; the chosen
  // action, triggered as it was chosen, or null when the menu was dismissed.
  virtual QAction* TrackMenu(QMenu& menu, const QPoint& globalPosition) = 0;
  // Asks `text` under `caption`, with one button per answer and a Cancel
  // button; the index of the answer, or -1 for Cancel.
  virtual int AskChoice(QWidget* owner, const QString& text, const QString& caption, const QStringList& answers) = 0;

  // A long piece of work that the user watches and may stop.
  class CProgress {
   public:
    virtual ~CProgress() = default;
    // Shows that `finished` of the total are done and what is worked on
    // now; false once the user asked to stop.
    virtual bool Advance(int finished, const QString& now) = 0;
  };
  // Starts showing the progress of `total` steps of `text` (the window's
  // title), until the returned object is gone.
  virtual std::unique_ptr<CProgress> ShowProgress(QWidget* owner, const QString& text, int total) = 0;
};

// The real windows of the desktop.
class CDesktopPrompts final : public CUserPrompts {
 public:
  int RunModal(QDialog& dialog) override;
  int RunMainWindow(QDialog& window) override;
  QString ChooseFile(QFileDialog& dialog) override;
  QStringList ChooseFiles(QFileDialog& dialog) override;
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override;
  QAction* TrackMenu(QMenu& menu, const QPoint& globalPosition) override;
  int AskChoice(QWidget* owner, const QString& text, const QString& caption, const QStringList& answers) override;
  std::unique_ptr<CProgress> ShowProgress(QWidget* owner, const QString& text, int total) override;
};

}  // namespace tavrel
