#include "pipeline/install_aide.h"

#include <cstdlib>
#include <utility>

namespace tavrel {

// A layer that knows no users yet: the HotSync folders and the J-Pilot
// queue are looked up by the full implementation.

InstallEnvironment InstallEnvironment::FromProcess() {
  InstallEnvironment environment;
  if (const char* home = std::getenv("HOME")) environment.home = home;
  const char* jpilot = std::getenv("JPILOT_HOME");
  environment.jpilotHome = jpilot && *jpilot ? jpilot : environment.home;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  environment.xdgDataHome = xdg && *xdg ? std::string(xdg) : environment.home + "/.local/share";
  return environment;
}

CInstallAide::CInstallAide(InstallEnvironment environment) : m_environment(std::move(environment)) {}
CInstallAide::~CInstallAide() = default;

std::int16_t CInstallAide::UserCount() const { return 0; }
std::string CInstallAide::UserName(std::int32_t) const { return {}; }
std::string CInstallAide::UserFolder(const std::string&) const { return {}; }
Status CInstallAide::PrepareInstall(const std::string&, const std::string&) {
  return Status::Failure("no HotSync user");
}
Status CInstallAide::QueueInstall(const std::string&, const std::string&) {
  return Status::Failure("no HotSync user");
}

}  // namespace tavrel
