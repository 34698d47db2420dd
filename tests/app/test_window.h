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
};

}  // namespace tavrel::test
