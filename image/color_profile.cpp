#include "image/color_profile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "image/decoders/private/color_library.h"

namespace tavrel {

namespace {

// What one Little CMS context carries: the memory it has handed out, and
// the limit it may not pass.
struct ContextBudget {
  std::size_t used = 0;
  std::size_t limit = kMaxColorWorkingBytes;
};

// Each block starts with its size and whether the budget counted it: the
// context's own structure is allocated before the context can find its
// budget, and is freed through it.
struct alignas(16) BlockHeader {
  std::size_t size;
  bool counted;
};

ContextBudget* BudgetOf(cmsContext context) { return static_cast<ContextBudget*>(Lcms2().GetContextUserData(context)); }

void* BudgetMalloc(cmsContext context, cmsUInt32Number size) {
  ContextBudget* budget = BudgetOf(context);
  if (budget && size > budget->limit - budget->used) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  header->counted = budget != nullptr;
  if (budget) budget->used += size;
  return header + 1;
}

void BudgetFree(cmsContext context, void* pointer) {
  if (!pointer) return;
  BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
  if (header->counted)
    if (ContextBudget* budget = BudgetOf(context)) budget->used -= header->size;
  std::free(header);
}

void* BudgetRealloc(cmsContext context, void* pointer, cmsUInt32Number size) {
  void* moved = BudgetMalloc(context, size);
  if (!moved || !pointer) return moved;
  const BlockHeader* old = static_cast<BlockHeader*>(pointer) - 1;
  std::memcpy(moved, pointer, std::min<std::size_t>(old->size, size));
  BudgetFree(context, pointer);
  return moved;
}

cmsPluginMemHandler kBudgetPlugin = {
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
    BudgetMalloc, BudgetFree, BudgetRealloc, nullptr, nullptr, nullptr};

// Little CMS reports what it refuses through this; the refusal itself is
// what the planning acts on, and the core never prints.
void IgnoreLcmsMessage(cmsContext, cmsUInt32Number, const char*) {}

// A profile handle closed when it goes out of scope.
struct ProfileCloser {
  void operator()(void* profile) const { Lcms2().CloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// H.273 colour primaries as CIE xy: red, green, blue, white.
struct Primaries {
  std::uint16_t code;
  double rx, ry, gx, gy, bx, by, wx, wy;
};
constexpr double kD65x = 0.3127, kD65y = 0.3290;
constexpr std::array<Primaries, 10> kPrimaries = {{
    {1, 0.640, 0.330, 0.300, 0.600, 0.150, 0.060, kD65x, kD65y},   // BT.709, sRGB
    {2, 0.640, 0.330, 0.300, 0.600, 0.150, 0.060, kD65x, kD65y},   // unspecified: as sRGB
    {4, 0.670, 0.330, 0.210, 0.710, 0.140, 0.080, 0.310, 0.316},   // BT.470 M
    {5, 0.640, 0.330, 0.290, 0.600, 0.150, 0.060, kD65x, kD65y},   // BT.470 B, G
    {6, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y},   // BT.601
    {7, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y},   // SMPTE 240M
    {8, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316},   // generic film
    {9, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y},   // BT.2020
    {11, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351},  // DCI-P3
    {12, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65x, kD65y},  // Display P3
}};
constexpr Primaries kEbu3213 = {22, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65x, kD65y};

// H.273 transfer characteristics as the ICC parametric curve of type 4:
// Y = (aX + b)^g for X >= d, Y = cX below.
struct Transfer {
  std::uint16_t code;
  double g, a, b, c, d;
};
constexpr Transfer kSrgbTransfer = {13, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
constexpr Transfer kBt709Transfer = {1, 1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
constexpr std::array<Transfer, 10> kTransfers = {{
    kBt709Transfer,
    {2, kSrgbTransfer.g, kSrgbTransfer.a, kSrgbTransfer.b, kSrgbTransfer.c, kSrgbTransfer.d},  // unspecified
    {4, 2.2, 1, 0, 0, 0},
    {5, 2.8, 1, 0, 0, 0},
    {6, kBt709Transfer.g, kBt709Transfer.a, kBt709Transfer.b, kBt709Transfer.c, kBt709Transfer.d},  // BT.601
    {7, 1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913},                                 // SMPTE 240M
    {8, 1, 1, 0, 0, 0},                                                                         // linear
    kSrgbTransfer,
    {14, kBt709Transfer.g, kBt709Transfer.a, kBt709Transfer.b, kBt709Transfer.c, kBt709Transfer.d},  // BT.2020
    {15, kBt709Transfer.g, kBt709Transfer.a, kBt709Transfer.b, kBt709Transfer.c, kBt709Transfer.d},
}};

template <typename Table>
const typename Table::value_type* FindCode(const Table& table, std::uint16_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return &entry;
  return nullptr;
}

// The RGB profile an H.273 description stands for; null with `why` set when
// it names primaries or a transfer this program does not convert (HDR
// transfers, CIE XYZ).
ProfileHandle ProfileFromNclx(cmsContext context, const NclxColor& nclx, std::string& why) {
  const Primaries* primaries = nclx.primaries == kEbu3213.code ? &kEbu3213 : FindCode(kPrimaries, nclx.primaries);
  if (!primaries) {
    why = "colour description with primaries " + std::to_string(nclx.primaries) + " is not converted";
    return nullptr;
  }
  const Transfer* transfer = FindCode(kTransfers, nclx.transfer);
  if (!transfer) {
    why = "colour description with transfer characteristics " + std::to_string(nclx.transfer) + " is not converted";
    return nullptr;
  }
  const cmsCIExyY white = {primaries->wx, primaries->wy, 1.0};
  const cmsCIExyYTRIPLE colorants = {{primaries->rx, primaries->ry, 1.0},
                                     {primaries->gx, primaries->gy, 1.0},
                                     {primaries->bx, primaries->by, 1.0}};
  const cmsFloat64Number parameters[5] = {transfer->g, transfer->a, transfer->b, transfer->c, transfer->d};
  cmsToneCurve* curve = Lcms2().BuildParametricToneCurve(context, 4, parameters);
  if (!curve) {
    why = "out of memory";
    return nullptr;
  }
  cmsToneCurve* curves[3] = {curve, curve, curve};
  ProfileHandle profile(Lcms2().CreateRGBProfileTHR(context, &white, &colorants, curves));
  Lcms2().FreeToneCurve(curve);
  if (!profile) why = "out of memory";
  return profile;
}

// sRGB itself needs no conversion, nor does a description that leaves both
// primaries and transfer unspecified.
bool IsSrgb(const NclxColor& nclx) {
  return (nclx.primaries == 1 || nclx.primaries == 2) && (nclx.transfer == 13 || nclx.transfer == 2);
}

bool Fits(cmsUInt32Number space, ColorSamples samples) {
  switch (samples) {
    case ColorSamples::kRgb:
      return space == cmsSigRgbData;
    case ColorSamples::kGrey:
      return space == cmsSigRgbData || space == cmsSigGrayData;
    case ColorSamples::kCmyk:
    case ColorSamples::kInvertedCmyk:
      return space == cmsSigCmykData;
  }
  return false;
}

const char* SamplesName(ColorSamples samples) {
  switch (samples) {
    case ColorSamples::kRgb:
      return "an RGB picture";
    case ColorSamples::kGrey:
      return "a grey picture";
    default:
      return "a CMYK picture";
  }
}

const char* SpaceName(cmsUInt32Number space) {
  switch (space) {
    case cmsSigRgbData:
      return "an RGB";
    case cmsSigGrayData:
      return "a grey";
    case cmsSigCmykData:
      return "a CMYK";
    default:
      return "a non-RGB";
  }
}

// The rendering intent the profile asks for, when it can do it; relative
// colorimetric otherwise.
cmsUInt32Number IntentOf(cmsHPROFILE profile) {
  const cmsUInt32Number wanted = Lcms2().GetHeaderRenderingIntent(profile);
  if (wanted <= INTENT_ABSOLUTE_COLORIMETRIC && Lcms2().IsIntentSupported(profile, wanted, LCMS_USED_AS_INPUT))
    return wanted;
  return INTENT_RELATIVE_COLORIMETRIC;
}

// Each channel's ramp, the grey ramp, a 9 x 9 x 9 grid: blue, green, red.
std::vector<std::uint8_t> ProbeColors() {
  std::vector<std::uint8_t> probes;
  for (int channel = 0; channel < 4; ++channel)
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 3; ++c) probes.push_back(static_cast<std::uint8_t>(channel == 3 || channel == c ? v : 0));
  constexpr int kSteps = 9;
  for (int b = 0; b < kSteps; ++b)
    for (int g = 0; g < kSteps; ++g)
      for (int r = 0; r < kSteps; ++r)
        for (int v : {b, g, r}) probes.push_back(static_cast<std::uint8_t>((v * 255 + (kSteps - 1) / 2) / (kSteps - 1)));
  return probes;
}

// Every grey level as blue, green, red.
std::vector<std::uint8_t> GreyRamp() {
  std::vector<std::uint8_t> ramp;
  for (int v = 0; v < 256; ++v) ramp.insert(ramp.end(), 3, static_cast<std::uint8_t>(v));
  return ramp;
}

bool WithinTolerance(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::abs(int{a[i]} - int{b[i]}) > kSrgbTolerance) return false;
  return true;
}

// Each ink's ramp and their sum, in steps of 17: C, M, Y, K.
std::vector<std::uint8_t> CmykProbes() {
  std::vector<std::uint8_t> probes;
  for (int ink = 0; ink < 5; ++ink)
    for (int v = 0; v < 256; v += 17)
      for (int c = 0; c < 4; ++c) probes.push_back(static_cast<std::uint8_t>(ink == 4 || ink == c ? v : 0));
  return probes;
}

// What a broken profile (colorants of zero, a curve of gamma 0) does to
// every probe colour, blue, green, red: "black", "white" or "into one
// colour" when they all come out as one; null when they do not.
const char* OneColorOf(const std::vector<std::uint8_t>& converted) {
  for (std::size_t i = 3; i < converted.size(); i += 3)
    if (!WithinTolerance(converted.data(), converted.data() + i, 3)) return nullptr;
  const auto all = [&](int level) {
    return std::all_of(converted.begin(), converted.begin() + 3,
                       [level](std::uint8_t v) { return std::abs(v - level) <= kSrgbTolerance; });
  };
  return all(0) ? "black" : all(255) ? "white" : "into one colour";
}

}  // namespace

struct CColorConversion::Transform {
  ContextBudget budget;
  cmsContext context = nullptr;
  cmsHTRANSFORM transform = nullptr;
  // A grey profile's conversion of each grey level, blue, green, red: a
  // grey picture's pixels are looked up, not transformed.
  bool greyTable = false;
  std::array<std::uint8_t, 3 * 256> grey{};

