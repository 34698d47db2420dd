#pragma once
// The HotSync install queue: which HotSync users this computer has, where
// their documents wait for the next HotSync, and how one is queued there.
//
// Two kinds of user are found, and listed in this order:
// - HotSync folders: every folder ~/Palm/<User>/ holding an Install/ folder
//   is a user <User> (in byte order of the names); its documents are written
//   straight into Install/, where the sync software takes them from.
// - J-Pilot: when $JPILOT_HOME/.jpilot/ exists, one user "J-Pilot" whose
//   documents are written into $XDG_DATA_HOME/tavrel/J-Pilot/; a queued
//   document's path is added as one line to J-Pilot's list of files to
//   install, $JPILOT_HOME/.jpilot/jpilot_to_install:
//
//     /home/ann/.local/share/tavrel/J-Pilot/trip.pdb\n
//     /home/ann/.local/share/tavrel/J-Pilot/walk.pdb\n
//
// Users() reads the folders afresh; a command reads them once and then
// works with the user it picked from that list.

#include <cstddef>
#include <cstdint>
#include <functional>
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

enum class HotSyncUserKind { kFolder, kJPilot };

// "HotSync folder" or "J-Pilot", as users are listed.
const char* UserKindName(HotSyncUserKind kind);

inline constexpr const char* kJPilotUserName = "J-Pilot";
// J-Pilot reads its install list in lines of at most this many bytes.
inline constexpr std::size_t kJPilotLineBytes = 1000;
// A list held locked by another program longer than this is given up on.
inline constexpr int kJPilotListLockMilliseconds = 10000;

// One user as found on disk.
struct HotSyncUser {
  std::string name;
  HotSyncUserKind kind = HotSyncUserKind::kFolder;
  std::string folder;       // ~/Palm/<User>, or J-Pilot's documents folder
  std::string queueFolder;  // where documents are written: folder/Install, or J-Pilot's folder
};

class CInstallAide {
 public:
  explicit CInstallAide(InstallEnvironment environment = InstallEnvironment::FromProcess());
  virtual ~CInstallAide();

  // Every user, in index order; names are unique (a HotSync folder called
  // J-Pilot hides the J-Pilot user). Empty when there are none.
  virtual std::vector<HotSyncUser> Users() const;
  // How many users Users() finds, at most the largest int16 (0 for none).
  virtual std::int16_t UserCount() const;

  // Whether `user` is still set up: its Install/ folder, or J-Pilot's
  // settings folder, is still there.
  virtual bool IsPresent(const HotSyncUser& user) const;
  // Called with the file name (no folder) before the document is written
  // into the user's queue folder; makes J-Pilot's folder when it is
  // missing. Failure gives the system's reason ("Read-only file system").
  virtual Status PrepareInstall(const HotSyncUser& user, const std::string& fileName);
  // Queues the document at `path` in the user's queue folder for the next
  // HotSync. In Install/ it is queued once there; for J-Pilot its absolute
  // path is added to the list once. `place`, when given, puts the document
  // at `path`: it runs once the list is open, locked and known to take the
  // path, so that the usual refusals come before anything is placed, and
  // its failure is returned as it is, the list unchanged. Failure says why
  // the list refused it ("<list>: not a regular file", "its path contains a
  // line break"); a placed document is left as it is.
  virtual Status QueueInstall(const HotSyncUser& user, const std::string& path,
                              const std::function<Status()>& place = {});

  // J-Pilot's list of files to install.
  std::string JPilotList() const;

  // Where users are looked for, defaults filled in.
  const InstallEnvironment& Environment() const { return m_environment; }

 protected:
  InstallEnvironment m_environment;
};

}  // namespace tavrel
