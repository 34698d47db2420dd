#pragma once
// The About box: the icon, the program's name and version and a short notice.

#include <QDialog>

#include "app/dialog_template.h"

namespace tavrel {

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent = nullptr);

  // The control with number `id`; null when there is none.
  QWidget* Control(int id) const { return m_controls.Find(id); }

 private:
  CDialogControls m_controls;
};

}  // namespace tavrel
