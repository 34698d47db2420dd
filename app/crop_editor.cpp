#include "app/crop_editor.h"

#include <algorithm>
#include <cmath>

#include <QActionGroup>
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
constexpr PlacementItem kPlacementItems[] = {
    {"&Centre", CropPlacement::kCentre},       {"&Top", CropPlacement::kTop},
    {"&Bottom", CropPlacement::kBottom},       {"&Smart crop", CropPlacement::kAttention},
    {"&Fit whole picture", CropPlacement::kFit},
};
constexpr int kDitherCommand = kFirstCropCommand + static_cast<int>(std::size(kPlacementItems));

// One wheel notch or key press makes the crop's side this much shorter or longer.
constexpr double kResizeStep = 1.1;
// The smallest crop: a tenth of the largest, so the preview never repeats
// any picture pixel more than ten times.
constexpr double kSmallestShare = 0.1;

}  // namespace

CCropEditor::CCropEditor(CCanvasFrame& frame, CConversionState& state, std::function<void()> redraw, QObject* parent)
    : QObject(parent), m_frame(frame), m_state(state), m_redraw(std::move(redraw)) {
  // Arrow keys reach the frame once it is clicked or tabbed to.
  m_frame.setFocusPolicy(Qt::StrongFocus);
  m_frame.installEventFilter(this);
}

void CCropEditor::AddMenuItems(QMenu& menu) {
  auto* placements = new QActionGroup(&menu);
  const ConversionChoice& choice = m_state.Choice();
  for (std::size_t i = 0; i < std::size(kPlacementItems); ++i) {
    QAction* item = menu.addAction(QString::fromUtf8(kPlacementItems[i].text));
    item->setData(kFirstCropCommand + static_cast<int>(i));
    item->setCheckable(true);
    item->setChecked(choice.crop.placement == kPlacementItems[i].placement);
    placements->addAction(item);
  }
  menu.addSeparator();
  QAction* dither = menu.addAction(QStringLiteral("&Dither colours"));
  dither->setData(kDitherCommand);
  dither->setCheckable(true);
  dither->setChecked(choice.dither);
}

bool CCropEditor::RunMenuItem(const QAction* chosen) {
  if (!chosen) return false;
  const int command = chosen->data().toInt();
  if (command == kDitherCommand) {
    SetDither(!m_state.Choice().dither);
    return true;
  }
  const int index = command - kFirstCropCommand;
  if (index < 0 || index >= static_cast<int>(std::size(kPlacementItems))) return false;
  Choose({kPlacementItems[index].placement, {}});
  return true;
}

bool CCropEditor::Choose(const CropChoice& crop) { return Apply({crop, m_state.Choice().dither}); }

bool CCropEditor::SetDither(bool dither) { return Apply({m_state.Choice().crop, dither}); }

PixelRect CCropEditor::CurrentBox() const {
  const ConversionChoice& choice = m_state.Choice();
  // The user's own box, not the 8:7 part used within it, so that moving it
  // back and forth never shrinks it.
  if (choice.crop.placement == CropPlacement::kBox) return choice.crop.box;
  if (choice.crop.placement == CropPlacement::kFit) {
    const PreviewCut centre = CentreCut(m_state.PictureWidth(), m_state.PictureHeight());
    return UprightCrop(centre, m_state.PictureHeight());
  }
  return m_state.UprightCut();
}

PixelRect CCropEditor::Placed(PixelRect box, double x, double y) const {
  box.x = static_cast<std::int32_t>(std::clamp(std::lround(x), 0L, long{m_state.PictureWidth() - box.width}));
  box.y = static_cast<std::int32_t>(std::clamp(std::lround(y), 0L, long{m_state.PictureHeight() - box.height}));
  return box;
}

bool CCropEditor::MoveBy(QPoint previewPixels) {
  if (!m_state.IsLoaded()) return false;
  const PixelRect box = CurrentBox();
  const double scale = double(box.width) / kPreviewWidth;
  return Choose({CropPlacement::kBox, Placed(box, box.x + previewPixels.x() * scale, box.y + previewPixels.y() * scale)});
}

bool CCropEditor::Resize(double factor) {
  if (!m_state.IsLoaded()) return false;
  const PixelRect box = CurrentBox();
  const PixelRect largest = UprightCrop(CentreCut(m_state.PictureWidth(), m_state.PictureHeight()), m_state.PictureHeight());
  const long smallest = std::max(1L, std::lround(largest.width * kSmallestShare));
  PixelRect resized = box;
  resized.width = static_cast<std::int32_t>(std::clamp(std::lround(box.width * factor), smallest, long{largest.width}));
  resized.height = static_cast<std::int32_t>(
      std::clamp(std::lround(double(resized.width) * largest.height / largest.width), 1L, long{largest.height}));
  // Around the middle of the crop as it was.
  const double middleX = box.x + box.width / 2.0, middleY = box.y + box.height / 2.0;
  return Choose({CropPlacement::kBox, Placed(resized, middleX - resized.width / 2.0, middleY - resized.height / 2.0)});
}

bool CCropEditor::Apply(const ConversionChoice& choice) {
  if (!m_state.IsLoaded()) return false;
  if (choice == m_state.Choice()) return true;
  if (!m_state.Rechoose(choice)) return false;
  m_redraw();
  return true;
}

bool CCropEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &m_frame || !m_state.IsLoaded()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter: m_frame.setCursor(m_dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor); break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || m_state.Choice().crop.placement == CropPlacement::kFit) break;
      m_dragging = true;
      m_dragStart = mouse->position().toPoint();
      m_dragBox = CurrentBox();
      m_frame.setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      if (!m_dragging) break;
      // The picture follows the pointer, so the crop goes the other way; a
      // preview pixel covers Scale() screen pixels of an enlarged frame.
      const QPoint moved = static_cast<QMouseEvent*>(event)->position().toPoint() - m_dragStart;
      const double scale = double(m_dragBox.width) / kPreviewWidth / m_frame.Scale();
      Choose({CropPlacement::kBox, Placed(m_dragBox, m_dragBox.x - moved.x() * scale, m_dragBox.y - moved.y() * scale)});
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!m_dragging || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      m_dragging = false;
      m_frame.setCursor(Qt::OpenHandCursor);
      return true;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      m_dragging = false;
      Choose({});
      return true;
    case QEvent::Wheel: {
      const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y();
      if (notches == 0) break;
      Resize(notches > 0 ? 1 / kResizeStep : kResizeStep);
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const int step = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
      switch (key->key()) {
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
