// CIE-based colour: reading the colour-space and colour-rendering dictionaries, and converting colours and samples into the two built-in targets (calibrated RGB with gamma 1.8, and CIE L*a*b*).
#include "interp/graphics/cie.h"

#include <cmath>
#include <cstring>

#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/gnames.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

// The conversion of one space into one rendering block.
struct CIEConversion {
  uint32_t id;
  int32_t value;       // the target asked for
  bool pqr;            // the white or black points differ
  bool sourceABC;      // source MatrixABC is not the identity
  bool composite1;     // composite 1 is not the identity
  bool composite2;
  bool targetABC;
  bool decodeSampled;  // DecodeDEF(G) tables made
  float first[9];      // source MatrixLMN x (MatrixPQR or target MatrixLMN)
  float second[9];     // inverse(MatrixPQR) x target MatrixLMN
  float pqrArgs[24];   // source white, source black, target white, target black: X Y Z P Q R each
  float renderScale[3];
  float tableScale[4];
  uint8_t decodeTables[4][256];
};

namespace {

constexpr float kByteStep = 0.003921569f;  // 1/255 as the tables use it
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

uint32_t g_conversionCounter = 0;
bool g_targetsMade[2] = {false, false};
ColorRenderingBlock g_targets[2];
PSObject g_pqrArray{};  // 24 reals in global VM, lent to TransformPQR procedures
bool g_pqrArrayBusy = false;

// --- reading dictionaries ---------------------------------------------------------------------------

float ElementNumber(const PSObject& array, uint32_t i) {
  PSObject e;
  ArrayGetElement(array, i, &e);
  if (!IsNumber(e)) RaiseTypeCheck();
  return NumberValue(e);
}

// An optional array of exactly n numbers; false when absent.
bool ReadNumbers(const PSObject& dict, GName key, uint32_t n, float* out) {
  PSObject a;
  if (!LookupDictEntry(dict, GraphicsName(key), &a)) return false;
  if (!IsArrayLike(a)) RaiseTypeCheck();
  if (ObjLength(a) != n) RaiseRangeCheck();
  for (uint32_t i = 0; i < n; ++i) out[i] = ElementNumber(a, i);
  return true;
}

void ReadRanges(const PSObject& dict, GName key, uint32_t n, float* out) {
  if (ReadNumbers(dict, key, n, out)) return;
  for (uint32_t i = 0; i < n; ++i) out[i] = (i & 1) ? 1.0f : 0.0f;
}

void ReadMatrix(const PSObject& dict, GName key, uint32_t n, float* out) {
  if (ReadNumbers(dict, key, n, out)) return;
  if (n == 3) {
    out[0] = out[1] = out[2] = 1.0f;
  } else {
    std::memcpy(out, kIdentity, sizeof kIdentity);
  }
}

void CheckCIEProcedure(const PSObject& p) {
  if (!IsArrayLike(p) || !IsExecutable(p)) RaiseTypeCheck();
}

// An optional array of exactly n procedures; absent ones stay null.
bool ReadProcedures(const PSObject& dict, GName key, uint32_t n, PSObject* out) {
  for (uint32_t i = 0; i < n; ++i) out[i] = MakeNull();
  PSObject a;
  if (!LookupDictEntry(dict, GraphicsName(key), &a)) return false;
  if (!IsArrayLike(a)) RaiseTypeCheck();
  if (ObjLength(a) != n) RaiseRangeCheck();
  for (uint32_t i = 0; i < n; ++i) {
    ArrayGetElement(a, i, &out[i]);
    CheckCIEProcedure(out[i]);
    if (ObjLength(out[i]) == 0) out[i] = MakeNull();  // an empty procedure never runs
  }
  return true;
}

void ReadWhiteAndBlack(const PSObject& dict, float white[3], float black[3]) {
  PSObject a;
  RequireDictEntry(dict, GraphicsName(GName::WhitePoint), &a);
  if (!ReadNumbers(dict, GName::WhitePoint, 3, white)) RaiseUndefined();
  if (!(white[0] > 0.0f) || white[1] != 1.0f || !(white[2] > 0.0f)) RaiseRangeCheck();
  if (ReadNumbers(dict, GName::BlackPoint, 3, black)) {
    for (int32_t i = 0; i < 3; ++i)
      if (!(black[i] >= 0.0f)) RaiseRangeCheck();
  } else {
    black[0] = black[1] = black[2] = 0.0f;
  }
}

int32_t ElementDimension(const PSObject& table, uint32_t i) {
  PSObject e;
  ArrayGetElement(table, i, &e);
  if (!IsType(e, PSObjectType::Integer)) RaiseTypeCheck();
  if (ObjInt(e) < 2) RaiseRangeCheck();
  return ObjInt(e);
}

// Every element of the array a string of exactly length bytes; their
// references go to out.
void ReadStrings(const PSObject& array, uint32_t count, uint64_t length, Ref* out) {
  if (!IsArrayLike(array)) RaiseTypeCheck();
  if (ObjLength(array) != count) RaiseRangeCheck();
  for (uint32_t i = 0; i < count; ++i) {
    PSObject s;
    ArrayGetElement(array, i, &s);
    if (!IsType(s, PSObjectType::String)) RaiseTypeCheck();
    if (static_cast<uint64_t>(ObjLength(s)) != length) RaiseRangeCheck();
    out[i] = s.value;
  }
}

Ref* AllocRefs(uint64_t count) {
  if (count == 0 || count > 0x3FFFFFFF) RaiseRangeCheck();
  auto* refs = static_cast<Ref*>(DefaultAllocZeroed(static_cast<uint32_t>(count * sizeof(Ref))));
  if (!refs) RaiseLimitCheck();
  return refs;
}

void ReadDEFTable(const PSObject& dict, CIEParams* p) {
  PSObject t;
  RequireDictEntry(dict, GraphicsName(GName::Table), &t);
  if (!IsArrayLike(t)) RaiseTypeCheck();
  if (ObjLength(t) != 4) RaiseRangeCheck();
  p->nh = ElementDimension(t, 0);
  p->ni = ElementDimension(t, 1);
  p->nj = ElementDimension(t, 2);
  PSObject strings;
  ArrayGetElement(t, 3, &strings);
  if (!IsArrayLike(strings)) RaiseTypeCheck();
  if (ObjLength(strings) != static_cast<uint32_t>(p->nh)) RaiseRangeCheck();
  Ref* refs = AllocRefs(static_cast<uint64_t>(p->nh));
  RunGuarded([&] { ReadStrings(strings, p->nh, uint64_t(p->ni) * uint64_t(p->nj) * 3, refs); },
             [&] { DefaultFree(refs); });
  p->defTable = refs;
}

void ReadDEFGTable(const PSObject& dict, CIEParams* p) {
  PSObject t;
  RequireDictEntry(dict, GraphicsName(GName::Table), &t);
  if (!IsArrayLike(t)) RaiseTypeCheck();
  if (ObjLength(t) != 5) RaiseRangeCheck();
  p->nh = ElementDimension(t, 0);
  p->ni = ElementDimension(t, 1);
  p->nj = ElementDimension(t, 2);
  p->nk = ElementDimension(t, 3);
  PSObject rows;
  ArrayGetElement(t, 4, &rows);
  if (!IsArrayLike(rows)) RaiseTypeCheck();
  if (ObjLength(rows) != static_cast<uint32_t>(p->nh)) RaiseRangeCheck();
  const uint64_t nh = uint64_t(p->nh), ni = uint64_t(p->ni);
  if (ni > 65535) RaiseRangeCheck();  // no array holds that many strings
  Ref* refs = AllocRefs(nh * (ni + 1));
  RunGuarded(
      [&] {
        for (uint32_t h = 0; h < nh; ++h) {
          PSObject row;
          ArrayGetElement(rows, h, &row);
          Ref* strings = refs + nh + h * ni;
          ReadStrings(row, static_cast<uint32_t>(ni), uint64_t(p->nj) * uint64_t(p->nk) * 3, strings);
          refs[h] = PtrToRef(strings);
        }
      },
      [&] { DefaultFree(refs); });
  p->defgTable = refs;
}

// --- arithmetic ---------------------------------------------------------------------------------------

inline float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

void ApplyMatrix(const float m[9], float v[3]) {
  const float a = v[0], b = v[1], c = v[2];
  v[0] = a * m[0] + b * m[3] + c * m[6];
  v[1] = a * m[1] + b * m[4] + c * m[7];
  v[2] = a * m[2] + b * m[5] + c * m[8];
}

bool IsIdentity(const float m[9]) {
  for (int32_t i = 0; i < 9; ++i)
    if (std::fabs(m[i] - kIdentity[i]) > 0.001f) return false;
  return true;
}

bool Present(const PSObject* procs, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!IsType(procs[i], PSObjectType::Null)) return true;
  return false;
}

