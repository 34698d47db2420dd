// tavrel hotsync users [--json]
//
// Lists the HotSync users this computer has, in the order the desktop
// window's user menu shows them: a header line, then one line per user with
// index, name, kind and folder separated by tabs; or one JSON array.

#include "cli/hotsync_users.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/common.h"

namespace tavrel::cli {

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly, so a UTF-8 "É" and "é"
// differ. The sizes are compared first because std::equal is given no end for `b` and would read
// past a shorter one.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string UserList(const std::vector<HotSyncUser>& users) {
  std::string list;
  for (std::size_t i = 0; i < users.size(); ++i) list += (i ? ", " : "") + users[i].name;
  return list;
}

}  // namespace

// One pass looks for both kinds of match. An exact name returns at once, even when similar names
// came before it, so with users "Ann" and "ann" the name "ann" gives index 1, while "ANN" matches
// both only by ignoring case and is refused as ambiguous.
std::optional<std::size_t> FindHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& name,
                                           std::string& error) {
  std::vector<std::size_t> similar;
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (users[i].name == name) return i;
    if (SameIgnoringCase(users[i].name, name)) similar.push_back(i);
  }
  if (similar.size() == 1) return similar[0];
  if (similar.empty()) {
    error = "there is no HotSync user '" + name + "'; the users are: " + UserList(users);
  } else {
    std::vector<HotSyncUser> matches;
    // Only the names in question are listed here, not all the users.
    for (std::size_t i : similar) matches.push_back(users[i]);
    error = "HotSync user '" + name + "' could be any of: " + UserList(matches) + "; give the name exactly";
  }
  return std::nullopt;
}

// With three users, 0 to 2 are returned as they are, while 3 and -1 give the error ending in
// "(indices 0 to 2)". The sign is tested before the cast, so the unsigned comparison sees the true
// value.
std::optional<std::size_t> HotSyncUserAt(const std::vector<HotSyncUser>& users, long long index, std::string& error) {
  if (index >= 0 && static_cast<unsigned long long>(index) < users.size()) return static_cast<std::size_t>(index);
  // Must come before the message below, where size() - 1 would wrap round to a huge number for an
  // empty list.
  if (users.empty()) {
    error = kNoHotSyncUserMessage;
    return std::nullopt;
  }
  error = "there is no HotSync user " + std::to_string(index) + "; the users are: " + UserList(users) +
          " (indices 0 to " + std::to_string(users.size() - 1) + ")";
  return std::nullopt;
}

namespace {

int RunListUsers(bool json) {
  const std::vector<HotSyncUser> users = CInstallAide().Users();
  if (json) {
    // Made an array explicitly, so that with no users it prints as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < users.size(); ++i) {
      nlohmann::ordered_json user = nlohmann::ordered_json::object();
      // The position in Users() is the number HotSyncUserAt takes, so the list must not be sorted
      // or filtered here.
      user["index"] = i;
      AddTextMember(user, "name", users[i].name);
      user["kind"] = UserKindName(users[i].kind);
      AddTextMember(user, "folder", users[i].folder);
      list.push_back(user);
    }
    // With the replace handler, bytes that are not UTF-8 come out as U+FFFD; the default handler
    // would throw.
    std::printf("%s\n", list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else {
    std::fputs("INDEX\tNAME\tKIND\tFOLDER\n", stdout);
    // Shown, as a tab or line break in a name would break its line.
    for (std::size_t i = 0; i < users.size(); ++i)
      std::printf("%zu\t%s\t%s\t%s\n", i, Shown(users[i].name).c_str(), UserKindName(users[i].kind),
                  Shown(users[i].folder).c_str());
  }
  // Goes to standard error, so that standard output still holds just the header line or valid
  // JSON. Having no users does not change the exit code, which comes from the flush alone.
  if (users.empty()) std::fprintf(stderr, "tavrel: %s\n", kNoHotSyncUserMessage);
  return FlushStandardOutput();
}

}  // namespace

Command HotSyncUsersCommand() {
  CommandSpec spec;
  spec.name = "hotsync users";
  spec.summary =
      "List the HotSync users that converted pictures can be sent to: under a header line, index, name, kind "
      "and folder, tab-separated.";
  spec.options = {
      {0, "json", nullptr, "Print the users as one JSON array of objects with the same four members; a name or folder that is not UTF-8 "
       "also has its exact bytes in hex (nameBytes, folderBytes)"},
  };
  spec.maxOperands = 0;
  spec.notes =
      "Users are the folders ~/Palm/USER/ that hold an Install/ folder, in name order, then \"J-Pilot\" when "
      "$JPILOT_HOME/.jpilot/ exists (JPILOT_HOME defaults to HOME). Send a picture to one with "
      "'tavrel convert --hotsync USER PICTURE'.";
  return {spec, [](const CArguments& arguments) { return RunListUsers(arguments.Has("json")); }};
}

}  // namespace tavrel::cli
