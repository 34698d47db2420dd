/*
 * Builds a constant table of the core libraries' functions, each row a soname, a symbol name and
 * an address, and hands it out as a span. The rows come from the libraries' function lists,
 * expanded through one macro per library.
 */
#include "image/decoders/linked_libraries.h"

#include "image/decoders/private/color_library.h"
#include "image/decoders/private/gif_library.h"
#include "image/decoders/private/png_library.h"
#include "image/decoders/private/tiff_library.h"
#include "image/decoders/private/webp_library.h"

namespace tavrel {

namespace {

// The trailing comma is part of the row, so the lists can follow one another in the table without
// separators.
#define TAVREL_LINKED(library, prefix, name) {library, #prefix #name, reinterpret_cast<void*>(&prefix##name)},
#define TAVREL_LINKED_TIFF(name) TAVREL_LINKED(TAVREL_TIFF_SONAME, TIFF, name)
#define TAVREL_LINKED_WEBP(name) TAVREL_LINKED(TAVREL_WEBP_SONAME, WebP, name)
// Same name prefix as the decoder's functions, but a soname of its own.
#define TAVREL_LINKED_WEBPDEMUX(name) TAVREL_LINKED(TAVREL_WEBPDEMUX_SONAME, WebP, name)
#define TAVREL_LINKED_PNG(name) TAVREL_LINKED(TAVREL_PNG_SONAME, png_, name)
// The empty prefix leaves the name as it is, both as text and as symbol.
#define TAVREL_LINKED_ZLIB(name) TAVREL_LINKED(TAVREL_ZLIB_SONAME, , name)
#define TAVREL_LINKED_GIF(name) TAVREL_LINKED(TAVREL_GIF_SONAME, , name)
#define TAVREL_LINKED_LCMS2(name) TAVREL_LINKED(TAVREL_LCMS2_SONAME, cms, name)

const LinkedFunction kCoreLinkedFunctions[] = {
    TAVREL_TIFF_FUNCTIONS(TAVREL_LINKED_TIFF)
    TAVREL_WEBP_DECODER_FUNCTIONS(TAVREL_LINKED_WEBP)
    TAVREL_WEBP_DEMUX_FUNCTIONS(TAVREL_LINKED_WEBPDEMUX)
    TAVREL_PNG_FUNCTIONS(TAVREL_LINKED_PNG)
    TAVREL_ZLIB_FUNCTIONS(TAVREL_LINKED_ZLIB)
    TAVREL_GIF_FUNCTIONS(TAVREL_LINKED_GIF)
    TAVREL_LCMS2_FUNCTIONS(TAVREL_LINKED_LCMS2)
};

#undef TAVREL_LINKED_LCMS2
#undef TAVREL_LINKED_GIF
#undef TAVREL_LINKED_ZLIB
#undef TAVREL_LINKED_PNG
#undef TAVREL_LINKED_WEBPDEMUX
#undef TAVREL_LINKED_WEBP
#undef TAVREL_LINKED_TIFF
#undef TAVREL_LINKED

}  // namespace

std::span<const LinkedFunction> CoreLinkedFunctions() { return kCoreLinkedFunctions; }

}  // namespace tavrel