bool SlotsPresent(const CIEProcSlot* slots, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (slots[i].routine != CIERoutine::Identity) return true;
  return false;
}

// Runs a procedure with the TransformPQR arguments and the component pushed.
float RunPQRProcedure(const PSObject& proc, const float args[24], float v) {
  if (g_pqrArrayBusy || IsType(g_pqrArray, PSObjectType::Null)) {
    AllocationModeScope global(true);
    NewArray(24, &g_pqrArray);
  }
  PSObject array = g_pqrArray;
  g_pqrArrayBusy = true;
  float result = v;
  RunGuarded(
      [&] {
        for (uint32_t i = 0; i < 24; ++i) {
          PSObject r = MakeReal(args[i]);
          ArrayPutNoAccessCheck(array, i, &r);
        }
        for (uint32_t i = 0; i < 4; ++i) {
          PSObject sub;
          GetSubarray(array.tag, array.value, 6 * i, 6, &sub);
          PushOperand(sub);
        }
        PushOperand(MakeReal(v));
        if (ExecuteObject(proc) != 0) {
          int32_t code = PendingInterrupt();
          SetPendingInterrupt(0);
          RaiseError(code);
        }
        result = PopNumber();
      },
      [&] { g_pqrArrayBusy = false; });
  g_pqrArrayBusy = false;
  return result;
}

