#pragma once
// The command line of `tavrel`, GNU style: each command describes its
// options once, in a table that both parses its arguments (by the C
// library's getopt_long) and writes its help. Every usage error is worded
// here, in one line that names the option as `-o/--output`.
//
//   tavrel COMMAND [OPTION]... OPERAND...
//     -o VALUE, -oVALUE, --output VALUE, --output=VALUE
//     -qv          flags may be grouped
//     --           ends the options; a lone `-` is an operand
//   options and operands may come in any order.

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli {

struct OptionSpec {
  char shortName = 0;               // 0: a long name only
  const char* longName = "";        // without the dashes
  const char* valueName = nullptr;  // null: a flag, which takes no value
  const char* help = "";
};

struct CommandSpec {
  std::string name;         // "convert", or "hotsync users" for a command in a group
  std::string operands;     // shown after [OPTION]... in the usage line: "PICTURE..."
  std::string summary;      // one line, for the list of commands
  std::string description;  // paragraphs ("\n\n" between them) before the options
  std::vector<OptionSpec> options;
  std::size_t minOperands = 0;
  std::size_t maxOperands = std::numeric_limits<std::size_t>::max();
  // The usage error for fewer than minOperands: "no PICTURE given". A
  // command whose option values can swallow its only operand counts them
  // itself, after checking those values, with minOperands 0.
  std::string tooFewOperands;
  std::string notes;           // paragraphs after the options
};

// What a command line gave: the options by long name, and the operands in
// their order.
class CArguments {
 public:
  bool Has(std::string_view longName) const { return m_given.count(std::string(longName)) != 0; }
  // The value of an option that takes one; null when it was not given.
  const std::string* Value(std::string_view longName) const;
  std::string ValueOr(std::string_view longName, std::string fallback = {}) const;
  std::optional<std::string> OptionalValue(std::string_view longName) const;
  const std::vector<std::string>& Operands() const { return m_operands; }

 private:
  friend class CArgumentParser;
  std::map<std::string, std::string, std::less<>> m_given;  // a flag's value is empty
  std::vector<std::string> m_operands;
};

// "-o/--output" or "--json": how usage errors name an option.
std::string OptionName(const OptionSpec& option);

// Parses `arguments` (those after the command's name) by `spec`. False with
// `error` set (one line, without the "tavrel: " prefix) for an unknown or
// ambiguous option, a missing or unwanted value, an option given twice, or
// too few or too many operands. `help` is set when -h/--help was given;
// nothing else is then checked.
bool ParseArguments(const CommandSpec& spec, const std::vector<std::string>& arguments, CArguments& parsed,
                    bool& help, std::string& error);

// A whole number from `min` to `max` in the value of `option`, else false
// with `error` set: "-j/--jobs takes a whole number from 1 to 1024, not 0".
bool ParseWholeNumber(const CommandSpec& spec, std::string_view option, const std::string& text, unsigned min,
                      unsigned max, unsigned& value, std::string& error);

// The help of a command, wrapped at 80 columns; `footer` ends it.
std::string CommandHelp(const CommandSpec& spec, const std::string& footer);

// `text` wrapped at `width` columns, every line after the first indented by
// `indent` spaces (the first is the caller's to place). Paragraphs ("\n\n")
// and line breaks ("\n") are kept.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width = 80);

// The name among `names` that `typed` most likely meant (a prefix of it,
// or at most two letters off), or empty when none is close.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& names);

}  // namespace tavrel::cli
