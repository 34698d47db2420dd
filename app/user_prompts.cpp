#include "app/user_prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace tavrel {

int CDesktopPrompts::RunModal(QDialog& dialog) { return dialog.exec(); }

QString CDesktopPrompts::ChooseFile(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

void CDesktopPrompts::ShowMessage(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

QAction* CDesktopPrompts::TrackMenu(QMenu& menu, const QPoint& globalPosition) { return menu.exec(globalPosition); }

}  // namespace tavrel