float RunSlot(const CIEProcSlot& slot, float v, int32_t component, const CIEConversion* conversion) {
  switch (slot.routine) {
    case CIERoutine::Identity: return v;
    case CIERoutine::Procedure: RunCIEProcedure(&v, slot.procedure); return v;
    case CIERoutine::Gamma: {
      const float magnitude = static_cast<float>(std::pow(std::fabs(static_cast<double>(v)), 0.5555555555555556));
      return v < 0.0f ? -magnitude : magnitude;
    }
    case CIERoutine::Minus16: return v - 16.0f;
    case CIERoutine::LabF:
      return v >= 0.008856451679035631f ? static_cast<float>(std::cbrt(static_cast<double>(v)))
                                        : 7.787037f * v + 0.13793103f;
    case CIERoutine::ScalePQR: {
      const int32_t c = component - 100;
      return v * conversion->pqrArgs[12 + 3 + c] / conversion->pqrArgs[3 + c];
    }
  }
  return v;
}

// --- the built-in targets -----------------------------------------------------------------------------

void MakeTarget(int32_t target) {
  ColorRenderingBlock& b = g_targets[target];
  b = ColorRenderingBlock{};
  b.type = 1;
  const float white[3] = {0.9505f, 1.0f, 1.089f};
  std::memcpy(b.whitePoint, white, sizeof white);
  for (int32_t i = 0; i < 3; ++i) {
    b.rangePQR[2 * i] = -0.125f;
    b.rangePQR[2 * i + 1] = 1.375f;
    b.transformPQR[i].routine = CIERoutine::ScalePQR;
  }
  const float pqr[9] = {0.40024f, -0.2263f, 0.0f, 0.7076f, 1.16532f, 0.0f, -0.08081f, 0.0457f, 0.91822f};
  std::memcpy(b.matrixPQR, pqr, sizeof pqr);
  if (target == 0) {
    const float abc[6] = {0, 1, 0, 1, 0, 1};
    const float lmn[6] = {0, 0.9505f, 0, 1, 0, 1.089f};
    const float m[9] = {2.952f, -1.085f, 0.08547f, -1.29f, 1.991f, -0.2694f, -0.4739f, 0.0372f, 1.091f};
    std::memcpy(b.rangeABC, abc, sizeof abc);
    std::memcpy(b.rangeLMN, lmn, sizeof lmn);
    std::memcpy(b.matrixABC, m, sizeof m);
    std::memcpy(b.matrixLMN, kIdentity, sizeof kIdentity);
    for (auto& s : b.encodeABC) s.routine = CIERoutine::Gamma;
  } else {
    const float abc[6] = {0, 100, -500, 500, -200, 200};
    const float lmn[6] = {0.13793103f, 1, 0.13793103f, 1, 0.13793103f, 1};
    const float m[9] = {0, 500, 0, 116, -500, 200, 0, 0, -200};
    const float l[9] = {1.0520779f, 0, 0, 0, 1, 0, 0, 0, 0.91827363f};
    std::memcpy(b.rangeABC, abc, sizeof abc);
    std::memcpy(b.rangeLMN, lmn, sizeof lmn);
    std::memcpy(b.matrixABC, m, sizeof m);
    std::memcpy(b.matrixLMN, l, sizeof l);
    b.encodeABC[0].routine = CIERoutine::Minus16;
    for (auto& s : b.encodeLMN) s.routine = CIERoutine::LabF;
  }
  g_targetsMade[target] = true;
}

ColorRenderingBlock* Target(int32_t target) {
  if (!g_targetsMade[target]) MakeTarget(target);
  return &g_targets[target];
}

// --- conversion records -------------------------------------------------------------------------------

const float* DecodeRanges(int32_t kind, const CIEParams* s, int32_t* n, const float** hijk) {
  *n = kind == kSpaceCIEBasedDEF ? 3 : 4;
  *hijk = s->rangeHIJK;
  return s->rangeDEFG;
}

void SampleDecodeTables(int32_t kind, const CIEParams* s, CIEConversion* c) {
  int32_t n;
  const float* hijk;
  const float* defg = DecodeRanges(kind, s, &n, &hijk);
  for (int32_t k = 0; k < n; ++k) {
    const float low = defg[2 * k], high = defg[2 * k + 1];
    const float hlow = hijk[2 * k], hhigh = hijk[2 * k + 1];
    for (int32_t i = 0; i < 256; ++i) {
      float y = low + static_cast<float>(i) * (high - low) * kByteStep;
      RunCIEProcedure(&y, s->decodeDEFG[k]);
      uint8_t b;
      if (y <= hlow) {
        b = 0;
      } else if (y >= hhigh) {
        b = 255;
      } else {
        b = static_cast<uint8_t>((y - hlow) / (hhigh - hlow) * 255.0f + 0.5f);
      }
      c->decodeTables[k][i] = b;
    }
  }
  c->decodeSampled = true;
}

