#pragma once
// TIFF, JPEG XL and HEIF pictures encoded by their own libraries, for the
// decoder tests and the tests of claimed sizes.

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/image/hostile_files.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

// The fields of `picture` as 8-bit contiguous RGB (with unassociated
// alpha when `opaqueAlpha`) and of its orientation.
inline void SetRgbFields(TIFF* tiff, const RgbPicture& picture, int orientation, bool opaqueAlpha) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, opaqueAlpha ? 4 : 3);
  if (opaqueAlpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
}

// `picture` stored with an Orientation tag, 8-bit RGB in strips of
// `rowsPerStrip` rows, uncompressed, with `profile` as its ICC profile when
// not empty. Written through a temporary file, as libtiff writes files.
// With `opaqueAlpha`, each pixel carries a fourth sample, unassociated
// alpha, of 255.
inline std::vector<std::uint8_t> EncodeTiff(const RgbPicture& picture, int orientation, std::uint32_t rowsPerStrip = 2,
                                            const std::vector<std::uint8_t>& profile = {}, bool opaqueAlpha = false) {
  CTempFolder folder;
  const std::string path = (folder / "picture.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
  SetRgbFields(tiff, picture, orientation, opaqueAlpha);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  for (std::int32_t y = 0; y < picture.height; ++y) {
    std::vector<std::uint8_t> row;
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const std::size_t at = 3 * (std::size_t(picture.width) * y + x);
      row.insert(row.end(), picture.rgb.begin() + at, picture.rgb.begin() + at + 3);
      if (opaqueAlpha) row.push_back(255);
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  SaveFuzzSeed(bytes);
  return bytes;
}

// A CMYK TIFF (8-bit ink amounts, 0 = no ink) whose pixel (x, y) holds
// `inks(x, y)` as 0xCCMMYYKK, with `profile` as its ICC profile when not empty.
template <typename Inks>
std::vector<std::uint8_t> EncodeCmykTiff(std::int32_t width, std::int32_t height, Inks inks,
                                         const std::vector<std::uint8_t>& profile = {}) {
  CTempFolder folder;
  const std::string path = (folder / "cmyk.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(width));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<std::uint8_t>(inks(x, y) >> (24 - 8 * c));
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  SaveFuzzSeed(bytes);
  return bytes;
}

// `picture` as a lossless JPEG XL codestream with the orientation given
// (the stored pixels are `picture` as it is); with `alpha` (one byte a pixel,
// rows top first) and with `profile` as its ICC profile (sRGB otherwise)
// when not empty.
inline std::vector<std::uint8_t> EncodeJxl(const RgbPicture& picture, int orientation,
                                           const std::vector<std::uint8_t>& alpha = {},
                                           const std::vector<std::uint8_t>& profile = {}) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(picture.width);
  info.ysize = static_cast<std::uint32_t>(picture.height);
  info.bits_per_sample = 8;
  info.uses_original_profile = JXL_TRUE;
  info.orientation = static_cast<JxlOrientation>(orientation);
  info.num_extra_channels = alpha.empty() ? 0 : 1;
  info.alpha_bits = alpha.empty() ? 0 : 8;
  const int channels = alpha.empty() ? 3 : 4;
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < picture.rgb.size() / 3; ++i) {
    samples.insert(samples.end(), picture.rgb.begin() + 3 * i, picture.rgb.begin() + 3 * i + 3);
    if (!alpha.empty()) samples.push_back(alpha[i]);
  }
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  const JxlPixelFormat format{static_cast<std::uint32_t>(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
            (profile.empty() ? JxlEncoderSetColorEncoding(encoder, &srgb)
                             : JxlEncoderSetICCProfile(encoder, profile.data(), profile.size())) == JXL_ENC_SUCCESS &&
            JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS;
  if (ok && !alpha.empty()) {
    JxlExtraChannelInfo extra;
    JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &extra);
    extra.bits_per_sample = 8;
    ok = JxlEncoderSetExtraChannelInfo(encoder, 0, &extra) == JXL_ENC_SUCCESS;
  }
  ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
  const std::vector<std::uint8_t> bytes = FinishJxl(encoder, ok);
  SaveFuzzSeed(bytes);
  return bytes;
}

// `picture` as HEIC (HEVC at quality 90; AVIF with AV1) whose file turns and
// mirrors it by `orientation` (1 to 8, as in EXIF: libheif writes the
// matching irot and imir). With `bits` above 8 the samples are `picture`'s
// scaled to that depth; `parameters` are set on the encoder last.
// What a HEIF says of its colours: an ICC profile ("prof"), or H.273 code
// points ("nclx"), or nothing when both are left empty.
struct HeifColor {
  std::vector<std::uint8_t> profile;
  int primaries = 0;  // with a transfer: written as nclx
  int transfer = 0;
};

// An encoder's own parameter, as heif-enc's `-p name=value` sets it
// ("x265:wpp", "0").
struct HeifParameter {
  const char* name;
  const char* value;
};

inline std::vector<std::uint8_t> EncodeHeif(const RgbPicture& picture, int orientation, int bits = 8,
                                            heif_compression_format codec = heif_compression_HEVC,
                                            const HeifColor& color = {},
                                            const std::vector<HeifParameter>& parameters = {}) {
  const auto check = [](heif_error error) {
    if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
  };
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  check(heif_context_get_encoder_for_format(context, codec, &encoder));
  check(heif_encoder_set_lossy_quality(encoder, 90));
  for (const HeifParameter& parameter : parameters)
    check(heif_encoder_set_parameter(encoder, parameter.name, parameter.value));
  heif_image* image = nullptr;
  const bool deep = bits > 8;
  check(heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image));
  check(heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, bits));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const std::uint32_t max = (1u << bits) - 1;
  for (std::int32_t y = 0; y < picture.height; ++y)
    for (std::size_t i = 0; i < 3 * std::size_t(picture.width); ++i) {
      const std::uint8_t value = picture.rgb[3 * std::size_t(picture.width) * y + i];
      std::uint8_t* row = plane + std::size_t(stride) * y;
      if (!deep) {
        row[i] = value;
        continue;
      }
      const std::uint32_t scaled = (value * max + 127) / 255;
      row[2 * i] = static_cast<std::uint8_t>(scaled);
      row[2 * i + 1] = static_cast<std::uint8_t>(scaled >> 8);
    }
  if (!color.profile.empty())
    check(heif_image_set_raw_color_profile(image, "prof", color.profile.data(), color.profile.size()));
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(orientation);
  heif_color_profile_nclx* nclx = nullptr;
  if (color.primaries) {
    nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(color.primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<std::uint16_t>(color.transfer));
    check(heif_image_set_nclx_color_profile(image, nclx));
    // By default libheif leaves the nclx box out, for another reader's sake.
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  check(heif_context_encode_image(context, image, encoder, options, nullptr));
  heif_encoding_options_free(options);
  heif_nclx_color_profile_free(nclx);
  heif_image_release(image);
  heif_encoder_release(encoder);
  std::vector<std::uint8_t> bytes;
  heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                       auto& out = *static_cast<std::vector<std::uint8_t>*>(user);
                       out.insert(out.end(), static_cast<const std::uint8_t*>(data),
                                  static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  check(heif_context_write(context, &writer, &bytes));
  heif_context_free(context);
  SaveFuzzSeed(bytes);
  return bytes;
}

// `picture` as stored in a file of `orientation` (1 to 8) shows upright:
// the stored pixels that the upright `picture` becomes once a file with
// that orientation is turned the way its tag says.
inline RgbPicture Oriented(const RgbPicture& stored, int orientation) {
  const bool swap = orientation >= 5;
  RgbPicture upright{swap ? stored.height : stored.width, swap ? stored.width : stored.height, {}};
  upright.rgb.resize(stored.rgb.size());
  const std::int32_t w = stored.width, h = stored.height;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::int32_t u = x, v = y;  // where stored (x, y) shows
      switch (orientation) {
        case 2: u = w - 1 - x; break;
        case 3: u = w - 1 - x; v = h - 1 - y; break;
        case 4: v = h - 1 - y; break;
        case 5: u = y; v = x; break;
        case 6: u = h - 1 - y; v = x; break;
        case 7: u = h - 1 - y; v = w - 1 - x; break;
        case 8: u = y; v = w - 1 - x; break;
        default: break;
      }
      for (int c = 0; c < 3; ++c)
        upright.rgb[3 * (std::size_t(v) * upright.width + u) + c] = stored.rgb[3 * (std::size_t(y) * w + x) + c];
    }
  return upright;
}

}  // namespace tavrel::test
