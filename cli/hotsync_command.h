#pragma once
// Naming a HotSync user on the command line, shared by `tavrel hotsync` and
// `tavrel convert --hotsync`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/install_aide.h"

namespace tavrel::cli {

// The index of the user that `text` names: the user of that name, or else,
// when `text` is a number, the user of that index (as `tavrel hotsync users`
// lists them). A user called "1" is found by its name before the index 1.
std::optional<std::int32_t> FindHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& text);

// The usage error for a user `text` that FindHotSyncUser did not find,
// naming the users there are.
std::string UnknownHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& text);

}  // namespace tavrel::cli