  Transform() {
    context = Lcms2().CreateContext(&kBudgetPlugin, &budget);
    if (context) Lcms2().SetLogErrorHandlerTHR(context, IgnoreLcmsMessage);
  }
  ~Transform() {
    if (transform) Lcms2().DeleteTransform(transform);
    if (context) Lcms2().DeleteContext(context);
  }

  void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const {
    Lcms2().DoTransform(transform, in, out, static_cast<cmsUInt32Number>(pixels));
  }

  // For a grey profile's transform: each level's colour into `grey`.
  void FillGreyTable() {
    std::array<std::uint8_t, 256> levels;
    for (std::size_t v = 0; v < levels.size(); ++v) levels[v] = static_cast<std::uint8_t>(v);
    Apply(levels.data(), grey.data(), levels.size());
    greyTable = true;
  }
};

CColorConversion::CColorConversion() = default;
CColorConversion::~CColorConversion() = default;
CColorConversion::CColorConversion(CColorConversion&&) noexcept = default;
CColorConversion& CColorConversion::operator=(CColorConversion&&) noexcept = default;

CColorConversion CColorConversion::Ignored(std::string why) {
  CColorConversion ignored;
  ignored.m_warning = std::move(why);
  return ignored;
}

CColorConversion CColorConversion::Plan(const PictureColor& color) {
  const bool haveIcc = !color.iccProfile.empty();
  if (!haveIcc && (!color.nclx || IsSrgb(*color.nclx))) return {};
  // Without lcms2 the colours are read as they are, the warning saying why
  // in the loader's words (without the kind the reason starts with).
  if (Status loaded = LoadLcms2(); !loaded) return Ignored(loaded.reason().substr(loaded.reason().find(": ") + 2));
  if (color.iccProfile.size() > kMaxIccProfileBytes)
    return Ignored("ICC profile larger than " + std::to_string(kMaxIccProfileBytes >> 20) + " MB");
  auto transform = std::make_unique<Transform>();
  if (!transform->context) return Ignored("out of memory");
  cmsContext context = transform->context;

  ProfileHandle source;
  if (haveIcc) {
    source.reset(Lcms2().OpenProfileFromMemTHR(context, color.iccProfile.data(),
                                          static_cast<cmsUInt32Number>(color.iccProfile.size())));
    if (!source) return Ignored("unreadable ICC profile");
  } else {
    std::string why;
    source = ProfileFromNclx(context, *color.nclx, why);
    if (!source) return Ignored(why);
  }
  // As a number: a damaged profile may name a space the enumeration lacks.
  const cmsUInt32Number space = Lcms2().GetColorSpace(source.get());
  if (!Fits(space, color.samples))
    return Ignored(std::string("ICC profile for ") + SpaceName(space) + " picture on " + SamplesName(color.samples));
  if (Lcms2().GetDeviceClass(source.get()) == cmsSigLinkClass || Lcms2().GetDeviceClass(source.get()) == cmsSigAbstractClass ||
      Lcms2().GetDeviceClass(source.get()) == cmsSigNamedColorClass)
    return Ignored("ICC profile that does not describe a picture's colours");

  const ProfileHandle srgb(Lcms2().Create_sRGBProfileTHR(context));
  if (!srgb) return Ignored("out of memory");
  const bool grey = space == cmsSigGrayData;
  cmsUInt32Number inputFormat = TYPE_BGR_8;
  if (grey) inputFormat = TYPE_GRAY_8;
  if (color.samples == ColorSamples::kCmyk) inputFormat = TYPE_CMYK_8;
  if (color.samples == ColorSamples::kInvertedCmyk) inputFormat = TYPE_CMYK_8_REV;
  transform->transform = Lcms2().CreateTransformTHR(context, source.get(), inputFormat, srgb.get(), TYPE_BGR_8,
                                               IntentOf(source.get()), cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (!transform->transform) return Ignored("ICC profile that cannot be converted to sRGB");

  if (color.samples == ColorSamples::kRgb || color.samples == ColorSamples::kGrey) {
    // Whether anything would change enough to see. A grey picture's only
    // probes are its levels, which its table converts.
    if (grey) transform->FillGreyTable();
    const std::vector<std::uint8_t> probes = grey ? GreyRamp() : ProbeColors();
    std::vector<std::uint8_t> converted(transform->grey.begin(), transform->grey.end());
    if (!grey) {
      converted.resize(probes.size());
      transform->Apply(probes.data(), converted.data(), probes.size() / 3);
    }
    if (WithinTolerance(probes.data(), converted.data(), probes.size())) return {};
    if (const char* one = OneColorOf(converted)) return Ignored(std::string("ICC profile that turns every colour ") + one);
  } else {
    const std::vector<std::uint8_t> probes = CmykProbes();
    std::vector<std::uint8_t> converted(probes.size() / 4 * 3);
    transform->Apply(probes.data(), converted.data(), probes.size() / 4);
    if (const char* one = OneColorOf(converted)) return Ignored(std::string("ICC profile that turns every colour ") + one);
  }

  CColorConversion conversion;
  conversion.m_transform = std::move(transform);
  conversion.m_samples = color.samples;
  return conversion;
}

bool CColorConversion::ConvertsDrawnPixels() const {
  return m_transform && (m_samples == ColorSamples::kRgb || m_samples == ColorSamples::kGrey);
}

void CColorConversion::ConvertImage(CPixelImage& image) const {
  if (!ConvertsDrawnPixels() || !image.IsCreated()) return;
  const std::size_t width = static_cast<std::size_t>(image.width);
  for (std::int32_t y = 0; y < image.height; ++y) ConvertPixels(image.Row(y), image.Row(y), width);
}

void CColorConversion::ConvertPixels(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count) const {
  if (!m_transform->greyTable) {
    m_transform->Apply(bgr, out, count);
    return;
  }
  // Blue = green = red: green stands for the grey level.
  for (std::size_t x = 0; x < count; ++x) std::memcpy(out + 3 * x, &m_transform->grey[3 * std::size_t{bgr[3 * x + 1]}], 3);
}

CSrgbSink::CSrgbSink(CPictureSink& next, const CColorConversion& conversion)
    : CPictureSink(next.Width(), next.Height()), m_next(next), m_conversion(conversion) {}

void CSrgbSink::PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                          const std::uint8_t* bgr) {
  if (!Clip(y, x, count, step, bgr)) return;
  const std::size_t n = static_cast<std::size_t>(count);
  m_gathered.resize(3 * n);
  if (step == 1) {
    m_conversion.ConvertPixels(bgr, m_gathered.data(), n);
    m_next.PutPixels(y, x, count, 1, m_gathered.data());
    return;
  }
  const std::size_t stride = 3 * static_cast<std::size_t>(step);
  for (std::size_t k = 0; k < n; ++k) std::memcpy(&m_gathered[3 * k], bgr + k * stride, 3);
  m_conversion.ConvertPixels(m_gathered.data(), m_gathered.data(), n);
  m_spread.resize((n - 1) * stride + 3);
  for (std::size_t k = 0; k < n; ++k) std::memcpy(&m_spread[k * stride], &m_gathered[3 * k], 3);
  m_next.PutPixels(y, x, count, step, m_spread.data());
}

void CColorConversion::ConvertCmykRow(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t width) const {
  m_transform->Apply(cmyk, bgr, width);
}

std::string ColorLibraryVersion() {
  if (Status loaded = LoadLcms2(); !loaded) return "lcms2 (" + loaded.reason() + ")";
  const int version = Lcms2().GetEncodedCMMversion();  // 2140 for 2.14
  return "lcms2 " + std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}

}  // namespace tavrel