CIEConversion* BuildCIEConversion(int32_t kind, const CIEParams* s, uint32_t** cell, ColorRenderingBlock* r,
                                  int32_t value, bool force) {
  CIEConversion* c = r->conversion;
  if (c && *cell && c->id == **cell && c->value == value && !force) return c;
  if (!*cell) {
    *cell = static_cast<uint32_t*>(DefaultAllocZeroed(sizeof(uint32_t)));
    if (!*cell) RaiseLimitCheck();
  }
  if (!c) {
    c = static_cast<CIEConversion*>(DefaultAllocZeroed(sizeof(CIEConversion)));
    if (!c) RaiseLimitCheck();
    r->conversion = c;
  }
  *c = CIEConversion{};
  c->value = value;
  c->targetABC = !IsIdentity(r->matrixABC);
  if (r->renderTable) {
    c->renderScale[0] = (r->na - 1) / (r->rangeABC[1] - r->rangeABC[0]);
    c->renderScale[1] = (r->nb - 1) / (r->rangeABC[3] - r->rangeABC[2]);
    c->renderScale[2] = (r->nc - 1) / (r->rangeABC[5] - r->rangeABC[4]);
  }
  c->sourceABC = !IsIdentity(s->matrixABC);
  if (kind == kSpaceCIEBasedDEF || kind == kSpaceCIEBasedDEFG) {
    const int32_t dims[4] = {s->nh, s->ni, s->nj, s->nk};
    const int32_t n = kind == kSpaceCIEBasedDEF ? 3 : 4;
    for (int32_t k = 0; k < n; ++k)
      c->tableScale[k] = (dims[k] - 1) / (s->rangeHIJK[2 * k + 1] - s->rangeHIJK[2 * k]);
    if (Present(s->decodeDEFG, n)) SampleDecodeTables(kind, s, c);
  }
  uint32_t id = ++g_conversionCounter;
  if (id == 0) id = ++g_conversionCounter;
  c->id = id;
  **cell = id;
  const bool same = std::memcmp(s->whitePoint, r->whitePoint, sizeof s->whitePoint) == 0 &&
                    std::memcmp(s->blackPoint, r->blackPoint, sizeof s->blackPoint) == 0;
  c->pqr = !same && SlotsPresent(r->transformPQR, 3);
  if (!c->pqr) {
    MultiplyMatrix3(s->matrixLMN, r->matrixLMN, c->first);
  } else {
    MultiplyMatrix3(s->matrixLMN, r->matrixPQR, c->first);
    float inverse[9];
    if (!InvertMatrix3(r->matrixPQR, inverse)) RaiseLimitCheck();
    MultiplyMatrix3(inverse, r->matrixLMN, c->second);
    c->composite2 = !IsIdentity(c->second);
    const float* points[4] = {s->whitePoint, s->blackPoint, r->whitePoint, r->blackPoint};
    for (int32_t i = 0; i < 4; ++i) {
      float v[3] = {points[i][0], points[i][1], points[i][2]};
      std::memcpy(&c->pqrArgs[6 * i], v, sizeof v);
      ApplyMatrix(r->matrixPQR, v);
      std::memcpy(&c->pqrArgs[6 * i + 3], v, sizeof v);
    }
  }
  c->composite1 = !IsIdentity(c->first);
  return c;
}

// --- table lookup ---------------------------------------------------------------------------------------

// The index and fraction of an input on a table axis of n entries.
void Axis(float v, float low, float scale, int32_t n, int32_t* index, float* fraction) {
  float x = (v - low) * scale;
  if (!(x >= 0.0f)) x = 0.0f;
  int32_t i = x >= static_cast<float>(n) ? n : static_cast<int32_t>(x);
  if (i < n - 1) {
    *index = i;
    *fraction = x - static_cast<float>(i);
  } else {
    *index = n - 2;
    *fraction = 1.0f;
  }
}

// Interpolates three (or m) byte components among the corners of a cell of a
// 3- or 4-dimensional table; entry(corner bits) answers the corner's bytes.
template <class Entry>
void Interpolate(int32_t dims, const float* f, int32_t m, Entry entry, float* out) {
  bool diagonal = true;
  for (int32_t d = 1; d < dims; ++d)
    if (std::fabs(f[d] - f[0]) > kByteStep) diagonal = false;
  for (int32_t k = 0; k < m; ++k) out[k] = 0.0f;
  if (diagonal) {
    const uint8_t* a = entry(0);
    const uint8_t* b = entry((1 << dims) - 1);
    for (int32_t k = 0; k < m; ++k) out[k] = (a[k] + (b[k] - a[k]) * f[0]) * kByteStep;
    return;
  }
  for (int32_t corner = 0; corner < (1 << dims); ++corner) {
    float w = 1.0f;
    for (int32_t d = 0; d < dims; ++d) w *= (corner >> (dims - 1 - d)) & 1 ? f[d] : 1.0f - f[d];
    if (w == 0.0f) continue;
    const uint8_t* e = entry(corner);
    for (int32_t k = 0; k < m; ++k) out[k] += w * e[k];
  }
  for (int32_t k = 0; k < m; ++k) out[k] *= kByteStep;
}

