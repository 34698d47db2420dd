#pragma once
// Answers in place of the user: records every modal window the program
// opens and gives the answers the test set up.

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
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
  QString directory;
};

class CFakePrompts : public CUserPrompts {
 public:
  // The next file chooser answers this path; empty cancels it.
  QString fileAnswer;
  // The menu item to choose by its text; empty dismisses the menu.
  QString menuAnswer;
  // Runs while a modal dialog is "open"; its result is the dialog's result.
  std::function<int(QDialog&)> whileModal;
  // Runs while a popup menu is open, before the answer is picked.
  std::function<void()> whileMenu;
  // Runs while a message box or a question is open, as the real ones run
  // an event loop of their own there.
  std::function<void()> whileMessage;
  // Runs while a file chooser is open, and at each step of a progress window.
  std::function<void()> whileChoosing;
  std::function<void()> whileProgress;

  std::vector<ShownMessage> messages;
  std::vector<FileChooserRun> fileChoosers;
  QStringList modalTitles;
  QStringList menuItems;
  QList<bool> menuEnabled;  // each item's, as shown
  QList<int> menuCommands;  // the items' data, as ints
  QPoint menuPosition;
  // "menu" and "message" in the order they were shown.
  QStringList shown;

  int RunModal(QDialog& dialog) override {
    modalTitles << dialog.windowTitle();
    return whileModal ? whileModal(dialog) : QDialog::Rejected;
  }

  // The main window runs as a modal dialog does here, recorded apart.
  QStringList mainWindowTitles;
  int RunMainWindow(QDialog& window) override {
    mainWindowTitles << window.windowTitle();
    return whileModal ? whileModal(window) : QDialog::Rejected;
  }

  QString ChooseFile(QFileDialog& dialog) override {
    fileChoosers.push_back({dialog.acceptMode(), dialog.fileMode(), dialog.options(), dialog.nameFilters(),
                            dialog.defaultSuffix(), dialog.selectedFiles(), dialog.directory().absolutePath()});
    shown << QStringLiteral("chooser");
    if (whileChoosing) whileChoosing();
    return fileAnswer;
  }

  // A chooser of several files answers these, or else fileAnswer alone.
  QStringList filesAnswer;
  QStringList ChooseFiles(QFileDialog& dialog) override {
    const QString one = ChooseFile(dialog);
    if (!filesAnswer.isEmpty()) return filesAnswer;
    return one.isEmpty() ? QStringList() : QStringList{one};
  }

  // Questions answer with these indexes in turn (-1, Cancel, once they run out).
  QList<int> choiceAnswers;
  // Runs when a question is asked, before it is answered.
  std::function<void(const QStringList& answers)> whileQuestion;
  QStringList questions;
  QList<QStringList> questionAnswers;
  int AskChoice(QWidget*, const QString& text, const QString&, const QStringList& answers) override {
    if (whileQuestion) whileQuestion(answers);
    questions << text;
    questionAnswers << answers;
    shown << QStringLiteral("question");
    if (whileMessage) whileMessage();
    return choiceAnswers.isEmpty() ? -1 : choiceAnswers.takeFirst();
  }

  // Progress reports as (finished, now); the user stops at `stopAt` finished.
  QList<std::pair<int, QString>> progress;
  int stopAt = -1;
  class CFakeProgress : public CProgress {
   public:
    explicit CFakeProgress(CFakePrompts& prompts) : m_prompts(prompts) {}
    bool Advance(int finished, const QString& now) override {
      m_prompts.progress << std::make_pair(finished, now);
      if (m_prompts.whileProgress) m_prompts.whileProgress();
      return finished != m_prompts.stopAt;
    }

   private:
    CFakePrompts& m_prompts;
  };
  QStringList progressTitles;
  std::unique_ptr<CProgress> ShowProgress(QWidget*, const QString& text, int) override {
    progressTitles << text;
    shown << QStringLiteral("progress");
    return std::make_unique<CFakeProgress>(*this);
  }

  void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
    messages.push_back({text, caption});
    shown << QStringLiteral("message");
    if (whileMessage) whileMessage();
  }

  QAction* TrackMenu(QMenu& menu, const QPoint& globalPosition) override {
    shown << QStringLiteral("menu");
    menuPosition = globalPosition;
    if (whileMenu) whileMenu();
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      menuItems << action->text();
      menuEnabled << action->isEnabled();
      menuCommands << action->data().toInt();
      if (!menuAnswer.isEmpty() && action->text() == menuAnswer) chosen = action;
    }
    // A chosen item is triggered, as a real menu triggers it.
    if (chosen) chosen->trigger();
    return chosen;
  }
};

// The install queue of a temporary home (by default none, so no users),
// never the real one; the test can make it report another number of users
// than the home has.
class CFakeInstallAide : public CInstallAide {
 public:
  explicit CFakeInstallAide(InstallEnvironment environment = {}) : CInstallAide(std::move(environment)) {}
  std::optional<std::int16_t> userCount;
  std::int16_t UserCount() const override { return userCount ? *userCount : CInstallAide::UserCount(); }
};

}  // namespace tavrel::test
