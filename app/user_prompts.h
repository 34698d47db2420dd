#pragma once
// Everything that waits for the user in a window of its own: modal dialogs,
// file choosers, message boxes and popup menus. The windows reach them only
// through this interface, so tests can answer in place of the user.

#include <QPoint>
#include <QString>

class QAction;
class QDialog;
class QFileDialog;
class QMenu;
class QWidget;

namespace tavrel {

class CUserPrompts {
 public:
  virtual ~CUserPrompts() = default;

  // Runs `dialog` until it closes; its result code (QDialog::Rejected when
  // it was closed without a choice).
  virtual int RunModal(QDialog& dialog) = 0;
  // Runs a file chooser set up by the caller; the chosen path, or an empty
  // text when the user cancelled.
  virtual QString ChooseFile(QFileDialog& dialog) = 0;
  // Shows `text` under `caption` with an OK button, owned by `owner` (may be
  // null), and waits for it to be dismissed.
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
  // Pops `menu` up with its top-left corner at `globalPosition`; the chosen
  // action, or null when the menu was dismissed.
  virtual QAction* TrackMenu(QMenu& menu, const QPoint& globalPosition) = 0;
};

// The real windows of the desktop.
class CDesktopPrompts final : public CUserPrompts {
 public:
  int RunModal(QDialog& dialog) override;
  QString ChooseFile(QFileDialog& dialog) override;
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override;
  QAction* TrackMenu(QMenu& menu, const QPoint& globalPosition) override;
};

}  // namespace tavrel
