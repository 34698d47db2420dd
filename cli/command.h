#pragma once
// What every subcommand of `tavrel` shares: exit codes, the one-line error
// format, and the way a subcommand is registered.

#include <functional>
#include <string>

#include "CLI/CLI.hpp"

namespace tavrel::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a file could not be read, converted or written
constexpr int kExitUsage = 2;   // the command line itself is wrong

// "tavrel: SUBJECT: reason" on stderr, one line.
void ReportFailure(const std::string& subject, const std::string& reason);
// "tavrel: message" and a pointer to --help on stderr; returns kExitUsage.
int ReportUsageError(const std::string& message);

// Set by a subcommand while the command line is parsed: runs it and
// returns the exit code.
using CommandRun = std::function<int()>;

// Each subcommand adds itself to `app` and sets `run` when it is chosen.
void AddConvertCommand(CLI::App& app, CommandRun& run);
void AddInspectCommand(CLI::App& app, CommandRun& run);
void AddExportCommand(CLI::App& app, CommandRun& run);
void AddHotSyncCommand(CLI::App& app, CommandRun& run);

}  // namespace tavrel::cli
