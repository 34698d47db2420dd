/*
 * Reads the program's icon and logo from the Qt resources and renders them for a widget's device
 * pixel ratio. The logo's lettering is checked against the widget's window colour, and only when
 * the contrast falls short is a copy recoloured. The palette is read during the call, so a pixmap
 * already handed out does not follow a later theme change.
 */
#include "app/app_resources.h"

#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tavrel {

QString AppTitle() { return QStringLiteral("Tavrel Desktop"); }

QString AboutItemText() { return QStringLiteral("&About Tavrel Desktop..."); }

QIcon AppIcon() {
  QIcon icon;
  // A size that does not load is skipped, so the others still serve.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QPixmap pixmap(QStringLiteral(":/app/icon128-%1.png").arg(size));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

// Each channel is made linear, then weighted into a luminance from 0 to 1. Dividing the lighter by
// the darker makes the order of the arguments irrelevant, and the 0.05 keeps black from dividing
// by zero: white on black gives 1.05 / 0.05 = 21.
double ContrastRatio(const QColor& first, const QColor& second) {
  const auto luminance = [](const QColor& color) {
    const auto linear = [](double channel) {
      return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
  };
  const double a = luminance(first), b = luminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

constexpr QSize kLogoSize(70, 59);
// The logo's lettering: its colour, and the first row below the picture
// card, where only the lettering is drawn.
constexpr QRgb kLogoLetterColor = 0x1f5f52;
constexpr int kLogoLetterTop = 40;

QIcon LogoRenditions() {
  QIcon logo;
  for (const char* path : {":/app/logo130.png", ":/app/logo130@2x.png", ":/app/logo130@3x.png"})
    logo.addFile(QString::fromLatin1(path));
  return logo;
}

// Paints the lettering of `logo` (drawn at `ratio` device pixels per
// pixel) in `colour`, keeping its shape and its smoothing.
void RecolorLetters(QImage& logo, qreal ratio, const QColor& color) {
  // At a ratio of 2 the lettering starts at device row 80.
  const int top = qRound(kLogoLetterTop * ratio);
  for (int y = top; y < logo.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(logo.scanLine(y));
    for (int x = 0; x < logo.width(); ++x)
      if (qAlpha(row[x]) != 0) row[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(row[x]));
  }
}

}  // namespace

QPixmap IconPixmap(const QWidget& widget) { return AppIcon().pixmap(QSize(32, 32), widget.devicePixelRatioF()); }

QPixmap LogoPixmap(const QWidget& widget) {
  const qreal ratio = widget.devicePixelRatioF();
  const QPixmap drawn = LogoRenditions().pixmap(kLogoSize, ratio);
  const QColor background = widget.palette().color(QPalette::Window);
  if (drawn.isNull() || ContrastRatio(QColor(kLogoLetterColor), background) >= kLogoLetterContrast) return drawn;
  // ARGB32 keeps colours unmultiplied by their alpha, which is how RecolorLetters writes them.
  QImage logo = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
  RecolorLetters(logo, drawn.devicePixelRatio(), widget.palette().color(QPalette::WindowText));
  QPixmap result = QPixmap::fromImage(logo);
  // The rendition's own ratio, which may differ from the widget's, keeps the logo's size on
  // screen.
  result.setDevicePixelRatio(drawn.devicePixelRatio());
  return result;
}

}  // namespace tavrel
