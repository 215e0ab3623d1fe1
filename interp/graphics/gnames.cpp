// The graphics package's root array: texts for the bootstrap VM and the fetched name objects.
#include "interp/graphics/gnames.h"

#include "interp/packages.h"

// Expanded from the same list as GName, so a slot's number is also the index of its text;
// DeviceGray is 0 in both.
const char* const kGraphicsRootTexts[kGraphicsRootLength] = {
#define GRAPHICS_NAME_TEXT(id, text) text,
    GRAPHICS_ROOT_NAMES(GRAPHICS_NAME_TEXT)
#undef GRAPHICS_NAME_TEXT
};

namespace {
PSObject* g_root = nullptr;
}  // namespace

void FetchGraphicsRoot() { g_root = GetPackageRoot(kGraphicsPackage, kGraphicsRootLength); }
void ForgetGraphicsRoot() { g_root = nullptr; }
bool GraphicsRootFetched() { return g_root != nullptr; }

// Works on a copy, so clearing the executable flag leaves the root entry untouched.
PSObject GraphicsName(GName n) {
  if (!g_root) return MakeNull();
  PSObject o = g_root[static_cast<uint32_t>(n)];
  SetExecutable(o, false);
  return o;
}

// The executable flag is not compared, so literal and executable names both match.
bool IsGraphicsName(const PSObject& o, GName n) {
  return g_root && ObjType(o) == PSObjectType::Name && o.value == g_root[static_cast<uint32_t>(n)].value;
}
