// tavrel hotsync users
//
// Lists the HotSync users this computer has, one per line: index, name,
// kind and folder, separated by tabs, in the order the desktop window's
// user menu shows them.

#include "cli/hotsync_command.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "cli/common.h"

namespace tavrel::cli {

// Finds a user by exact name first and by list index second, so a user named "1" wins over the
// user at index 1. Of several users with the same name the first is returned.
std::optional<std::int32_t> FindHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& text) {
  for (std::size_t i = 0; i < users.size(); ++i)
    if (users[i].name == text) return static_cast<std::int32_t>(i);
  std::int32_t index = -1;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), index);
  // The whole text must be the number: "2x" parses as 2 but stops before the end, so it is
  // refused.
  if (result != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // from_chars accepts "-1", so the lower bound needs its own check.
  if (index < 0 || static_cast<std::size_t>(index) >= users.size()) return std::nullopt;
  return index;
}

// Lists each index with its name, the two forms FindHotSyncUser accepts, as in "the users are: 0
// USER, 1 J-Pilot".
std::string UnknownHotSyncUser(const std::vector<HotSyncUser>& users, const std::string& text) {
  std::string message = "there is no HotSync user '" + text + "'";
  if (users.empty()) return message + " (none were found; see 'tavrel hotsync users --help')";
  message += "; the users are:";
  for (std::size_t i = 0; i < users.size(); ++i)
    message += (i ? ", " : " ") + std::to_string(i) + " " + users[i].name;
  return message;
}

namespace {

// Having no users is not a failure: the notice goes to standard error, standard output stays empty
// and the exit code is still kExitOk.
int RunListUsers() {
  const std::vector<HotSyncUser> users = CInstallAide().Users();
  if (users.empty()) {
    std::fputs("tavrel: no HotSync users were found\n", stderr);
    return kExitOk;
  }
  for (std::size_t i = 0; i < users.size(); ++i)
    std::printf("%zu\t%s\t%s\t%s\n", i, users[i].name.c_str(), users[i].kind.c_str(), users[i].folder.c_str());
  // The flush decides the exit code, as printf may only have buffered the lines.
  return FlushStandardOutput();
}

}  // namespace

// Parsing only picks the work: the callback stores RunListUsers in run for the caller to start. As
// run is captured by reference, it must outlive the parsing of app.
void AddHotSyncCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand("hotsync", "Show the HotSync users that converted pictures can be sent to.");
  command->require_subcommand(1);
  CLI::App* users = command->add_subcommand("users", "List the HotSync users: index, name, kind and folder, tab-separated.");
  users->footer(
      "Users are the folders ~/Palm/USER/ that hold an Install/ folder, in name order, then \"J-Pilot\"\n"
      "when $JPILOT_HOME/.jpilot/ exists (JPILOT_HOME defaults to HOME). Send a picture to one with\n"
      "'tavrel convert --hotsync USER PICTURE'.");
  users->callback([&run]() { run = []() { return RunListUsers(); }; });
}

}  // namespace tavrel::cli
