#include "app/converter_app.h"

#include "app/main_dialog.h"
#include "app/user_prompts.h"
#include "pipeline/hotsync_command.h"

namespace tavrel {

CConverterApp::CConverterApp(CInstallAide& installAide, CUserPrompts& prompts, QString channelName)
    : m_installAide(installAide), m_prompts(prompts), m_channelName(std::move(channelName)) {}

int CConverterApp::InitInstance() {
  CInstanceChannel channel(m_channelName);
  if (channel.HandOverToRunningCopy()) return 0;

  CMainDialog dialog(m_installAide, m_prompts);
  if (!dialog.OnInitDialog()) {
    // Without its canvases the window could show nothing and load nothing.
    m_prompts.ShowMessage(nullptr, QStringLiteral("Not enough memory to start."), QString::fromUtf8(kErrorCaption));
    return 1;
  }
  QObject::connect(&channel, &CInstanceChannel::RaiseRequested, &dialog, &CMainDialog::BringToFront);
  m_prompts.RunModal(dialog);
  return 0;
}

}  // namespace tavrel