void LookupDEF(const CIEParams* s, const CIEConversion* c, const float v[3], float out[3]) {
  int32_t idx[3];
  float f[3];
  const int32_t n[3] = {s->nh, s->ni, s->nj};
  for (int32_t d = 0; d < 3; ++d) Axis(v[d], s->rangeHIJK[2 * d], c->tableScale[d], n[d], &idx[d], &f[d]);
  auto entry = [&](int32_t corner) {
    const int32_t i = idx[0] + ((corner >> 2) & 1), j = idx[1] + ((corner >> 1) & 1), k = idx[2] + (corner & 1);
    return RefTo<const uint8_t>(s->defTable[i]) + 3 * (j * s->nj + k);
  };
  Interpolate(3, f, 3, entry, out);
}

void LookupDEFG(const CIEParams* s, const CIEConversion* c, const float v[4], float out[3]) {
  int32_t idx[4];
  float f[4];
  const int32_t n[4] = {s->nh, s->ni, s->nj, s->nk};
  for (int32_t d = 0; d < 4; ++d) Axis(v[d], s->rangeHIJK[2 * d], c->tableScale[d], n[d], &idx[d], &f[d]);
  auto entry = [&](int32_t corner) {
    const int32_t h = idx[0] + ((corner >> 3) & 1), i = idx[1] + ((corner >> 2) & 1);
    const int32_t j = idx[2] + ((corner >> 1) & 1), k = idx[3] + (corner & 1);
    const Ref* strings = s->defgTable + s->nh;
    return RefTo<const uint8_t>(strings[h * s->ni + i]) + 3 * (j * s->nk + k);
  };
  Interpolate(4, f, 3, entry, out);
}

void LookupRender(const ColorRenderingBlock* r, const CIEConversion* c, const float v[3], float out[4]) {
  int32_t idx[3];
  float f[3];
  const int32_t n[3] = {r->na, r->nb, r->nc};
  for (int32_t d = 0; d < 3; ++d) Axis(v[d], r->rangeABC[2 * d], c->renderScale[d], n[d], &idx[d], &f[d]);
  auto entry = [&](int32_t corner) {
    const int32_t i = idx[0] + ((corner >> 2) & 1), j = idx[1] + ((corner >> 1) & 1), k = idx[2] + (corner & 1);
    return RefTo<const uint8_t>(r->renderTable[i]) + r->m * (j * r->nc + k);
  };
  Interpolate(3, f, r->m, entry, out);
}

// --- the pipelines ------------------------------------------------------------------------------------------

// v: the ABC components in, the target's components out (3, or 4 from a
// render table of m = 4).
void ConvertABC(const CIEParams* s, const ColorRenderingBlock* r, const CIEConversion* c, float v[4]) {
  for (int32_t i = 0; i < 3; ++i) {
    v[i] = Clamp(v[i], s->rangeABC[2 * i], s->rangeABC[2 * i + 1]);
    RunCIEProcedure(&v[i], s->decodeABC[i]);
  }
  if (c->sourceABC) ApplyMatrix(s->matrixABC, v);
  for (int32_t i = 0; i < 3; ++i) {
    v[i] = Clamp(v[i], s->rangeLMN[2 * i], s->rangeLMN[2 * i + 1]);
    RunCIEProcedure(&v[i], s->decodeLMN[i]);
  }
  if (c->composite1) ApplyMatrix(c->first, v);
  if (c->pqr) {
    for (int32_t i = 0; i < 3; ++i) {
      v[i] = Clamp(v[i], r->rangePQR[2 * i], r->rangePQR[2 * i + 1]);
      const CIEProcSlot& slot = r->transformPQR[i];
      if (slot.routine == CIERoutine::Procedure) {
        v[i] = RunPQRProcedure(slot.procedure, c->pqrArgs, v[i]);
      } else {
        v[i] = RunSlot(slot, v[i], 100 + i, c);
      }
    }
    if (c->composite2) ApplyMatrix(c->second, v);
  }
  for (int32_t i = 0; i < 3; ++i) {
    v[i] = RunSlot(r->encodeLMN[i], v[i], i, c);
    v[i] = Clamp(v[i], r->rangeLMN[2 * i], r->rangeLMN[2 * i + 1]);
  }
  if (c->targetABC) ApplyMatrix(r->matrixABC, v);
  for (int32_t i = 0; i < 3; ++i) {
    v[i] = RunSlot(r->encodeABC[i], v[i], i, c);
    v[i] = Clamp(v[i], r->rangeABC[2 * i], r->rangeABC[2 * i + 1]);
  }
  if (r->renderTable) {
    float t[4];
    LookupRender(r, c, v, t);
    for (int32_t i = 0; i < r->m; ++i) {
      v[i] = t[i];
      if (r->renderProcs[i].routine != CIERoutine::Identity)
        v[i] = Clamp(RunSlot(r->renderProcs[i], v[i], i, c), 0.0f, 1.0f);
    }
  }
}

