// tavrel: pictures to Palm drawing documents, and back.
//
// tavrel COMMAND [OPTION]... ARGUMENT...   (see the commands' files)
// tavrel --help | --version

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
    "Run 'tavrel COMMAND --help' for the options of a command, 'man tavrel' for the whole manual.";

// The option labels in ProgramHelp are padded by hand to these same 18 characters and must change
// along with it.
constexpr std::size_t kCommandColumn = 18;  // where a command's summary starts in the program's help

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

std::string ProgramHelp(const std::vector<Command>& commands) {
  std::string help =
      "Usage: tavrel COMMAND [OPTION]... ARGUMENT...\n"
      "Turns pictures into Palm drawing documents (.pdb) and reads them back.\n\nCommands:\n";
  for (const Command& command : commands) {
    std::string label = "  " + command.spec.name;
    // "  convert" has 9 characters and gets 9 spaces. A label that fills the column gets one
    // space; the comparison also keeps the unsigned subtraction from wrapping around.
    label += std::string(label.size() < kCommandColumn ? kCommandColumn - label.size() : 1, ' ');
    help += label + Wrapped(command.spec.summary, kCommandColumn) + "\n";
  }
  help += "\nOptions:\n";
  help += "  -h, --help      " + Wrapped("Show this help and exit", kCommandColumn) + "\n";
  help += "      --version   " + Wrapped("Show the versions of tavrel and of the libraries it reads pictures with, and exit", kCommandColumn) + "\n";
  return help + "\n" + Wrapped(kFooter, 0) + "\n";
}

// The result of the flush becomes the exit status, so help or version text that could not be
// written can be reported as a failure.
int PrintAndFlush(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return FlushStandardOutput();
}

// The command that `arguments` start with, and how many words its name
// took; null (with the usage error reported) when there is none.
const Command* ChooseCommand(const std::vector<Command>& commands, const std::vector<std::string>& arguments,
                             std::size_t& words, int& exitCode) {
  std::vector<std::string> names;
  for (const Command& command : commands) {
    const std::vector<std::string> name = Words(command.spec.name);
    names.push_back(command.spec.name);
    // The size is compared first because std::equal reads as many arguments as the name has words.
    if (arguments.size() < name.size() || !std::equal(name.begin(), name.end(), arguments.begin())) continue;
    words = name.size();
    // Points into the caller's vector, which must outlive the use of the command; in Run it does.
    return &command;
  }
  // The first word of a group ("hotsync") alone, or with a wrong second word.
  std::string typed = arguments[0];
  // The space added for the comparison makes only a whole first word match: "hotsync" finds
  // "hotsync users", "hot" does not.
  std::vector<std::string> inGroup;
  for (const std::string& name : names)
    if (name.starts_with(typed + " ")) inGroup.push_back(name);
  if (!inGroup.empty()) {
    // An option in second place means that the command word was left out, so "hotsync --json" gets
    // the same answer as "hotsync" alone.
    if (arguments.size() == 1 || arguments[1].starts_with("-")) {
      std::string list;
      for (const std::string& name : inGroup) list += (list.empty() ? "'" : ", '") + name + "'";
      exitCode = ReportUsageError(typed + " needs a command: " + list);
      return nullptr;
    }
    typed += " " + arguments[1];
    // From here only the names of the group compete, so "hotsync user" is compared with "hotsync
    // users" and not with "convert".
    names = inGroup;
  }
  const std::string suggestion = Suggestion(typed, names);
  exitCode = ReportUsageError("no command '" + typed + "'" + (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?"));
  return nullptr;
}

int Run(const std::vector<std::string>& arguments) {
  const std::vector<Command> commands = {ConvertCommand(), InspectCommand(), ExportCommand(), HotSyncUsersCommand()};
  if (arguments.empty()) return ReportUsageError("no command given; the commands are convert, inspect, export and hotsync users");
  const std::string& first = arguments[0];
  if (first == "-h" || first == "--help") return PrintAndFlush(ProgramHelp(commands));
  if (first == "--version") return PrintAndFlush(VersionText());
  if (first.starts_with("-")) {
    // A value after "=" is cut off, as it would make the option look less like the right one;
    // without "=" find returns npos and substr keeps the whole word.
    const std::string suggestion = Suggestion(first.substr(0, first.find('=')), {"--help", "--version"});
    return ReportUsageError("unknown option '" + first + "' before the command" +
                            (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?"));
  }

  std::size_t words = 0;
  int exitCode = kExitUsage;
  const Command* command = ChooseCommand(commands, arguments, words, exitCode);
  if (!command) return exitCode;
  SetUsageHelpCommand(command->spec.name);
  CArguments parsed;
  bool help = false;
  std::string error;
  // The words of the command's name are dropped first: for "hotsync users --json" words is 2 and
  // only "--json" is parsed.
  if (!ParseArguments(command->spec, {arguments.begin() + std::ptrdiff_t(words), arguments.end()}, parsed, help, error))
    return ReportUsageError(error);
  if (help) return PrintAndFlush(CommandHelp(command->spec, kFooter));
  return command->run(parsed);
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
