#include "app/app_resources.h"

#include "app/control_ids.h"

namespace tavrel {

QString AppString(int id) {
  switch (id) {
    case ids::kStringAboutItem:
      return QStringLiteral("&About MorlinDesktop...");
    case ids::kStringTitle:
      return QStringLiteral("Tavrel Desktop");
    default:
      return QString();
  }
}

QIcon AppIcon() {
  QIcon icon;
  for (const char* path : {":/app/icon128-16.png", ":/app/icon128-32.png"}) {
    const QPixmap pixmap(QString::fromLatin1(path));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap AppBitmap(int id) {
  switch (id) {
    case ids::kIconApplication:
      return QPixmap(QStringLiteral(":/app/icon128-32.png"));
    case ids::kBitmapLogo:
      return QPixmap(QStringLiteral(":/app/logo130.png"));
    default:
      return QPixmap();
  }
}

}  // namespace tavrel
