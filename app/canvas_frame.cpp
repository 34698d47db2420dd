#include "app/canvas_frame.h"

#include <QPainter>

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

CCanvasFrame::CCanvasFrame(QWidget* parent) : QWidget(parent) {}

void CCanvasFrame::ShowCanvas(const DrawingSurface& surface) {
  m_shown = ImageFromSurface(surface);
  update();
}

QPoint CCanvasFrame::CanvasOrigin() const {
  return QPoint((width() - m_shown.width()) / 2, (height() - m_shown.height()) / 2);
}

void CCanvasFrame::SetHighlighted(bool highlighted) {
  if (m_highlighted == highlighted) return;
  m_highlighted = highlighted;
  update();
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
  if (!m_shown.isNull()) painter.drawImage(CanvasOrigin(), m_shown);
}

}  // namespace tavrel