// A DecodeDEF(G) table read between its entries.
float DecodeSampled(const uint8_t table[256], float v, float low, float high, float hlow, float hhigh) {
  if (high == low) return hlow;
  float x = (v - low) / (high - low) * 255.0f;
  x = Clamp(x, 0.0f, 255.0f);
  int32_t i = static_cast<int32_t>(x);
  if (i > 254) i = 254;
  const float f = x - static_cast<float>(i);
  const float b = table[i] + (table[i + 1] - table[i]) * f;
  return hlow + b * kByteStep * (hhigh - hlow);
}

void ConvertDEF(int32_t kind, const CIEParams* s, const ColorRenderingBlock* r, const CIEConversion* c,
                const float* in, float out[4]) {
  const int32_t n = kind == kSpaceCIEBasedDEF ? 3 : 4;
  float v[4];
  for (int32_t k = 0; k < n; ++k) {
    const float low = s->rangeDEFG[2 * k], high = s->rangeDEFG[2 * k + 1];
    const float hlow = s->rangeHIJK[2 * k], hhigh = s->rangeHIJK[2 * k + 1];
    v[k] = Clamp(in[k], low, high);
    if (c->decodeSampled && !IsType(s->decodeDEFG[k], PSObjectType::Null))
      v[k] = DecodeSampled(c->decodeTables[k], v[k], low, high, hlow, hhigh);
    v[k] = Clamp(v[k], hlow, hhigh);
  }
  float t[3];
  if (n == 3) {
    LookupDEF(s, c, v, t);
  } else {
    LookupDEFG(s, c, v, t);
  }
  for (int32_t i = 0; i < 3; ++i) {
    const float low = s->rangeABC[2 * i], high = s->rangeABC[2 * i + 1];
    out[i] = high == low ? t[i] : low + t[i] * (high - low);
  }
  ConvertABC(s, r, c, out);
}

// A CIEBasedA space completed so that B and C are 0.
void CompleteA(const CIEParams* s, CIEParams* a) {
  *a = *s;
  a->rangeABC[2] = a->rangeABC[4] = 0.0f;
  a->rangeABC[3] = a->rangeABC[5] = 1.0f;
  a->decodeABC[1] = a->decodeABC[2] = MakeNull();
  for (int32_t i = 3; i < 9; ++i) a->matrixABC[i] = 0.0f;
}

int32_t InputsOf(int32_t kind) {
  switch (kind) {
    case kSpaceCIEBasedA: return 1;
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF: return 3;
    case kSpaceCIEBasedDEFG: return 4;
    default: FatalSystemError(kFatalCIEKind);
  }
}

void ConvertOne(int32_t kind, const CIEParams* s, const ColorRenderingBlock* r, const CIEConversion* c,
                const float* in, float out[4]) {
  if (kind == kSpaceCIEBasedDEF || kind == kSpaceCIEBasedDEFG) {
    ConvertDEF(kind, s, r, c, in, out);
    return;
  }
  const int32_t n = InputsOf(kind);
  for (int32_t i = 0; i < 3; ++i) out[i] = i < n ? in[i] : 0.0f;
  out[3] = 0.0f;
  ConvertABC(s, r, c, out);
}

// The inputs' ranges: RangeA, RangeABC, RangeDEF or RangeDEFG.
const float* InputRanges(int32_t kind, const CIEParams* s) {
  return kind == kSpaceCIEBasedDEF || kind == kSpaceCIEBasedDEFG ? s->rangeDEFG : s->rangeABC;
}

void MarkPQRArray(void*, GCState* state) { GCMarkObject(state, g_pqrArray); }

}  // namespace

// --- public --------------------------------------------------------------------------------------------------

