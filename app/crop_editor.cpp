/*
 * Lets the user choose the crop and dithering of the loaded picture from a menu, the mouse, the
 * wheel and the keyboard. Nearly all input ends in Apply, which hands the new choice to the
 * conversion state, updates the pointer and redraws. Undo and Redo swap whole choices between two
 * lists. A drag applies its steps without recording them and records the choice it began with
 * once, on release. PictureLoaded has to follow each load, because the recorded boxes belong to
 * the picture before.
 */
#include "app/crop_editor.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/canvas_frame.h"

namespace tavrel {

namespace {

// The items' commands; they are only returned by the menu.
constexpr int kFirstCropCommand = 0x7100;
struct PlacementItem {
  const char* text;
  CropPlacement placement;
};
// An item's place in this table is its command's offset, so AddMenuItems and RunMenuItem must both
// index this same table.
constexpr PlacementItem kPlacementItems[] = {
    {"&Centre", CropPlacement::kCentre},       {"&Top", CropPlacement::kTop},
    {"&Bottom", CropPlacement::kBottom},       {"&Left", CropPlacement::kLeft},
    {"&Right", CropPlacement::kRight},         {"&Smart crop", CropPlacement::kAttention},
    {"&Fit whole picture", CropPlacement::kFit},
};
// Follows the placements: seven items take 0x7100 to 0x7106, dithering gets 0x7107 and copying
// 0x7108. A new placement moves both along by itself.
constexpr int kDitherCommand = kFirstCropCommand + static_cast<int>(std::size(kPlacementItems));
constexpr int kCopyCommand = kDitherCommand + 1;

// One wheel notch or key press makes the crop's side this much shorter or longer.
constexpr double kResizeStep = 1.1;
// The smallest crop: a tenth of the largest, so the preview never repeats
// any picture pixel more than ten times.
constexpr double kSmallestShare = 0.1;
// Changes kept for Undo: far more than anyone goes back through, and a
// bound on what an afternoon of nudging with the arrow keys keeps.
constexpr std::size_t kUndoDepth = 1000;

}  // namespace

CCropEditor::CCropEditor(CCanvasFrame& frame, CConversionState& state, std::function<void()> redraw, QObject* parent)
    : QObject(parent), m_frame(frame), m_state(state), m_redraw(std::move(redraw)) {
  // Arrow keys reach the frame once it is clicked or tabbed to.
  m_frame.setFocusPolicy(Qt::StrongFocus);
  // The editor sees the frame's events first, in eventFilter, and passes on those it does not use.
  m_frame.installEventFilter(this);
  m_undoAction = new QAction(QStringLiteral("&Undo crop change"), this);
  m_undoAction->setShortcut(QKeySequence::Undo);
  m_redoAction = new QAction(QStringLiteral("R&edo crop change"), this);
  m_redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  connect(m_undoAction, &QAction::triggered, this, &CCropEditor::Undo);
  connect(m_redoAction, &QAction::triggered, this, &CCropEditor::Redo);
  // Window-wide; a text field with the focus takes the keys for its own text.
  m_frame.window()->addAction(m_undoAction);
  m_frame.window()->addAction(m_redoAction);
  EnableUndoActions();
}

// Check marks, enabled items and the crop in the copy item's text are taken from the state during
// this call, so the menu has to be filled anew each time it is shown. The undo and redo actions
// are the editor's own, shared with the window's shortcuts; the other items belong to the menu.
void CCropEditor::AddMenuItems(QMenu& menu) {
  menu.addAction(m_undoAction);
  menu.addAction(m_redoAction);
  menu.addSeparator();
  auto* placements = new QActionGroup(&menu);
  const ConversionChoice& choice = m_state.Choice();
  for (std::size_t i = 0; i < std::size(kPlacementItems); ++i) {
    QAction* item = menu.addAction(QString::fromUtf8(kPlacementItems[i].text));
    item->setData(kFirstCropCommand + static_cast<int>(i));
    item->setCheckable(true);
    // With a box of the user's own, no placement is checked.
    item->setChecked(choice.crop.placement == kPlacementItems[i].placement);
    item->setEnabled(CanPlace(kPlacementItems[i].placement));
    placements->addAction(item);
  }
  menu.addSeparator();
  QAction* dither = menu.addAction(QStringLiteral("&Dither colours"));
  dither->setData(kDitherCommand);
  dither->setCheckable(true);
  dither->setChecked(choice.dither);
  menu.addSeparator();
  QAction* copy = menu.addAction(QStringLiteral("Co&py crop (%1)").arg(CropOption()));
  copy->setData(kCopyCommand);
  copy->setStatusTip(QStringLiteral("Puts the crop on the clipboard as tavrel convert takes it"));
}

// Tells whether the item was one of the editor's, not whether the choice could be applied. Undo
// and Redo carry no number, which reads as 0 and gives false here; their own signal runs them.
bool CCropEditor::RunMenuItem(const QAction* chosen) {
  if (!chosen) return false;
  const int command = chosen->data().toInt();
  if (command == kDitherCommand) {
    SetDither(!m_state.Choice().dither);
    return true;
  }
  if (command == kCopyCommand) {
    QGuiApplication::clipboard()->setText(CropOption());
    return true;
  }
  const int index = command - kFirstCropCommand;
  if (index < 0 || index >= static_cast<int>(std::size(kPlacementItems))) return false;
  Choose({kPlacementItems[index].placement, {}});
  return true;
}

void CCropEditor::PictureLoaded() {
  m_dragging = false;
  m_undo.clear();
  m_redo.clear();
  EnableUndoActions();
  ShowPointer();
}

bool CCropEditor::Choose(const CropChoice& crop) { return Apply({crop, m_state.Choice().dither}); }

bool CCropEditor::SetDither(bool dither) { return Apply({m_state.Choice().crop, dither}); }

PixelRect CCropEditor::CurrentBox() const {
  const ConversionChoice& choice = m_state.Choice();
  // The user's own box, not the 8:7 part used within it, so that moving it
  // back and forth never shrinks it.
  if (choice.crop.placement == CropPlacement::kBox) return choice.crop.box;
  // Of the callers here only Resize gets this far with a fitted picture, and zooming then starts
  // from the centred crop.
  if (choice.crop.placement == CropPlacement::kFit) {
    const PreviewCut centre = CentreCut(m_state.PictureWidth(), m_state.PictureHeight());
    return UprightCrop(centre, m_state.PictureHeight());
  }
  return m_state.UprightCut();
}

// A side can be chosen only where the centred crop leaves room to move. If that crop is 800 x 700
// in a picture of 1600 x 700, left and right are offered, while top and bottom would change
// nothing.
bool CCropEditor::CanPlace(CropPlacement placement) const {
  if (!m_state.IsLoaded()) return false;
  const CropRect crop = CentreCut(m_state.PictureWidth(), m_state.PictureHeight()).crop;
  switch (placement) {
    case CropPlacement::kTop:
    case CropPlacement::kBottom: return crop.height < m_state.PictureHeight();
    case CropPlacement::kLeft:
    case CropPlacement::kRight: return crop.width < m_state.PictureWidth();
    default: return true;
  }
}

QString CCropEditor::CropOption() const {
  if (!m_state.IsLoaded()) return QString();
  if (m_state.Choice().crop.placement == CropPlacement::kFit) return QStringLiteral("--fit");
  // The core tells the cut as the very box --crop takes ("crop X,Y,W,H").
  return QStringLiteral("--") + QString::fromStdString(m_state.CutDescription());
}

// Rounds the corner, then holds it so that the whole box stays in the picture; the size is
// untouched. A box 800 wide in a picture 1000 wide can start at 0 to 200, so an x of 250.4 becomes
// 200. The box must not be larger than the picture, or the clamp's limits would cross.
PixelRect CCropEditor::Placed(PixelRect box, double x, double y) const {
  box.x = static_cast<std::int32_t>(std::clamp(std::lround(x), 0L, long{m_state.PictureWidth() - box.width}));
  box.y = static_cast<std::int32_t>(std::clamp(std::lround(y), 0L, long{m_state.PictureHeight() - box.height}));
  return box;
}

bool CCropEditor::MoveBy(QPoint previewPixels) {
  // A fitted picture has no crop to move.
  if (!m_state.IsLoaded() || m_state.Choice().crop.placement == CropPlacement::kFit) return false;
  const PixelRect box = CurrentBox();
  // Picture pixels per preview pixel: with a box twice as wide as the preview, one step moves the
  // crop by 2.
  const double scale = double(box.width) / kPreviewWidth;
  return Choose({CropPlacement::kBox, Placed(box, box.x + previewPixels.x() * scale, box.y + previewPixels.y() * scale)});
}

// A factor below 1 shortens the crop and so zooms in. With a largest crop of 800 x 700 at the
// corner 0,0, a factor of 1 / 1.1 gives a width of 727 and a height of 636, placed at 37,32 to
// keep the middle at 400,350.
bool CCropEditor::Resize(double factor) {
  if (!m_state.IsLoaded()) return false;
  const PixelRect box = CurrentBox();
  const PixelRect largest = UprightCrop(CentreCut(m_state.PictureWidth(), m_state.PictureHeight()), m_state.PictureHeight());
  // At least 1, as a tenth of a very small crop rounds to 0.
  const long smallest = std::max(1L, std::lround(largest.width * kSmallestShare));
  PixelRect resized = box;
  resized.width = static_cast<std::int32_t>(std::clamp(std::lround(box.width * factor), smallest, long{largest.width}));
  // Taken from the new width and the largest crop's proportions, not from the old height, so that
  // rounding does not build up over many steps.
  resized.height = static_cast<std::int32_t>(
      std::clamp(std::lround(double(resized.width) * largest.height / largest.width), 1L, long{largest.height}));
  // Around the middle of the crop as it was.
  const double middleX = box.x + box.width / 2.0, middleY = box.y + box.height / 2.0;
  return Choose({CropPlacement::kBox, Placed(resized, middleX - resized.width / 2.0, middleY - resized.height / 2.0)});
}

bool CCropEditor::Undo() { return StepBack(m_undo, m_redo); }

bool CCropEditor::Redo() { return StepBack(m_redo, m_undo); }

// Serves both directions, with the lists exchanged. The choice moves from one list to the other
// only after it has been applied, so a failure leaves both as they were.
bool CCropEditor::StepBack(std::vector<ConversionChoice>& from, std::vector<ConversionChoice>& to) {
  if (from.empty()) return false;
  const ConversionChoice current = m_state.Choice();
  // Not undoable, since Remember would empty the redo list in the middle of the step.
  if (!Apply(from.back(), false)) return false;
  from.pop_back();
  to.push_back(current);
  // Apply enabled the actions before the lists changed, so they are set again.
  EnableUndoActions();
  return true;
}

// A choice equal to the present one counts as success but is neither recorded nor redrawn. False
// means that no picture is loaded or that the state refused the choice; then nothing is recorded
// or redrawn either.
bool CCropEditor::Apply(const ConversionChoice& choice, bool undoable) {
  if (!m_state.IsLoaded()) return false;
  if (choice == m_state.Choice()) return true;
  // Copied first, because Choice() tells the new choice once Rechoose succeeds.
  const ConversionChoice before = m_state.Choice();
  if (!m_state.Rechoose(choice)) return false;
  if (undoable) Remember(before);
  EnableUndoActions();
  ShowPointer();
  m_redraw();
  return true;
}

// A new change empties the redo list, whose choices followed from a course now left. As steps only
// pass between the lists, the two together never exceed kUndoDepth, and dropping the single oldest
// entry is enough.
void CCropEditor::Remember(const ConversionChoice& before) {
  if (m_undo.size() == kUndoDepth) m_undo.erase(m_undo.begin());
  m_undo.push_back(before);
  m_redo.clear();
  EnableUndoActions();
}

void CCropEditor::EnableUndoActions() {
  m_undoAction->setEnabled(!m_undo.empty());
  m_redoAction->setEnabled(!m_redo.empty());
}

// Depends on the loaded picture, the placement and m_dragging, so it has to run after a change to
// any of them.
void CCropEditor::ShowPointer() {
  if (!m_state.IsLoaded()) {
    m_frame.unsetCursor();
    return;
  }
  if (m_state.Choice().crop.placement == CropPlacement::kFit) {
    m_frame.setCursor(Qt::ArrowCursor);
    m_frame.setToolTip(QStringLiteral("The whole picture is shown, so there is no crop to drag. "
                                      "Turn the wheel to zoom in, or choose another crop from the menu."));
    return;
  }
  m_frame.setCursor(m_dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  m_frame.setToolTip(QStringLiteral("Drag to move the crop, turn the wheel to zoom, double-click to centre it."));
}

// Returning true keeps an event from the frame; leaving the switch passes it on. Without a picture
// everything is passed on.
bool CCropEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &m_frame || !m_state.IsLoaded()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter: ShowPointer(); break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || m_state.Choice().crop.placement == CropPlacement::kFit) break;
      m_dragging = true;
      m_dragStart = mouse->position().toPoint();
      // Each move is reckoned from this box, not from the last position, so rounding does not add
      // up during a drag.
      m_dragBox = CurrentBox();
      m_dragChoice = m_state.Choice();
      ShowPointer();
      return true;
    }
    case QEvent::MouseMove: {
      if (!m_dragging) break;
      // The picture follows the pointer, so the crop goes the other way; a
      // preview pixel covers Scale() screen pixels of an enlarged frame.
      const QPoint moved = static_cast<QMouseEvent*>(event)->position().toPoint() - m_dragStart;
      // With a box four times as wide as the preview and Scale() at 2, a pointer moved 10 pixels
      // right takes the crop 20 picture pixels left.
      const double scale = double(m_dragBox.width) / kPreviewWidth / m_frame.Scale();
      // The whole drag is one change for Undo, made when it ends.
      Apply({{CropPlacement::kBox, Placed(m_dragBox, m_dragBox.x - moved.x() * scale, m_dragBox.y - moved.y() * scale)},
             m_dragChoice.dither},
            false);
      return true;
    }
    case QEvent::MouseButtonRelease:
      // After Escape has ended the drag, the button's release finds m_dragging false and records
      // nothing.
      if (!m_dragging || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      m_dragging = false;
      // A drag that ends on the choice it began with leaves no step for Undo.
      if (!(m_state.Choice() == m_dragChoice)) Remember(m_dragChoice);
      ShowPointer();
      return true;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      // Qt sends the double click in place of a second press, so no drag starts with it. This also
      // works on a fitted picture, which a drag leaves alone.
      m_dragging = false;
      Choose({});
      return true;
    case QEvent::Wheel: {
      const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y();
      if (notches == 0) break;
      // Only the direction counts: each event is one step, and a positive angle zooms in.
      Resize(notches > 0 ? 1 / kResizeStep : kResizeStep);
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Counted in preview pixels, as MoveBy takes them.
      const int step = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
      switch (key->key()) {
        case Qt::Key_Escape:
          // Lets go of the drag, the crop back where it began.
          if (!m_dragging) break;
          m_dragging = false;
          Apply(m_dragChoice, false);
          // Needed when the crop has not moved: Apply then returns early and leaves the closed
          // hand.
          ShowPointer();
          return true;
        // Arrow keys move the crop itself, unlike a drag, which moves the picture beneath it. The
        // key is used up even when MoveBy declines.
        case Qt::Key_Left: MoveBy({-step, 0}); return true;
        case Qt::Key_Right: MoveBy({step, 0}); return true;
        case Qt::Key_Up: MoveBy({0, -step}); return true;
        case Qt::Key_Down: MoveBy({0, step}); return true;
        case Qt::Key_Plus:
        case Qt::Key_Equal: Resize(1 / kResizeStep); return true;
        case Qt::Key_Minus: Resize(kResizeStep); return true;
        default: break;
      }
      break;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrel
