#pragma once
// Helpers the subcommands share: reporting, SOURCE_DATE_EPOCH, standard
// input and output.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "image/status.h"
#include "palm/document_reader.h"

namespace tavrel::cli {

// When SOURCE_DATE_EPOCH is set, `seconds` is it: "now" for dates and the
// unique-ID seed, so that the same input gives the same bytes. False, with
// `error` set, when it is set but not a whole number of seconds.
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
