#pragma once
// The desktop program's own texts, icon and logo, found by their numbers.
// The pictures live in the Qt resource file app/resources/app.qrc.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavrel {

// Text number `id`; empty when there is no such text.
QString AppString(int id);
// The application icon (number 128) at 16 x 16 and 32 x 32; a null icon
// when the resources are missing from the program.
QIcon AppIcon();
// Picture number `id` (the icon 128 at 32 x 32, or the logo 130); a null
// pixmap when there is no such picture.
QPixmap AppBitmap(int id);

// The name under which the desktop knows the program: its .desktop file
// and its icons carry it.
inline constexpr const char* kDesktopFileName = "org.tavrel.TavrelDesktop";

}  // namespace tavrel
