#pragma once
// What every subcommand of `tavrel` shares: exit codes, the one-line error
// format, and the way a subcommand is described and run.

#include <functional>
#include <string>

#include "cli/arguments.h"

namespace tavrel::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a file could not be read, converted or written
constexpr int kExitUsage = 2;   // the command line itself is wrong

// "tavrel: SUBJECT: reason" on stderr, one line.
void ReportFailure(const std::string& subject, const std::string& reason);
// "tavrel: message" and a pointer to the help of the command being run
// ("Run 'tavrel convert --help' ...") on stderr; returns kExitUsage.
int ReportUsageError(const std::string& message);
// The command whose help ReportUsageError points to; none: `tavrel --help`.
void SetUsageHelpCommand(const std::string& name);

// A subcommand: its options and help, and what runs it once its command
// line was parsed (returning the exit code).
struct Command {
  CommandSpec spec;
  std::function<int(const CArguments&)> run;
};

Command ConvertCommand();
Command InspectCommand();
Command ExportCommand();
Command HotSyncUsersCommand();

}  // namespace tavrel::cli
