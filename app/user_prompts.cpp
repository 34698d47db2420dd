/*
 * Runs Qt's own windows and turns what the user did in them into plain return values. The blocking
 * calls spin a nested event loop until their window closes, so other events of the program are
 * handled meanwhile. Progress works the other way round: the call returns at once with an object
 * that keeps the window, and the caller's work loop drives it by calling Advance between steps.
 */
#include "app/user_prompts.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace tavrel {

int CDesktopPrompts::RunModal(QDialog& dialog) { return dialog.exec(); }

int CDesktopPrompts::RunMainWindow(QDialog& window) {
  // Not exec(): that would make the window application-modal, and the
  // window manager would treat it as a modal dialog.
  QEventLoop loop;
  // Connected before the window is shown, so that no close can go unnoticed and leave the loop
  // running.
  QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
  window.setModal(false);
  window.show();
  loop.exec();
  return window.result();
}

// value(0) yields an empty string for the empty list of a cancelled chooser.
QString CDesktopPrompts::ChooseFile(QFileDialog& dialog) { return ChooseFiles(dialog).value(0); }

QStringList CDesktopPrompts::ChooseFiles(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void CDesktopPrompts::ShowMessage(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

QAction* CDesktopPrompts::TrackMenu(QMenu& menu, const QPoint& globalPosition) { return menu.exec(globalPosition); }

int CDesktopPrompts::AskChoice(QWidget* owner, const QString& text, const QString& caption, const QStringList& answers) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Cancel, owner);
  QList<QAbstractButton*> buttons;
  for (const QString& answer : answers) buttons << box.addButton(answer, QMessageBox::AcceptRole);
  if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  box.exec();
  // Cancel is not in the list, so it gives -1; with two answers, the second gives 1.
  return int(buttons.indexOf(box.clickedButton()));
}

namespace {

class CProgressWindow final : public CUserPrompts::CProgress {
 public:
  CProgressWindow(QWidget* owner, const QString& text, int total)
      : m_text(text), m_dialog(text, QStringLiteral("Cancel"), 0, total, owner) {
    m_dialog.setWindowTitle(text);
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setMinimumDuration(0);
    // Reaching the total neither hides nor resets the window; it stays until this object is
    // destroyed.
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
  }

  bool Advance(int finished, const QString& now) override {
    m_dialog.setLabelText(now.isEmpty() ? m_text : now);
    m_dialog.setValue(finished);  // a modal progress dialog lets events in here
    // Lets a click on Cancel arrive before the flag is read below.
    QCoreApplication::processEvents();
    return !m_dialog.wasCanceled();
  }

 private:
  QString m_text;
  QProgressDialog m_dialog;
};

}  // namespace

std::unique_ptr<CUserPrompts::CProgress> CDesktopPrompts::ShowProgress(QWidget* owner, const QString& text, int total) {
  return std::make_unique<CProgressWindow>(owner, text, total);
}

}  // namespace tavrel
