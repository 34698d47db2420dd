#pragma once
// The About box: the icon, the program's name and version and a short notice.

#include <QDialog>

namespace tavrel {

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace tavrel
