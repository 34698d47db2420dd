#pragma once
// The drawings already waiting in a HotSync user's queue, by the name the
// handheld will give them: it keeps one database per name, so a second
// document of a waiting name would silently replace the first at the next
// HotSync.
//
// Waiting are the files "<name>.pdb" in the user's queue folder, as the
// HotSync command names them; for J-Pilot only those its list still holds
// (J-Pilot empties the list as it installs, and leaves the files).

#include <map>
#include <string>

#include "pipeline/install_aide.h"

namespace tavrel {

// The path of each waiting drawing by its database name (Windows-1252); of
// two of one name, the first in name order.
std::map<std::string, std::string> WaitingDrawings(const CInstallAide& aide, const HotSyncUser& user);

}  // namespace tavrel
