#pragma once
// The formats this program reads. Each recognises its own bytes (a cheap look
// at the signature, never the file name) and makes a decoder over them; the
// bytes must outlive the decoder. MakePictureDecoder asks them in turn. A
// format that can read a regular file in pieces also makes a decoder over
// the file (MakeXFileDecoder), which must outlive it as well.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "image/decoders/picture_decoder.h"
#include "image/file_bytes.h"

namespace tavrel {

bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeJpegDecoder(std::span<const std::uint8_t> bytes);
// The same over a regular file, read in pieces.
std::unique_ptr<CPictureDecoder> MakeJpegFileDecoder(const CFileBytes& file);

bool LooksLikeGif(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeGifDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeGifFileDecoder(const CFileBytes& file);

bool LooksLikeBmp(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeBmpDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeBmpFileDecoder(const CFileBytes& file);

bool LooksLikePng(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakePngDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakePngFileDecoder(const CFileBytes& file);

bool LooksLikeWebp(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeWebpDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeWebpFileDecoder(const CFileBytes& file);

// HEIF files: AVIF when a brand says AV1 ("avif", "avis"), HEIC otherwise;
// one decoder reads both.
bool LooksLikeHeic(std::span<const std::uint8_t> bytes);
bool LooksLikeAvif(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeHeifDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeHeifFileDecoder(const CFileBytes& file);

bool LooksLikeTiff(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeTiffDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeTiffFileDecoder(const CFileBytes& file);

bool LooksLikeJxl(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeJxlDecoder(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeJxlFileDecoder(const CFileBytes& file);

// The library each decoder reads with and its version ("libjpeg-turbo
// 2.1.5"), for `tavrel --version`; see image/library_versions.h.
std::string JpegLibraryVersion();
std::string GifLibraryVersion();
std::string PngLibraryVersion();
std::string WebpLibraryVersion();
std::string HeifLibraryVersion();
std::string TiffLibraryVersion();
std::string JxlLibraryVersion();

}  // namespace tavrel
