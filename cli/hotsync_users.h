#pragma once
// The HotSync users on the command line: `tavrel hotsync users` lists them,
// `tavrel convert --hotsync NAME` and `--hotsync-index N` pick one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/install_aide.h"

namespace tavrel::cli {

// What to say when there is no user at all (a failure, not a usage error:
// the command line is right, the computer has no user yet).
inline constexpr char kNoHotSyncUserMessage[] =
    "no HotSync user found; create ~/Palm/<User>/Install or set up J-Pilot";

// The index of the user that `name` names: the user of exactly that name,
// else the one user whose name matches it ignoring ASCII case. Nothing, with
// `error` set to a usage error that lists the users, when no user or more
// than one matches.
std::optional<std::size_t> FindHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& name,
                                           std::string& error);

// The user at `index` in the list `tavrel hotsync users` prints. Nothing,
// with `error` set to a usage error that lists the users, when out of range.
std::optional<std::size_t> HotSyncUserAt(const std::vector<HotSyncUser>& users, long long index, std::string& error);

}  // namespace tavrel::cli
