/*
 * Feeds libjpeg's decompressor from a picture file through a fixed buffer, refilled at a running
 * offset when the library runs dry. The offset marks the first file byte not yet buffered, so a
 * long skip can move it without reading. Counting the bytes left and copying raw bytes out use the
 * same buffer state, so they stay in step with the decoder.
 */
#include "image/decoders/private/jpeg_source.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace tavrel {

namespace {

// Works only while manager is the first member of JpegFileSource, because info->src points at that
// member.
JpegFileSource& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<JpegFileSource*>(info->src); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillBuffer(j_decompress_ptr info) {
  JpegFileSource& source = SourceOf(info);
  std::size_t got = source.file->ReadAt(source.offset, source.buffer, sizeof source.buffer);
  source.offset += got;
  if (got == 0) {
    WARNMS(info, JWRN_JPEG_EOF);
    // A made-up end marker lets libjpeg finish with what it has; returning no bytes would leave
    // ReadJpegBytes looping forever.
    source.buffer[0] = 0xFF;
    source.buffer[1] = JPEG_EOI;
    got = 2;
  }
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = got;
  return TRUE;
}

// Skips within the buffer, then moves the offset over the rest unread; a
// skip past the end reads the end at once, as the memory source does.
void SkipData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  JpegFileSource& source = SourceOf(info);
  auto left = static_cast<std::uint64_t>(count);
  if (left <= source.manager.bytes_in_buffer) {
    source.manager.next_input_byte += left;
    source.manager.bytes_in_buffer -= static_cast<std::size_t>(left);
    return;
  }
  left -= source.manager.bytes_in_buffer;
  source.manager.bytes_in_buffer = 0;
  const std::uint64_t size = source.file->Size();
  // With size 1000 and offset 900, a rest of 100 moves the offset to 1000, while 101 goes to the
  // end marker.
  if (left <= size - std::min(source.offset, size)) {
    source.offset += left;
    return;
  }
  source.offset = size;
  FillBuffer(info);
}

}  // namespace

void UseJpegFileSource(j_decompress_ptr info, JpegFileSource& source, const CPictureBytes& file) {
  source.file = &file;
  source.offset = 0;
  source.manager.init_source = InitSource;
  source.manager.fill_input_buffer = FillBuffer;
  source.manager.skip_input_data = SkipData;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = TermSource;
  source.manager.next_input_byte = nullptr;
  // An empty buffer makes the first read call FillBuffer. Both source and file are kept by pointer
  // and must outlive the decoding.
  source.manager.bytes_in_buffer = 0;
  info->src = &source.manager;
}

std::uint64_t JpegBytesLeft(j_decompress_ptr info, const JpegFileSource* source) {
  const std::uint64_t buffered = info->src->bytes_in_buffer;
  if (!source || info->src != &source->manager) return buffered;
  return buffered + source->file->Size() - std::min(source->offset, source->file->Size());
}

void ReadJpegBytes(j_decompress_ptr info, std::uint8_t* out, std::size_t length) {
  jpeg_source_mgr& source = *info->src;
  while (length > 0) {
    if (source.bytes_in_buffer == 0) (*source.fill_input_buffer)(info);
    const std::size_t n = std::min(length, source.bytes_in_buffer);
    std::memcpy(out, source.next_input_byte, n);
    source.next_input_byte += n;
    source.bytes_in_buffer -= n;
    out += n;
    length -= n;
  }
}

}  // namespace tavrel
