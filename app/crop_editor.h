#pragma once
// The preview frame as the place to choose what the handheld shows. It
// watches the frame for the user's gestures and has the conversion state
// cut its kept picture anew at every step, so the preview (and the
// thumbnail, made from it) always shows exactly what Save and Send to
// HotSync store:
//
//   drag                  moves the picture under the crop (the crop moves the other way);
//                         Escape while dragging puts it back. Not while the whole picture is
//                         fitted: there is nothing to move, and the pointer says so
//   wheel, + and -        the crop smaller (wheel forward, +) or larger, around its middle,
//                         between a tenth of the picture's side and the largest 8:7 part
//   double-click          back to the centred crop
//   arrow keys            move the crop a preview pixel (Shift: ten) while the frame has the focus
//   Ctrl+Z, Ctrl+Shift+Z  undo and redo the last changes of the crop (and of dithering)
//   context menu          Undo, Redo; Centre, Top, Bottom, Left, Right, Smart crop, Fit whole
//                         picture (one checked; the edges along which the crop cannot move
//                         greyed); Dither colours (checked when on); Copy crop, which puts
//                         the crop on the clipboard as the command line takes it. The window
//                         adds its own items
//
// A dragged or resized crop is a box of the picture, exactly as the command
// line's --crop X,Y,W,H takes it.

#include <functional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QString>

#include "image/crop_choice.h"
#include "pipeline/conversion_state.h"

class QAction;
class QMenu;
class QWidget;

namespace tavrel {

class CCanvasFrame;

class CCropEditor : public QObject {
  Q_OBJECT

 public:
  // Watches `frame`; `state` (which must keep its picture) is cut anew and
  // `redraw` called after every change. Both are borrowed. The undo and
  // redo keys work anywhere in `frame`'s window but in a text field.
  CCropEditor(CCanvasFrame& frame, CConversionState& state, std::function<void()> redraw, QObject* parent = nullptr);

  // The menu items, checked and greyed as the state's choice is; null-data
  // separators are the caller's.
  void AddMenuItems(QMenu& menu);
  // Runs `chosen` when it is one of AddMenuItems' items; false otherwise.
  bool RunMenuItem(const QAction* chosen);

  // A new picture was loaded: its crop is the default, with nothing to undo.
  void PictureLoaded();

  // The commands, as the gestures and the menu run them. Each does nothing
  // while no picture is kept; false when the state refused the choice.
  // Each change can be undone.
  bool Choose(const CropChoice& crop);
  bool SetDither(bool dither);
  // Moves the crop by (dx, dy) preview pixels (the picture's pixels times
  // the crop's scale); a crop at an edge stays there.
  bool MoveBy(QPoint previewPixels);
  // Makes the crop's side `factor` times as long, around its middle.
  bool Resize(double factor);
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  // The box a drag or a resize starts from: the crop in use, upright.
  PixelRect CurrentBox() const;
  // Whether the crop can move to `placement` (top and bottom only when the
  // crop is lower than the picture, left and right when it is narrower).
  bool CanPlace(CropPlacement placement) const;
  // The crop as the command line takes it: "--crop 133,41,935,819", or
  // "--fit"; empty before a picture.
  QString CropOption() const;

  QAction* UndoAction() const { return m_undoAction; }
  QAction* RedoAction() const { return m_redoAction; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Cuts the picture as `choice` says; `undoable` keeps the choice before
  // it for Undo.
  bool Apply(const ConversionChoice& choice, bool undoable = true);
  // The box moved to (x, y), kept inside the picture.
  PixelRect Placed(PixelRect box, double x, double y) const;
  // The pointer over the frame: a hand where the picture can be dragged.
  void ShowPointer();
  // Goes back to the last choice of `from`, keeping the one left in `to`.
  bool StepBack(std::vector<ConversionChoice>& from, std::vector<ConversionChoice>& to);
  // Keeps `before` for Undo; what was undone can no longer be redone.
  void Remember(const ConversionChoice& before);
  void EnableUndoActions();

  CCanvasFrame& m_frame;
  CConversionState& m_state;
  std::function<void()> m_redraw;
  // While the left button is held: where it went down, the box and the
  // choice then.
  bool m_dragging = false;
  QPoint m_dragStart;
  PixelRect m_dragBox{};
  ConversionChoice m_dragChoice;
  // The choices before each change, the last at the back, and those undone.
  std::vector<ConversionChoice> m_undo;
  std::vector<ConversionChoice> m_redo;
  QAction* m_undoAction = nullptr;
  QAction* m_redoAction = nullptr;
};

}  // namespace tavrel
