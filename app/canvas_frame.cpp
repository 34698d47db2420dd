#include "app/canvas_frame.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

namespace tavrel {

QImage ImageFromSurface(const DrawingSurface& surface) {
  if (!surface.pixels || surface.width < 1 || surface.height < 1) return QImage();
  QImage image(surface.width, surface.height, QImage::Format_RGB32);
  for (int top = 0; top < surface.height; ++top) {
    // Memory rows are bottom-up: the picture's top row is the last one.
    const std::uint8_t* source =
        surface.pixels + static_cast<std::size_t>(surface.height - 1 - top) * static_cast<std::size_t>(surface.stride);
    auto* target = reinterpret_cast<QRgb*>(image.scanLine(top));
    for (int x = 0; x < surface.width; ++x)
      target[x] = qRgb(source[3 * x + 2], source[3 * x + 1], source[3 * x + 0]);
  }
  return image;
}

QImage EnlargedByWholeFactor(const QImage& image, int factor) {
  if (factor <= 1 || image.isNull()) return image;
  const QImage source = image.convertToFormat(QImage::Format_RGB32);
  QImage result(source.size() * factor, QImage::Format_RGB32);
  for (int y = 0; y < result.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y / factor));
    auto* to = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) to[x] = from[x / factor];
  }
  return result;
}

namespace {

// Assistive technology sees a frame as the picture it shows, not as an
// unnamed pane.
QAccessibleInterface* AccessibleFrame(const QString& className, QObject* object) {
  if (className != QLatin1String(CCanvasFrame::staticMetaObject.className()) || !object || !object->isWidgetType())
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

}  // namespace

CCanvasFrame::CCanvasFrame(QSize canvasSize, QWidget* parent) : QWidget(parent), m_canvasSize(canvasSize) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  static const bool accessible = (QAccessible::installFactory(AccessibleFrame), true);
  (void)accessible;
}

void CCanvasFrame::ShowCanvas(const DrawingSurface& surface) {
  m_shown = ImageFromSurface(surface);
  m_enlarged = QImage();
  m_enlargedBy = 0;
  update();
}

int CCanvasFrame::FittingScale() const {
  const int across = (width() - 2 * kBorder) / m_canvasSize.width();
  const int down = (height() - 2 * kBorder) / m_canvasSize.height();
  return std::max(1, std::min(across, down));
}

int CCanvasFrame::Scale() const {
  return m_partner ? std::min(FittingScale(), m_partner->FittingScale()) : FittingScale();
}

QPoint CCanvasFrame::CanvasOrigin() const {
  const QSize shown = m_shown.size() * Scale();
  return QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2);
}

void CCanvasFrame::SetHighlighted(bool highlighted) {
  if (m_highlighted == highlighted) return;
  m_highlighted = highlighted;
  update();
}

QSize CCanvasFrame::sizeHint() const { return m_canvasSize + 2 * QSize(kBorder + kMargin, kBorder + kMargin); }

QSize CCanvasFrame::minimumSizeHint() const { return m_canvasSize + 2 * QSize(kBorder, kBorder); }

void CCanvasFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The partner's scale may follow this frame's.
  if (m_partner) m_partner->update();
}

void CCanvasFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect().adjusted(0, 0, -1, -1);
  // A one-pixel sunken edge: shade above and left, light below and right.
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(outer.topLeft(), outer.topRight());
  painter.drawLine(outer.topLeft(), outer.bottomLeft());
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(outer.bottomLeft(), outer.bottomRight());
  painter.drawLine(outer.topRight(), outer.bottomRight());
  // Inside it the frame line, in the text colour (black on a light theme)
  // so that it stays visible on a dark one; two pixels of highlight while a
  // picture is dragged over the window.
  if (m_highlighted) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(outer).adjusted(2, 2, -1, -1));
  } else {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
  }
  // With the keyboard's focus, a dotted line in the margin inside the frame
  // line, where it never covers the canvas at its natural size.
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(outer.adjusted(kBorder + 1, kBorder + 1, -kBorder - 1, -kBorder - 1));
  }
  if (m_shown.isNull()) return;
  if (m_enlargedBy != Scale()) {
    m_enlargedBy = Scale();
    m_enlarged = EnlargedByWholeFactor(m_shown, m_enlargedBy);
  }
  painter.drawImage(CanvasOrigin(), m_enlarged);
}

}  // namespace tavrel
