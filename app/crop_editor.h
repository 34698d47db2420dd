#pragma once
// The preview frame as the place to choose what the handheld shows. It
// watches the frame for the user's gestures and has the conversion state
// cut its kept picture anew at every step, so the preview (and the
// thumbnail, made from it) always shows exactly what Save and Send to
// HotSync store:
//
//   drag                  moves the picture under the crop (the crop moves the other way)
//   wheel, + and -        the crop smaller (wheel forward, +) or larger, around its middle,
//                         between a tenth of the picture's side and the largest 8:7 part
//   double-click          back to the centred crop
//   arrow keys            move the crop a preview pixel (Shift: ten) while the frame has the focus
//   context menu          Centre, Top, Bottom, Smart crop, Fit whole picture (one checked), and
//                         Dither colours (checked when on); the window adds its own items
//
// A dragged or resized crop is a box of the picture, exactly as the command
// line's --crop X,Y,W,H takes it.

#include <functional>

#include <QObject>
#include <QPoint>

#include "image/crop_choice.h"
#include "pipeline/conversion_state.h"

class QAction;
class QMenu;

namespace tavrel {

class CCanvasFrame;

class CCropEditor : public QObject {
  Q_OBJECT

 public:
  // Watches `frame`; `state` (which must keep its picture) is cut anew and
  // `redraw` called after every change. Both are borrowed.
  CCropEditor(CCanvasFrame& frame, CConversionState& state, std::function<void()> redraw, QObject* parent = nullptr);

  // The menu items, checked as the state's choice is; null-data separators
  // are the caller's.
  void AddMenuItems(QMenu& menu);
  // Runs `chosen` when it is one of AddMenuItems' items; false otherwise.
  bool RunMenuItem(const QAction* chosen);

  // The commands, as the gestures and the menu run them. Each does nothing
  // while no picture is kept; false when the state refused the choice.
  bool Choose(const CropChoice& crop);
  bool SetDither(bool dither);
  // Moves the crop by (dx, dy) preview pixels (the picture's pixels times
  // the crop's scale); a crop at an edge stays there.
  bool MoveBy(QPoint previewPixels);
  // Makes the crop's side `factor` times as long, around its middle.
  bool Resize(double factor);
  // The box a drag or a resize starts from: the crop in use, upright.
  PixelRect CurrentBox() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Apply(const ConversionChoice& choice);
  // The box moved to (x, y), kept inside the picture.
  PixelRect Placed(PixelRect box, double x, double y) const;

  CCanvasFrame& m_frame;
  CConversionState& m_state;
  std::function<void()> m_redraw;
  // While the left button is held: where it went down and the box then.
  bool m_dragging = false;
  QPoint m_dragStart;
  PixelRect m_dragBox{};
};

}  // namespace tavrel
