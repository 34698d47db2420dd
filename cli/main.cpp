// tavrel: pictures to Palm drawing documents, and back.
//
// tavrel COMMAND [OPTION]... ARGUMENT...   (see the commands' files)
// tavrel help [COMMAND] | --help | --version

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/common.h"
#include "cli/stop_signals.h"

namespace tavrel::cli {

namespace {

// The end of every help text, the same for every command.
constexpr char kFooter[] =
    "Exit status: 0 when everything was done, 1 when a file could not be read, converted, written or "
    "queued for HotSync, 2 when the command line is wrong.\n"
    "Run 'tavrel help COMMAND' (or 'tavrel COMMAND --help') for the options of a command, 'man tavrel' for the "
    "whole manual.";

// The option labels in ProgramHelp are padded by hand to these same 18 characters and must change
// along with it.
constexpr std::size_t kCommandColumn = 18;  // where a command's summary starts in the program's help

// The word that asks for help in place of a command: `tavrel help [COMMAND]`.
constexpr char kHelpWord[] = "help";

// Splits at single spaces. For "hotsync users" the first word ends at 7 and the search resumes at
// 8; the next find returns npos, which std::min turns into the size, 13, and pos becomes 14,
// ending the loop. Two spaces in a row would give an empty word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

bool IsHelpOption(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// "  convert           Turn pictures ...": one line per command, for a list of commands.
std::string CommandLines(const std::vector<const Command*>& commands) {
  std::string lines;
  for (const Command* command : commands) {
    std::string label = "  " + command->spec.name;
    label += std::string(label.size() < kCommandColumn ? kCommandColumn - label.size() : 1, ' ');
    lines += label + Wrapped(command->spec.summary, kCommandColumn) + "\n";
  }
  return lines;
}

std::vector<const Command*> AllOf(const std::vector<Command>& commands) {
  std::vector<const Command*> all;
  for (const Command& command : commands) all.push_back(&command);
  return all;
}

std::string ProgramHelp(const std::vector<Command>& commands) {
  std::string help =
      "Usage: tavrel COMMAND [OPTION]... ARGUMENT...\n"
      "Turns pictures into Palm drawing documents (.pdb) and reads them back.\n\nCommands:\n";
  help += CommandLines(AllOf(commands));
  help += "  help [COMMAND]  " + Wrapped("Show the help of COMMAND, or this help", kCommandColumn) + "\n";
  help += "\nOptions:\n";
  help += "  -h, --help      " + Wrapped("Show this help and exit", kCommandColumn) + "\n";
  help += "      --version   " + Wrapped("Show the versions of tavrel and of the libraries it reads pictures with, and exit", kCommandColumn) + "\n";
  return help + "\n" + Wrapped(kFooter, 0) + "\n";
}

// The help of a group of commands ("hotsync"): the commands in it.
std::string GroupHelp(const std::string& group, const std::vector<const Command*>& members) {
  return "Usage: tavrel " + group + " COMMAND [OPTION]...\n\nCommands:\n" + CommandLines(members) + "\n" +
         Wrapped(kFooter, 0) + "\n";
}

// The result of the flush becomes the exit status, so help or version text that could not be
// written can be reported as a failure.
int PrintAndFlush(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return FlushStandardOutput();
}

// What the first words of a command line name: a command, and how many
// words its name took; or a group of commands without one of them
// ("hotsync", or "hotsync --help"); or nothing, with the usage error.
struct Chosen {
  const Command* command = nullptr;
  std::size_t words = 0;
  std::string group;
  std::vector<const Command*> members;  // of the group
  std::string error;
};

Chosen ChooseCommand(const std::vector<Command>& commands, const std::vector<std::string>& arguments) {
  Chosen chosen;
  std::vector<std::string> names{kHelpWord};
  for (const Command& command : commands) {
    const std::vector<std::string> name = Words(command.spec.name);
    names.push_back(command.spec.name);
    if (arguments.size() < name.size() || !std::equal(name.begin(), name.end(), arguments.begin())) continue;
    chosen.command = &command;
    chosen.words = name.size();
    return chosen;
  }
  // The first word of a group alone, or with an option or a wrong second word.
  std::string typed = arguments[0];
  std::vector<std::string> inGroup;
  for (const Command& command : commands) {
    if (!command.spec.name.starts_with(typed + " ")) continue;
    inGroup.push_back(command.spec.name);
    chosen.members.push_back(&command);
  }
  if (!inGroup.empty()) {
    if (arguments.size() == 1 || arguments[1].starts_with("-")) {
      chosen.group = typed;
      return chosen;
    }
    typed += " " + arguments[1];
    names = inGroup;
  }
  const std::string suggestion = Suggestion(typed, names);
  chosen.error = "no command '" + typed + "'" + (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?");
  return chosen;
}

// The usage error for a group's word given without one of its commands.
int ReportGroupWithoutCommand(const Chosen& chosen) {
  std::string list;
  for (const Command* member : chosen.members) list += (list.empty() ? "'" : ", '") + member->spec.name + "'";
  return ReportUsageError(chosen.group + " needs a command: " + list);
}

// `tavrel help [COMMAND]`: the help that `tavrel [COMMAND] --help` shows.
int RunHelp(const std::vector<Command>& commands, const std::vector<std::string>& topic) {
  if (topic.empty() || IsHelpOption(topic[0]) || topic[0] == kHelpWord) return PrintAndFlush(ProgramHelp(commands));
  const Chosen chosen = ChooseCommand(commands, topic);
  if (!chosen.error.empty()) return ReportUsageError(chosen.error);
  const std::size_t words = chosen.command ? chosen.words : 1;
  if (topic.size() > words) return ReportUsageError("help takes one COMMAND, but was also given '" + topic[words] + "'");
  if (!chosen.command) return PrintAndFlush(GroupHelp(chosen.group, chosen.members));
  return PrintAndFlush(CommandHelp(chosen.command->spec, kFooter));
}

int Run(const std::vector<std::string>& arguments) {
  const std::vector<Command> commands = {ConvertCommand(), InspectCommand(), ExportCommand(), HotSyncUsersCommand()};
  if (arguments.empty()) return ReportUsageError("no command given; the commands are convert, inspect, export and hotsync users");
  const std::string& first = arguments[0];
  if (IsHelpOption(first)) return PrintAndFlush(ProgramHelp(commands));
  if (first == "--version") return PrintAndFlush(VersionText());
  if (first.starts_with("-")) {
    const std::string suggestion = Suggestion(first.substr(0, first.find('=')), {"--help", "--version"});
    return ReportUsageError("unknown option '" + first + "' before the command" +
                            (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?"));
  }
  if (first == kHelpWord) return RunHelp(commands, {arguments.begin() + 1, arguments.end()});

  const Chosen chosen = ChooseCommand(commands, arguments);
  if (!chosen.error.empty()) return ReportUsageError(chosen.error);
  if (!chosen.command) {
    if (arguments.size() > 1 && IsHelpOption(arguments[1])) return PrintAndFlush(GroupHelp(chosen.group, chosen.members));
    return ReportGroupWithoutCommand(chosen);
  }
  const Command& command = *chosen.command;
  SetUsageHelpCommand(command.spec.name);
  CArguments parsed;
  bool help = false;
  std::string error;
  if (!ParseArguments(command.spec, {arguments.begin() + std::ptrdiff_t(chosen.words), arguments.end()}, parsed, help, error))
    return ReportUsageError(error);
  if (help) return PrintAndFlush(CommandHelp(command.spec, kFooter));
  return command.run(parsed);
}

}  // namespace

}  // namespace tavrel::cli

int main(int argc, char** argv) {
  using namespace tavrel::cli;
  // Comes before Run, so that a signal during any of its work is recorded.
  CatchStopSignals();
  ReserveStandardStreams();
  const int status = Run({argv + 1, argv + argc});
  // A recorded signal outranks the status from Run, even when that is 0.
  return StopSignal() ? StoppedExitStatus() : status;
}
