#pragma once
// libjpeg's input from a file read in pieces (image/file_bytes.h), in place
// of its memory source: a buffer of kJpegChunkBytes refilled by offset, and
// skips (a long marker segment) that move the offset without reading.
// Where the file ends the source does what the memory source does: it
// warns JWRN_JPEG_EOF and hands out an end marker.

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "image/file_bytes.h"

namespace tavrel {

constexpr std::size_t kJpegChunkBytes = std::size_t{64} << 10;

struct JpegFileSource {
  jpeg_source_mgr manager;  // first member: libjpeg hands back a pointer to it
  const CPictureBytes* file;
  std::uint64_t offset;  // of the file byte after those in the buffer
  std::uint8_t buffer[kJpegChunkBytes];
};

// Makes `source` (which must outlive the decompression) the input of `info`.
void UseJpegFileSource(j_decompress_ptr info, JpegFileSource& source, const CPictureBytes& file);

// The bytes left to read: those in the buffer and, for a file source, those
// of the file after it.
std::uint64_t JpegBytesLeft(j_decompress_ptr info, const JpegFileSource* source);

// Copies the next `length` bytes of the input into `out` through the
// source, refilling it as needed (an ended input gives its end marker).
void ReadJpegBytes(j_decompress_ptr info, std::uint8_t* out, std::size_t length);

}  // namespace tavrel
