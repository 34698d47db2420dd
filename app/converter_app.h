#pragma once
// The program from start to end: one copy per user, then the main window
// until it closes.

#include <QString>
#include <QStringList>

#include "app/instance_channel.h"

namespace tavrel {

class CInstallAide;
class CUserPrompts;

class CConverterApp {
 public:
  // Both are borrowed; `channelName` names the single-copy socket.
  CConverterApp(CInstallAide& installAide, CUserPrompts& prompts,
                QString channelName = CInstanceChannel::PerUserName());

  // Runs the program to its end and returns the process's exit status: 0
  // when the window was closed or a running copy was brought to the front
  // instead, 1 when the window could not start (not enough memory). The
  // window opens `files` once it shows; a running copy is handed them.
  int InitInstance(const QStringList& files = {});

 private:
  CInstallAide& m_installAide;
  CUserPrompts& m_prompts;
  QString m_channelName;
};

}  // namespace tavrel
