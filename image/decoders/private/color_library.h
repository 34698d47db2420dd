#pragma once
// lcms2, loaded when the first picture with a colour description is
// converted (see image/decoders/private/shared_library.h for why not at
// start): the functions image/color_profile.cpp calls, each typed by
// lcms2's own declaration. A function it starts to call gets one line in
// TAVREL_LCMS2_FUNCTIONS.

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "cms" prefix).
#define TAVREL_LCMS2_FUNCTIONS(X) \
  X(GetEncodedCMMversion)         \
  X(CreateContext)                \
  X(DeleteContext)                \
  X(GetContextUserData)           \
  X(SetLogErrorHandlerTHR)        \
  X(OpenProfileFromMemTHR)        \
  X(CloseProfile)                 \
  X(BuildParametricToneCurve)     \
  X(FreeToneCurve)                \
  X(CreateRGBProfileTHR)          \
  X(Create_sRGBProfileTHR)        \
  X(GetColorSpace)                \
  X(GetDeviceClass)               \
  X(GetHeaderRenderingIntent)     \
  X(IsIntentSupported)            \
  X(CreateTransformTHR)           \
  X(DeleteTransform)              \
  X(DoTransform)

struct Lcms2Functions {
#define TAVREL_LCMS2_POINTER(name) decltype(&cms##name) name = nullptr;
  TAVREL_LCMS2_FUNCTIONS(TAVREL_LCMS2_POINTER)
#undef TAVREL_LCMS2_POINTER
};

// Loaded as every such table is (image/decoders/private/shared_library.h):
// LoadLcms2Functions from the sonames given, LoadLcms2() from those the
// program was built against, once; Lcms2() after LoadLcms2() succeeded.
Status LoadLcms2Functions(const char* soname, Lcms2Functions& functions);
Status LoadLcms2();
const Lcms2Functions& Lcms2();

}  // namespace tavrel
