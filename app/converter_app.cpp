#include "app/converter_app.h"

#include "app/main_dialog.h"
#include "app/user_prompts.h"

namespace tavrel {

CConverterApp::CConverterApp(CInstallAide& installAide, CUserPrompts& prompts, QString channelName)
    : m_installAide(installAide), m_prompts(prompts), m_channelName(std::move(channelName)) {}

int CConverterApp::InitInstance(const QStringList& files) {
  CInstanceChannel channel(m_channelName);
  if (channel.HandOverToRunningCopy(files)) return 0;

  CMainDialog dialog(m_installAide, m_prompts);
  if (!dialog.OnInitDialog()) {
    // Without its canvases the window could show nothing and load nothing.
    m_prompts.ShowMessage(nullptr, QStringLiteral("Not enough memory to start."), QString::fromUtf8(kErrorCaption));
    return 1;
  }
  QObject::connect(&channel, &CInstanceChannel::RaiseRequested, &dialog, &CMainDialog::BringToFront);
  QObject::connect(&channel, &CInstanceChannel::OpenRequested, &dialog, &CMainDialog::OpenFiles);
  // Once the window shows, so that a message about the files has it behind.
  if (!files.isEmpty()) QMetaObject::invokeMethod(&dialog, [&dialog, files] { dialog.OpenFiles(files); }, Qt::QueuedConnection);
  m_prompts.RunMainWindow(dialog);
  return 0;
}

}  // namespace tavrel
