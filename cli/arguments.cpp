/*
 * Turns a command's words into options and operands, or into a sentence saying what is wrong with
 * them, and lays out the command's help from the same CommandSpec. Both sides take the option list
 * from AllOptions, so the help option is parsed and shown for each command without being declared.
 * Parsing runs on getopt_long, whose position and results are process-wide variables, so two
 * parses must not overlap. Option values stay text in CArguments; ParseWholeNumber later checks
 * the numeric ones. Only a parse that returned true with help unset has had its operands counted.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>

namespace tavrel::cli {

namespace {

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kOptionColumn = 26;  // where the help of an option starts
// getopt_long's value of an option without a short name: past every char.
constexpr int kLongOnly = 256;

const OptionSpec kHelpOption{'h', "help", nullptr, "Show this help and exit"};

// The options of a command, help last.
std::vector<OptionSpec> AllOptions(const CommandSpec& spec) {
  std::vector<OptionSpec> options = spec.options;
  options.push_back(kHelpOption);
  return options;
}

// The index must come from the same list that FindByCode later searches: the third option, without
// a short name, is 256 + 2 = 258. The cast keeps a short name above 127 from turning negative,
// where it could be taken for getopt_long's -1 at the end.
int OptionCode(const OptionSpec& option, std::size_t index) {
  return option.shortName ? static_cast<unsigned char>(option.shortName) : kLongOnly + static_cast<int>(index);
}

const OptionSpec* FindByCode(const std::vector<OptionSpec>& options, int code) {
  for (std::size_t i = 0; i < options.size(); ++i)
    if (OptionCode(options[i], i) == code) return &options[i];
  return nullptr;
}

// The usage error for an argument getopt_long did not know: "--bogus",
// "--n" (several options start so), "-x".
std::string UnknownOption(const std::vector<OptionSpec>& options, const std::string& argument, int shortName) {
  if (shortName > 0 && shortName < kLongOnly) return "unknown option '-" + std::string(1, char(shortName)) + "'";
  // "--outptu=x.png" is judged as "--outptu", so the value does not count as misspelt letters.
  std::string typed = argument.substr(0, argument.find('='));
  const std::string stem = typed.substr(std::min<std::size_t>(2, typed.size()));
  std::vector<std::string> starting, names;
  for (const OptionSpec& option : options) {
    names.push_back(std::string("--") + option.longName);
    if (!stem.empty() && std::string_view(option.longName).starts_with(stem)) starting.push_back(names.back());
  }
  // getopt_long accepts an abbreviation that fits a single option, so it rejects a stem with
  // several matches here for being ambiguous, not unknown.
  if (starting.size() > 1) {
    std::string list;
    for (const std::string& name : starting) list += (list.empty() ? "" : ", ") + name;
    return "option '" + typed + "' is ambiguous: it could be " + list;
  }
  const std::string suggestion = Suggestion(typed, names);
  return "unknown option '" + typed + "'" + (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?");
}

// Levenshtein distance in a single row: before row[j] is overwritten it holds the cell above,
// row[j - 1] is already the cell to the left, and diagonal keeps the old row[j - 1]. "--jsn" to
// "--json" gives 1, one inserted letter.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "  -o, --output OUTPUT" or "      --json": the left column of an option's help.
std::string OptionLabel(const OptionSpec& option) {
  std::string label = option.shortName ? std::string("  -") + option.shortName + ", " : std::string("      ");
  label += std::string("--") + option.longName;
  if (option.valueName) label += std::string(" ") + option.valueName;
  return label;
}

}  // namespace

// Null means not given. A given flag yields a pointer to an empty string, so test the pointer and
// not the text. The pointer leads into this object's own map and must not outlive it.
const std::string* CArguments::Value(std::string_view longName) const {
  const auto found = m_given.find(longName);
  return found == m_given.end() ? nullptr : &found->second;
}

// The fallback stands in only for an absent option: "--output=" yields the empty string.
std::string CArguments::ValueOr(std::string_view longName, std::string fallback) const {
  const std::string* value = Value(longName);
  return value ? *value : fallback;
}

std::optional<std::string> CArguments::OptionalValue(std::string_view longName) const {
  const std::string* value = Value(longName);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string OptionName(const OptionSpec& option) {
  return option.shortName ? std::string("-") + option.shortName + "/--" + option.longName
                          : std::string("--") + option.longName;
}

// Friend of CArguments, so that only parsing fills it.
class CArgumentParser {
 public:
  static bool Parse(const CommandSpec& spec, const std::vector<std::string>& arguments, CArguments& parsed,
                    bool& help, std::string& error) {
    const std::vector<OptionSpec> options = AllOptions(spec);
    // An option -o with a value, followed by help, makes ":o:h".
    std::string shortOptions = ":";  // ':' first: a missing value is told apart from an unknown option
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < options.size(); ++i) {
      const OptionSpec& spec = options[i];
      if (spec.shortName) shortOptions += std::string(1, spec.shortName) + (spec.valueName ? ":" : "");
      // With a null flag pointer getopt_long returns the option's code itself, which is what
      // FindByCode needs.
      longOptions.push_back({spec.longName, spec.valueName ? required_argument : no_argument, nullptr, OptionCode(spec, i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders what it is given, so it gets a copy.
    std::vector<std::string> copy = arguments;
    // getopt_long starts reading at element 1, so the command's name fills element 0 and the
    // arguments must come without it.
    std::vector<char*> argv{const_cast<char*>(spec.name.c_str())};
    for (std::string& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    parsed = CArguments();
    help = false;
    // Keeps getopt_long from printing its own messages; errors leave only through the error
    // string.
    opterr = 0;
    optind = 0;  // 0, not 1: glibc starts afresh
    for (int code; (code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
      if (code == '?') {
        // optopt is 0 for an unknown or ambiguous long option, but holds the code of a known flag
        // written with a value, as in "--json=x".
        const OptionSpec* known = optopt ? FindByCode(options, optopt) : nullptr;
        if (known && !known->valueName) {
          error = OptionName(*known) + " takes no value";
        } else {
          // After a bad long option optind has moved past it, so the element before is the one
          // typed. Within a group such as "-xy" it may not have moved, which is why optopt is
          // passed too.
          error = UnknownOption(options, argv[optind - 1], optopt);
        }
        return false;
      }
      const OptionSpec* given = FindByCode(options, code == ':' ? optopt : code);
      if (!given) {  // cannot happen: getopt_long returns only the codes it was given
        error = "cannot read the command line";
        return false;
      }
      if (code == ':') {
        error = OptionName(*given) + " needs a value (" + given->valueName + ")";
        return false;
      }
      // Help ends the parse at once, so it works without the required operands and hides mistakes
      // that follow it. Mistakes before it are still reported.
      if (std::string_view(given->longName) == kHelpOption.longName) {
        help = true;
        return true;
      }
      if (given->valueName && parsed.Has(given->longName)) {
        error = OptionName(*given) + " is given twice";
        return false;
      }
      // optarg points into the local copy of the arguments, so the value has to be copied out. A
      // flag is stored as an empty string: the key alone records it, and repeating it changes
      // nothing.
      parsed.m_given[given->longName] = given->valueName ? std::string(optarg) : std::string();
    }
    // By now getopt_long has moved the operands behind the options, so they are read from argv and
    // not from the caller's vector.
    for (int i = optind; i < argc; ++i) parsed.m_operands.emplace_back(argv[std::size_t(i)]);

    const std::size_t count = parsed.m_operands.size();
    if (count < spec.minOperands) {
      error = spec.tooFewOperands.empty() ? spec.name + " needs " + spec.operands : spec.tooFewOperands;
      return false;
    }
    if (count > spec.maxOperands) {
      const std::string& extra = parsed.m_operands[spec.maxOperands];
      error = spec.maxOperands == 0 ? spec.name + " takes no arguments, but was given '" + extra + "'"
                                    : "unexpected argument '" + extra + "'";
      return false;
    }
    return true;
  }
};

bool ParseArguments(const CommandSpec& spec, const std::vector<std::string>& arguments, CArguments& parsed,
                    bool& help, std::string& error) {
  return CArgumentParser::Parse(spec, arguments, parsed, help, error);
}

bool ParseWholeNumber(const CommandSpec& spec, std::string_view option, const std::string& text, unsigned min,
                      unsigned max, unsigned& value, std::string& error) {
  // Signs, leading spaces and empty text fail, and the end check rejects "12px". That case has
  // already set value to 12, so it counts only when the result is true.
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result == std::errc() && end == text.data() + text.size() && value >= min && value <= max) return true;
  std::string name = std::string("--") + std::string(option);
  for (const OptionSpec& known : spec.options)
    if (known.longName == option) name = OptionName(known);
  error = name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not " + text;
  return false;
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t column = indent;  // of the line being filled: the first starts where the caller put it
  bool lineStart = true;
  const std::string margin(indent, ' ');
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\n') {
      out += '\n';
      ++pos;
      // The margin is left out before an empty line and at the end of the text, so that no line
      // consists of spaces alone.
      if (pos < text.size() && text[pos] != '\n') out += margin;
      column = indent;
      lineStart = true;
      continue;
    }
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    // The 1 is the joining space: at column 70 of 80, a word of 9 still fits and one of 10 wraps.
    // A word wider than the line gets a line to itself, uncut.
    if (!lineStart && column + 1 + word.size() > width) {
      out += '\n' + margin;
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
    pos = end;
  }
  return out;
}

std::string CommandHelp(const CommandSpec& spec, const std::string& footer) {
  std::string help = "Usage: tavrel " + spec.name + " [OPTION]..." + (spec.operands.empty() ? "" : " " + spec.operands) + "\n";
  help += Wrapped(spec.summary, 0) + "\n";
  if (!spec.description.empty()) help += "\n" + Wrapped(spec.description, 0) + "\n";
  help += "\nOptions:\n";
  for (const OptionSpec& option : AllOptions(spec)) {
    std::string label = OptionLabel(option);
    // At least two spaces must part label and help. "  -o, --output OUTPUT" has 21 characters and
    // is padded by 5; from 25 on, the help starts on the next line.
    if (label.size() + 2 > kOptionColumn) {
      help += label + "\n" + std::string(kOptionColumn, ' ');
    } else {
      help += label + std::string(kOptionColumn - label.size(), ' ');
    }
    help += Wrapped(option.help, kOptionColumn) + "\n";
  }
  if (!spec.notes.empty()) help += "\n" + Wrapped(spec.notes, 0) + "\n";
  return help + "\n" + Wrapped(footer, 0) + "\n";
}

std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
  if (typed.size() < 2) return {};
  std::string best;
  std::size_t bestDistance = 3;  // at most two letters off
  for (const std::string& name : names) {
    // A name that continues what was typed wins at once, however many letters are missing and even
    // over a closer name later in the list.
    if (name.starts_with(typed)) return name;
    const std::size_t distance = EditDistance(typed, name);
    // Strictly less, so the earlier of two equally close names is kept.
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace tavrel::cli
