#pragma once
// The About box: the icon, the program's name and version, what it is, its
// licence, the libraries it runs with (as `tavrel --version` lists them,
// and Qt) and where its help is.

#include <QDialog>
#include <QString>

namespace tavrel {

// The README, whose section "The desktop program" is the window's help:
// installed with the documentation (share/doc/tavrel/README.md, in the data
// folders or beside the program's own folder), or beside the program in a
// build tree; empty when there is none.
QString HelpFile();

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace tavrel
