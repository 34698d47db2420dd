#pragma once
// The program's one window: shows the thumbnail and the preview of the loaded
// picture, proposes its name, and saves it as a drawing document. It owns the
// conversion state; every conversion step happens in the core.

#include <QDialog>
#include <QString>

#include "app/dialog_template.h"
#include "pipeline/conversion_state.h"

class QLineEdit;
class QMimeData;
class QPushButton;

namespace tavrel {

class CCanvasFrame;
class CInstallAide;
class CUserPrompts;

class CMainDialog : public QDialog {
  Q_OBJECT

 public:
  // Both are borrowed for the window's whole life.
  CMainDialog(CInstallAide& installAide, CUserPrompts& prompts, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // Creates the canvases and starts taking dropped files; false when memory
  // runs out, and the window must then not be shown.
  bool OnInitDialog();

  // The control with number `id`; null when there is none.
  QWidget* Control(int id) const { return m_controls.Find(id); }
  const CConversionState& State() const { return m_state; }

  // Shows the window in its normal state, in front, with the focus.
  void BringToFront();

  // The window commands, as the controls and keys run them.
  void OnOpen();
  void OnSave();
  void OnHotSync();
  void OnSysCommand(int id);
  // Loads the first local file of a drop; false when there was none or it
  // did not load.
  bool OnDropFiles(const QMimeData& data);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BindControls();
  void RouteSignals();
  // Loads the picture at `path` into the state with a busy cursor; false,
  // changing nothing, when it does not load.
  bool LoadPicture(const QString& path);
  void AfterLoad(const QString& path);
  void DrawImages();
  // Writes the document to `path`; on failure tells the user why and
  // returns false.
  bool WriteDrawingFile(const QString& path);

  CInstallAide& m_installAide;
  CUserPrompts& m_prompts;
  CConversionState m_state;
  bool m_canvasesReady = false;

  CDialogControls m_controls;
  QLineEdit* m_nameField = nullptr;
  QPushButton* m_saveButton = nullptr;
  QPushButton* m_hotSyncButton = nullptr;
  CCanvasFrame* m_thumbnailFrame = nullptr;
  CCanvasFrame* m_previewFrame = nullptr;
};

}  // namespace tavrel
