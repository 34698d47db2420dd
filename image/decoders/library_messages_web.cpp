#include "image/decoders/private/library_messages.h"

namespace tavrel {

// In the browser stderr is the console, which the page's user does not
// see, and the page sets it to drop everything: there is nothing to keep
// from it, so a quiet scope only marks where one would be.
CQuietLibraries::CQuietLibraries() = default;
CQuietLibraries::~CQuietLibraries() = default;

}  // namespace tavrel
