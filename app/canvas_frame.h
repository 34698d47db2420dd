#pragma once
// A sunken frame that shows a canvas of the core centred inside it, once a
// picture has been loaded: pixel for pixel at its natural size, and when
// the frame is enlarged, each canvas pixel as a square block of the largest
// whole number of screen pixels that fits (in this frame and in the frame
// it scales with), so nothing is blended or lost. A frame that takes the
// keyboard's focus shows it with a dotted line inside its frame line.

#include <QImage>
#include <QSize>
#include <QWidget>

#include "image/pixel_image.h"

namespace tavrel {

// The pixels of a canvas as a top-down image; a null image when the surface
// has no pixels.
QImage ImageFromSurface(const DrawingSurface& surface);

// `image` with each pixel repeated `factor` times across and down.
QImage EnlargedByWholeFactor(const QImage& image, int factor);

class CCanvasFrame : public QWidget {
  Q_OBJECT

 public:
  // The sunken edge and the frame line inside it, each one pixel wide.
  static constexpr int kBorder = 2;
  // The free margin between the frame line and a canvas at its natural size.
  static constexpr int kMargin = 4;

  // A frame for a canvas of `canvasSize` pixels.
  explicit CCanvasFrame(QSize canvasSize, QWidget* parent = nullptr);

  // Copies the canvas's pixels to be shown from now on.
  void ShowCanvas(const DrawingSurface& surface);
  // What is shown, at its natural size; null while no picture has been loaded.
  const QImage& Shown() const { return m_shown; }
  // Shows the canvas at no larger a scale than `other` can show its own, so
  // that two canvases of one picture keep their sizes' proportion. `other`
  // is borrowed for the frame's life.
  void ScaleWith(CCanvasFrame& other) { m_partner = &other; }
  // The largest whole number of screen pixels across and down at which the
  // canvas fits inside the border; at least 1.
  int FittingScale() const;
  // The screen pixels a canvas pixel takes across and down: the fitting
  // scale, or the partner's when that is smaller.
  int Scale() const;
  // Where the canvas's top-left corner lands: the canvas at its scale
  // centred in the whole frame, border included, the halves truncated
  // toward zero.
  QPoint CanvasOrigin() const;
  // Draws the frame line in the highlight colour, to show where a dragged
  // picture will land.
  void SetHighlighted(bool highlighted);
  bool IsHighlighted() const { return m_highlighted; }

  // The canvas at its natural size with the margin and the border around it.
  QSize sizeHint() const override;
  // The canvas at its natural size inside the border.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize m_canvasSize;
  CCanvasFrame* m_partner = nullptr;
  QImage m_shown;
  // m_shown enlarged by m_enlargedBy, made when first painted at that scale.
  QImage m_enlarged;
  int m_enlargedBy = 0;
  bool m_highlighted = false;
};

}  // namespace tavrel
