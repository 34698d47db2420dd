/*
 * Names a status kind for test messages and builds a system-error status worded by
 * std::system_category from its errno value.
 */
#include "image/status.h"

#include <system_error>

namespace tavrel {

const char* KindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::kOk: return "Ok";
    case StatusKind::kTruncated: return "Truncated";
    case StatusKind::kCorrupt: return "Corrupt";
    case StatusKind::kUnsupported: return "Unsupported";
    case StatusKind::kTooLarge: return "TooLarge";
    case StatusKind::kEmpty: return "Empty";
    case StatusKind::kOutOfMemory: return "OutOfMemory";
    case StatusKind::kNotAPicture: return "NotAPicture";
    case StatusKind::kSystemError: return "SystemError";
    case StatusKind::kFailed: return "Failed";
  }
  // No case falls through to here; only a value that is no enumerator, such as a cast integer,
  // gets "?".
  return "?";
}

Status Status::SystemError(int errorNumber) {
  return SystemError(errorNumber, std::system_category().message(errorNumber));
}

}  // namespace tavrel
