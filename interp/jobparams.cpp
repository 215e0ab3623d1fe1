// System parameters over a job: what a job that does not last sets of them is put back when it ends.
#include "interp/jobparams.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/memory/params.h"

namespace {

constexpr const char* kSystemSet = "system";

struct KeptParam {
  const char* name;  // the descriptor's, registered for the whole run
  int32_t type;
  ParamValue value;
  std::string text;
};

std::vector<KeptParam> g_kept;
bool g_keeping = false;

bool ReadParam(const char* name, int32_t type, KeptParam* out) {
  ParamValue v{};
  HandlerFrame f;
  if (!RunProtected(f, [&] { GetParam(kSystemSet, name, &v); })) return false;
  out->name = name;
  out->type = type;
  out->value = v;
  out->text.clear();
  if ((type == kParamString || type == kParamName) && v.text) out->text = v.text;
  return true;
}

bool SameValue(const KeptParam& a, const KeptParam& b) {
  switch (a.type) {
    case kParamInteger: return a.value.integer == b.value.integer;
    case kParamBoolean: return (a.value.boolean != 0) == (b.value.boolean != 0);
    case kParamReal: return std::memcmp(&a.value.real, &b.value.real, sizeof(float)) == 0;
    case kParamString:
    case kParamName: return a.text == b.text;
    default: return true;
  }
}

int32_t KeepOne(const ParamDescriptor* d, void*) {
  // A name registered by two tables is read (and written) through its first.
  for (const KeptParam& k : g_kept)
    if (std::strcmp(k.name, d->name) == 0) return 0;
  int32_t type = ParamType(kSystemSet, d->name);
  KeptParam k;
  if (type != 0 && ReadParam(d->name, type, &k)) g_kept.push_back(std::move(k));
  return 0;
}

}  // namespace

void KeepSystemParamsForJob() {
  g_kept.clear();
  g_keeping = true;
  ForEachParam(kSystemSet, KeepOne, nullptr);
}

void RestoreSystemParamsAfterJob() {
  if (!g_keeping) return;
  g_keeping = false;
  for (const KeptParam& k : g_kept) {
    if (ParamType(kSystemSet, k.name) != k.type) continue;
    KeptParam now;
    if (!ReadParam(k.name, k.type, &now) || SameValue(k, now)) continue;
    // A parameter that only reports (the page count, a cache's use)
    // ignores the write.
    ParamPair pair{k.name, k.value};
    if (k.type == kParamString || k.type == kParamName) pair.value.text = k.text.c_str();
    HandlerFrame f;
    RunProtected(f, [&] { SetParam(kSystemSet, &pair, 1, 0); });
  }
  g_kept.clear();
}
