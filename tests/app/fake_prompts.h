#pragma once
// Answers in place of the user: records every modal window the program
// opens and gives the answers the test set up.

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/user_prompts.h"
#include "pipeline/install_aide.h"

namespace tavrel::test {

struct ShownMessage {
  QString text;
  QString caption;
};

// What a file chooser was set up with when it ran.
struct FileChooserRun {
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  QFileDialog::Options options;
  QStringList nameFilters;
  QString defaultSuffix;
  QStringList selectedFiles;
};

class CFakePrompts : public CUserPrompts {
 public:
  // The next file chooser answers this path; empty cancels it.
  QString fileAnswer;
  // The menu item to choose by its text; empty dismisses the menu.
  QString menuAnswer;
  // Runs while a modal dialog is "open"; its result is the dialog's result.
  std::function<int(QDialog&)> whileModal;

  std::vector<ShownMessage> messages;
  std::vector<FileChooserRun> fileChoosers;
  QStringList modalTitles;
  QStringList menuItems;

  int RunModal(QDialog& dialog) override {
    modalTitles << dialog.windowTitle();
    return whileModal ? whileModal(dialog) : QDialog::Rejected;
  }

  QString ChooseFile(QFileDialog& dialog) override {
    fileChoosers.push_back({dialog.acceptMode(), dialog.fileMode(), dialog.options(), dialog.nameFilters(),
                            dialog.defaultSuffix(), dialog.selectedFiles()});
    return fileAnswer;
  }

  void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
    messages.push_back({text, caption});
  }

  QAction* TrackMenu(QMenu& menu, const QPoint&) override {
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      menuItems << action->text();
      if (!menuAnswer.isEmpty() && action->text() == menuAnswer) chosen = action;
    }
    return chosen;
  }
};

// An install queue with as many HotSync users as the test says.
class CFakeInstallAide : public CInstallAide {
 public:
  std::int16_t userCount = 0;
  std::int16_t UserCount() const override { return userCount; }
};

}  // namespace tavrel::test
