#pragma once
// The HotSync install queue: which HotSync users this computer has, where
// their files go, and how a written file is queued for the next HotSync.
// One method per question the HotSync command asks, in the order it asks.
//
// Two kinds of user are found, and listed in this order:
// - HotSync folders: every folder ~/Palm/<User>/ holding an Install/ folder
//   is a user <User> (in byte order of the names); a queued file is moved
//   into its Install/ folder, where the sync software takes it from.
// - J-Pilot: when $JPILOT_HOME/.jpilot/ exists, one user "J-Pilot" whose
//   files are kept in $XDG_DATA_HOME/tavrel/J-Pilot; a queued file's path is
//   added to J-Pilot's list of files to install.
// The folders are looked at afresh by every call; nothing is remembered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/status.h"

namespace tavrel {

// Where the layer looks for users; taken from the process environment by
// default (HOME, JPILOT_HOME, XDG_DATA_HOME), set explicitly by tests.
// An empty jpilotHome or xdgDataHome means the default below.
struct InstallEnvironment {
  std::string home;
  std::string jpilotHome;   // defaults to home
  std::string xdgDataHome;  // defaults to home/.local/share

  static InstallEnvironment FromProcess();
};

inline constexpr const char* kFolderUserKind = "HotSync folder";
inline constexpr const char* kJPilotUserKind = "J-Pilot";
inline constexpr const char* kJPilotUserName = "J-Pilot";
// J-Pilot reads its install list in lines of at most this many bytes.
inline constexpr std::size_t kJPilotLineBytes = 1000;

// One user as found on disk.
struct HotSyncUser {
  std::string name;
  std::string kind;    // kFolderUserKind or kJPilotUserKind
  std::string folder;  // where the user's files are written
};

class CInstallAide {
 public:
  explicit CInstallAide(InstallEnvironment environment = InstallEnvironment::FromProcess());
  virtual ~CInstallAide();

  // Number of HotSync users (0 when there are none).
  virtual std::int16_t UserCount() const;
  // Name of user `index` (0 = first); empty when there is no such user.
  virtual std::string UserName(std::int32_t index) const;
  // Kind of user `index` (kFolderUserKind or kJPilotUserKind); empty when
  // there is no such user.
  virtual std::string UserKind(std::int32_t index) const;
  // Folder of the named user; J-Pilot's folder is made when it is missing.
  // Empty when there is no such user or its folder cannot be made.
  virtual std::string UserFolder(const std::string& user) const;
  // Called with the user and the file name (no folder) before the file is
  // written; makes sure the user's install queue can take it. Failure says
  // why it cannot (unknown user, folder not creatable).
  virtual Status PrepareInstall(const std::string& user, const std::string& fileName);
  // Queues the written file at `path` for the user's next HotSync; failure
  // says why the request was refused, and the file then stays at `path`.
  virtual Status QueueInstall(const std::string& user, const std::string& path);
  // Where a file written at `path` waits for the HotSync once queued for
  // `user`: inside Install/ for a HotSync folder, `path` itself for J-Pilot.
  // Empty for an unknown user.
  virtual std::string QueuedPath(const std::string& user, const std::string& path) const;

  // Every user, in index order; names are unique (a HotSync folder called
  // J-Pilot hides the J-Pilot user). Empty when there are none.
  std::vector<HotSyncUser> Users() const;

 protected:
  InstallEnvironment m_environment;
};

}  // namespace tavrel
