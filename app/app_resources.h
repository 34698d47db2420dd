#pragma once
// The desktop program's own texts, icon and logo, found by their numbers.
// The pictures live in the Qt resource file app/resources/app.qrc.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tavrel {

// Text number `id`; empty when there is no such text.
QString AppString(int id);
// The application icon (number 128) at every size from 16 x 16 to
// 256 x 256; a null icon when the resources are missing from the program.
QIcon AppIcon();
// Picture number `id` (the icon 128 at 32 x 32, or the logo 130 at 70 x 59)
// as it is to be shown on `widget`: drawn for its screen's device pixel
// ratio, and the logo's lettering in the text colour of its palette when
// the logo's own green would not stand out (a dark theme). A null pixmap
// when there is no such picture.
QPixmap AppBitmap(int id, const QWidget& widget);

// The contrast ratio of two colours as the accessibility guidelines define
// it: 1 for the same luminance, 21 for black on white.
double ContrastRatio(const QColor& first, const QColor& second);
// The least contrast at which the logo's lettering is left as drawn.
inline constexpr double kLogoLetterContrast = 4.5;

// The name under which the desktop knows the program: its .desktop file
// and its icons carry it.
inline constexpr const char* kDesktopFileName = "org.tavrel.TavrelDesktop";

}  // namespace tavrel