void RunCIEProcedure(float* value, const PSObject& procedure) {
  if (IsType(procedure, PSObjectType::Null)) return;
  PushOperand(MakeReal(*value));
  if (ExecuteObject(procedure) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
  *value = PopNumber();
}

void ReadCIESpaceDict(int32_t kind, const PSObject& dict, CIEParams* out) {
  CIEParams p{};
  for (auto& o : p.decodeDEFG) o = MakeNull();
  for (auto& o : p.decodeABC) o = MakeNull();
  for (auto& o : p.decodeLMN) o = MakeNull();
  ReadWhiteAndBlack(dict, p.whitePoint, p.blackPoint);
  ReadRanges(dict, GName::RangeLMN, 6, p.rangeLMN);
  ReadMatrix(dict, GName::MatrixLMN, 9, p.matrixLMN);
  ReadProcedures(dict, GName::DecodeLMN, 3, p.decodeLMN);
  if (kind == kSpaceCIEBasedA) {
    ReadRanges(dict, GName::RangeA, 2, p.rangeABC);
    ReadMatrix(dict, GName::MatrixA, 3, p.matrixABC);
    PSObject d;
    if (LookupDictEntry(dict, GraphicsName(GName::DecodeA), &d)) {
      if (!IsArrayLike(d)) RaiseTypeCheck();
      if (ObjLength(d) != 0) p.decodeABC[0] = d;
    }
  } else {
    ReadRanges(dict, GName::RangeABC, 6, p.rangeABC);
    ReadMatrix(dict, GName::MatrixABC, 9, p.matrixABC);
    ReadProcedures(dict, GName::DecodeABC, 3, p.decodeABC);
  }
  if (kind == kSpaceCIEBasedDEF) {
    ReadRanges(dict, GName::RangeDEF, 6, p.rangeDEFG);
    ReadRanges(dict, GName::RangeHIJ, 6, p.rangeHIJK);
    ReadProcedures(dict, GName::DecodeDEF, 3, p.decodeDEFG);
    ReadDEFTable(dict, &p);
  } else if (kind == kSpaceCIEBasedDEFG) {
    ReadRanges(dict, GName::RangeDEFG, 8, p.rangeDEFG);
    ReadRanges(dict, GName::RangeHIJK, 8, p.rangeHIJK);
    ReadProcedures(dict, GName::DecodeDEFG, 4, p.decodeDEFG);
    ReadDEFGTable(dict, &p);
  }
  *out = p;
}

ColorRenderingBlock* ParseColorRendering(const PSObject& dict) {
  ColorRenderingBlock b{};
  b.type = RequireIntEntry(dict, GraphicsName(GName::ColorRenderingType), INT32_MIN, INT32_MAX);
  if (b.type != 1) RaiseRangeCheck();
  ReadWhiteAndBlack(dict, b.whitePoint, b.blackPoint);
  ReadRanges(dict, GName::RangeABC, 6, b.rangeABC);
  ReadRanges(dict, GName::RangeLMN, 6, b.rangeLMN);
  ReadRanges(dict, GName::RangePQR, 6, b.rangePQR);
  ReadMatrix(dict, GName::MatrixABC, 9, b.matrixABC);
  ReadMatrix(dict, GName::MatrixLMN, 9, b.matrixLMN);
  ReadMatrix(dict, GName::MatrixPQR, 9, b.matrixPQR);
  PSObject procs[3];
  auto toSlots = [&](CIEProcSlot* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      slots[i].procedure = procs[i];
      slots[i].routine = IsType(procs[i], PSObjectType::Null) ? CIERoutine::Identity : CIERoutine::Procedure;
    }
  };
  ReadProcedures(dict, GName::EncodeABC, 3, procs);
  toSlots(b.encodeABC, 3);
  ReadProcedures(dict, GName::EncodeLMN, 3, procs);
  toSlots(b.encodeLMN, 3);
  PSObject t;
  RequireDictEntry(dict, GraphicsName(GName::TransformPQR), &t);
  ReadProcedures(dict, GName::TransformPQR, 3, procs);
  toSlots(b.transformPQR, 3);
  for (auto& s : b.renderProcs) s = CIEProcSlot{CIERoutine::Identity, MakeNull()};
  PSObject table;
  Ref* refs = nullptr;
  if (LookupDictEntry(dict, GraphicsName(GName::RenderTable), &table)) {
    if (!IsArrayLike(table)) RaiseTypeCheck();
    const uint32_t length = ObjLength(table);
    if (length < 6) RaiseRangeCheck();
    PSObject mObj;
    ArrayGetElement(table, 4, &mObj);
    if (!IsType(mObj, PSObjectType::Integer)) RaiseTypeCheck();
    if (ObjInt(mObj) != 3 && ObjInt(mObj) != 4) RaiseRangeCheck();
    b.m = static_cast<uint8_t>(ObjInt(mObj));
    if (length != 5u + b.m) RaiseRangeCheck();
    b.na = ElementDimension(table, 0);
    b.nb = ElementDimension(table, 1);
    b.nc = ElementDimension(table, 2);
    PSObject strings;
    ArrayGetElement(table, 3, &strings);
    if (!IsArrayLike(strings)) RaiseTypeCheck();
    if (ObjLength(strings) != static_cast<uint32_t>(b.na)) RaiseRangeCheck();
    for (uint32_t i = 0; i < b.m; ++i) {
      PSObject p;
      ArrayGetElement(table, 5 + i, &p);
      CheckCIEProcedure(p);
      if (ObjLength(p) != 0) b.renderProcs[i] = CIEProcSlot{CIERoutine::Procedure, p};
    }
    refs = AllocRefs(static_cast<uint64_t>(b.na));
    RunGuarded([&] { ReadStrings(strings, b.na, uint64_t(b.nb) * uint64_t(b.nc) * b.m, refs); },
               [&] { DefaultFree(refs); });
    b.renderTable = refs;
  } else {
    for (int32_t i = 0; i < 3; ++i)
      if (!(b.rangeABC[2 * i] >= 0.0f) || !(b.rangeABC[2 * i + 1] <= 1.0f)) RaiseRangeCheck();
  }
  auto* block = static_cast<ColorRenderingBlock*>(DefaultAllocZeroed(sizeof(ColorRenderingBlock)));
  if (!block) {
    DefaultFree(refs);
    RaiseLimitCheck();
  }
  *block = b;
  return block;
}

