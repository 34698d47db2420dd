#pragma once
// A sunken frame that shows a canvas of the core centred inside it,
// pixel for pixel, once a picture has been loaded.

#include <QImage>
#include <QWidget>

#include "image/pixel_image.h"

namespace tavrel {

// The pixels of a canvas as a top-down image; a null image when the surface
// has no pixels.
QImage ImageFromSurface(const DrawingSurface& surface);

class CCanvasFrame : public QWidget {
  Q_OBJECT

 public:
  explicit CCanvasFrame(QWidget* parent = nullptr);

  // Copies the canvas's pixels to be shown from now on.
  void ShowCanvas(const DrawingSurface& surface);
  // What is shown; null while no picture has been loaded.
  const QImage& Shown() const { return m_shown; }
  // Where the canvas's top-left corner lands: centred in the whole frame,
  // border included, the halves truncated toward zero.
  QPoint CanvasOrigin() const;
  // Draws the frame line in the highlight colour, to show where a dragged
  // picture will land.
  void SetHighlighted(bool highlighted);
  bool IsHighlighted() const { return m_highlighted; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_shown;
  bool m_highlighted = false;
};

}  // namespace tavrel
