/*
 * Gives a module without further linked libraries an empty table.
 */
#include "image/decoders/linked_libraries.h"

namespace tavrel {

std::span<const LinkedFunction> LinkedFunctions() { return {}; }

}  // namespace tavrel