void FreeColorRenderingBlock(ColorRenderingBlock* block) {
  if (!block) return;
  DefaultFree(block->conversion);
  DefaultFree(block->renderTable);
  DefaultFree(block);
}

void ConvertCIEColorWith(int32_t kind, const CIEParams* space, uint32_t** cell, ColorRenderingBlock* rendering,
                         const float* in, float out[3]) {
  CIEParams a;
  const CIEParams* s = space;
  if (kind == kSpaceCIEBasedA) {
    CompleteA(space, &a);
    s = &a;
  }
  const CIEConversion* c = BuildCIEConversion(kind, s, cell, rendering, -1, false);
  float v[4];
  ConvertOne(kind, s, rendering, c, in, v);
  for (int32_t i = 0; i < 3; ++i) out[i] = v[i];
}

void ConvertCIEColorsCore(int32_t kind, const CIEParams* space, uint32_t** cell, int32_t target, int32_t count,
                          const float* in, float* out) {
  const int32_t n = InputsOf(kind);
  CIEParams a;
  const CIEParams* s = space;
  if (kind == kSpaceCIEBasedA) {
    CompleteA(space, &a);
    s = &a;
  }
  ColorRenderingBlock* r = Target(target ? 1 : 0);
  const CIEConversion* c = BuildCIEConversion(kind, s, cell, r, target, false);
  float v[4];
  if (n == 1) {
    // Backwards, so that the three results may overwrite the inputs.
    for (int32_t i = count - 1; i >= 0; --i) {
      ConvertOne(kind, s, r, c, &in[i], v);
      std::memcpy(&out[3 * i], v, 3 * sizeof(float));
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    float src[4];
    std::memcpy(src, &in[n * i], n * sizeof(float));
    ConvertOne(kind, s, r, c, src, v);
    std::memcpy(&out[3 * i], v, 3 * sizeof(float));
  }
}

void ConvertCIESamplesCore(int32_t kind, const CIEParams* space, uint32_t** cell, int32_t target, int32_t count,
                           const uint8_t* in, uint8_t* out) {
  const int32_t n = InputsOf(kind);
  const float* ranges = InputRanges(kind, space);
  const ColorRenderingBlock* r = Target(target ? 1 : 0);
  // Row by row through the real conversion; a sample row is short, a colour
  // at a time keeps the in-place rule simple.
  for (int32_t i = (n == 1 ? count - 1 : 0); n == 1 ? i >= 0 : i < count; n == 1 ? --i : ++i) {
    float v[4];
    for (int32_t k = 0; k < n; ++k) {
      const float low = ranges[2 * k], high = ranges[2 * k + 1];
      v[k] = low + static_cast<float>(in[n * i + k]) * kByteStep * (high - low);
    }
    float c[3];
    ConvertCIEColorsCore(kind, space, cell, target, 1, v, c);
    for (int32_t k = 0; k < 3; ++k) {
      const float low = r->rangeABC[2 * k], high = r->rangeABC[2 * k + 1];
      const float b = (c[k] - low) / (high - low) * 256.0f;
      out[3 * i + k] = b < 0.0f ? 0 : b > 255.0f ? 255 : static_cast<uint8_t>(b);
    }
  }
}

void MultiplyMatrix3(const float a[9], const float b[9], float out[9]) {
  float r[9];
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  std::memcpy(out, r, sizeof r);
}

bool InvertMatrix3(const float m[9], float out[9]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
  const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  if (det == 0.0 || !std::isfinite(det)) return false;
  const double r[9] = {(e * k - f * h), -(b * k - c * h), (b * f - c * e), -(d * k - f * g), (a * k - c * g),
                       -(a * f - c * d), (d * h - e * g),  -(a * h - b * g), (a * e - b * d)};
  for (int32_t i = 0; i < 9; ++i) out[i] = static_cast<float>(r[i] / det);
  return true;
}

void ResetCIEConversions() {
  g_conversionCounter = 0;
  g_targetsMade[0] = g_targetsMade[1] = false;
  for (ColorRenderingBlock& t : g_targets) {
    DefaultFree(t.conversion);
    t.conversion = nullptr;
  }
}

void InitCIE(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  for (ColorRenderingBlock& t : g_targets) t.conversion = nullptr;  // the memory they lived in is gone
  ResetCIEConversions();
  g_pqrArray = MakeNull();
  g_pqrArrayBusy = false;
  RegisterGCRootProc(MarkPQRArray, nullptr);
}
