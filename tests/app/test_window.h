#pragma once
// The program's window as the window tests drive it: ready to use, as the
// program makes it, every modal window answered by a fake, its HotSync
// users those of a temporary home.

#include <QtGlobal>

#include "app/main_dialog.h"
#include "tests/app/fake_prompts.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel::test {

struct CTestWindow {
  CHotSyncHome home;
  CFakeInstallAide installAide{home.Environment()};
  CFakePrompts prompts;
  CMainDialog dialog{installAide, prompts};

  CTestWindow() {
    if (!dialog.OnInitDialog()) qFatal("the window could not start");
  }

  // The window's control of that object name and type; null when none.
  template <typename Control>
  Control* Find(const char* name) const {
    return dialog.findChild<Control*>(QLatin1String(name));
  }
};

}  // namespace tavrel::test
