#pragma once
// The HotSync install queue: which HotSync users this computer has, where
// their files go, and how a written file is queued for the next HotSync.
// One method per question the HotSync command asks, in the order it asks.

#include <cstdint>
#include <string>

#include "image/status.h"

namespace tavrel {

// Where the layer looks for users; taken from the process environment by
// default (HOME, JPILOT_HOME, XDG_DATA_HOME), set explicitly by tests.
struct InstallEnvironment {
  std::string home;
  std::string jpilotHome;   // defaults to home
  std::string xdgDataHome;  // defaults to home/.local/share

  static InstallEnvironment FromProcess();
};

class CInstallAide {
 public:
  explicit CInstallAide(InstallEnvironment environment = InstallEnvironment::FromProcess());
  virtual ~CInstallAide();

  // Number of HotSync users (0 when there are none).
  virtual std::int16_t UserCount() const;
  // Name of user `index` (0 = first); empty when there is no such user.
  virtual std::string UserName(std::int32_t index) const;
  // Folder of the named user; empty when there is no such user.
  virtual std::string UserFolder(const std::string& user) const;
  // Called with the user and the file name (no folder) before the file is
  // written; makes sure the user's install queue can take it.
  virtual Status PrepareInstall(const std::string& user, const std::string& fileName);
  // Queues the written file at `path` for the user's next HotSync; failure
  // says why the request was refused.
  virtual Status QueueInstall(const std::string& user, const std::string& path);

 protected:
  InstallEnvironment m_environment;
};

}  // namespace tavrel
