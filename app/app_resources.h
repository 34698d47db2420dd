#pragma once
// The desktop program's own texts, icon and logo. The pictures live in the
// Qt resource file app/resources/app.qrc.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tavrel {

// The window's title, which also names the program in its messages.
QString AppTitle();
// The text of the window menu's About item.
QString AboutItemText();
// The application icon at every size from 16 x 16 to 256 x 256; a null
// icon when the resources are missing from the program.
QIcon AppIcon();
// The pictures as they are to be shown on `widget`, drawn for its screen's
// device pixel ratio: the icon at 32 x 32, and the 70 x 59 logo with its
// lettering in the text colour of the widget's palette when the logo's own
// green would not stand out (a dark theme). Null when the resources are
// missing from the program.
QPixmap IconPixmap(const QWidget& widget);
QPixmap LogoPixmap(const QWidget& widget);

// The contrast ratio of two colours as the accessibility guidelines define
// it: 1 for the same luminance, 21 for black on white.
double ContrastRatio(const QColor& first, const QColor& second);
// The least contrast at which the logo's lettering is left as drawn.
inline constexpr double kLogoLetterContrast = 4.5;

// The name under which the desktop knows the program: its .desktop file
// and its icons carry it.
inline constexpr const char* kDesktopFileName = "org.tavrel.TavrelDesktop";

}  // namespace tavrel
