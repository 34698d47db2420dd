#pragma once
// Helpers the subcommands share: reporting and showing names,
// SOURCE_DATE_EPOCH, standard input and output.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "image/status.h"
#include "palm/clock.h"
#include "palm/document_reader.h"

namespace tavrel::cli {

// Text from outside (a file name, a user's name) as printed to a terminal:
// every control character, C1 ones and lone bytes 0x80 to 0x9F included,
// escaped ("\n", "\t", "\r", else "\x1B"), so that no name can move the
// cursor, recolour the screen or break a line; the rest as it is. A
// backslash stays as it is, so escaping twice changes nothing.
std::string Shown(std::string_view text);

// Sets object[key] to `text` when it is UTF-8; else to `text` with U+FFFD
// for each byte that is not, and object[key + "Bytes"] to its exact bytes
// in hex, so that JSON stays valid and the name can still be told exactly.
void AddTextMember(nlohmann::ordered_json& object, const std::string& key, const std::string& text);

// The last second of the handheld's clock (unsigned 32-bit seconds from
// 1904) as seconds since 1970: 2040-02-06 06:28:15 UTC.
inline constexpr std::int64_t kLastPalmSecond = std::int64_t{0xFFFFFFFF} - kPalmEpochOffset;

// When SOURCE_DATE_EPOCH is set, `seconds` is it: "now" for dates and the
// unique-ID seed, so that the same input gives the same bytes. False, with
// `error` set (naming the range), when it is set but not a whole number of
// seconds from 0 to kLastPalmSecond: a later date would wrap on the handheld.
bool ReproducibleTime(std::optional<std::int64_t>& seconds, std::string& error);

// The name that stands for standard input or output on the command line.
inline constexpr char kStandardStream[] = "-";

// All of standard input, at most `limit` bytes; the reason otherwise
// ("standard input holds more than 16777216 bytes", a read error).
Status ReadStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t limit);

// True for "-", a path in /dev/ (/dev/stdout, /dev/null) and a path that
// names an existing file that is neither a regular file nor a folder (a
// FIFO): such a target is written straight, never replaced.
bool IsStreamTarget(const std::string& path);
// Writes `bytes` to standard output for "-", else to the stream `path`;
// the system's reason on failure.
Status WriteToStream(const std::string& path, std::span<const std::uint8_t> bytes);

// The drawing document in the file `path`, or on standard input for "-".
// A picture given in its place is refused as one: "not a Palm database (a
// JPEG picture)".
Status ReadDocument(const std::string& path, DocumentContents& contents);

// False, with the usage error in `error`, when "-" is among `operands` more
// than once: standard input can be read only once.
bool StandardInputAtMostOnce(const std::vector<std::string>& operands, std::string& error);

// "tavrel VERSION" and the versions of the libraries it reads pictures with.
std::string VersionText();

// Flushes standard output: kExitOk, or kExitFailed after saying why it
// could not be written (a closed pipe, a full disk).
int FlushStandardOutput();

// Keeps descriptors 0, 1 and 2 taken when the program was started with one
// of them closed (`>&-`): else the next file opened would get that number
// and printing would write into it. The stand-in fails every read or write
// as the closed descriptor would.
void ReserveStandardStreams();

}  // namespace tavrel::cli
