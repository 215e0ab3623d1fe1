// CID-keyed glyph access: the checks every CIDFont technology makes and the default vertical metrics of CID-keyed fonts.
#include "interp/fonts/cidglyphs.h"

#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/arrays.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/namecache.h"
#include "interp/names.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/type1build.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"
#include "interp/operands.h"
#include "interp/stacks.h"

// Checks CIDFont dictionaries and builds their glyphs from a charstring, a procedure or a number
// locating data elsewhere. BuildCIDFontGlyph chooses by the type of the value; a number leads
// through BuildFromLocation to an FD dictionary and a byte range, which BuildGlyphFromData gives
// to the Type 1 builder or to a procedure found in Private. CIDGlyphOperator enters the same path
// from inside a glyph procedure, with the glyph selected by name. File reads share one buffer,
// allocated on first use, lent to one build at a time and freed under memory pressure when idle.
void CheckCIDFontDict(const PSObject& dict) {
  PSObject v, part;
  if (!DictFindNoCheck(dict, FontName(FName::CIDFontName), &v)) RaiseUndefined();
  if (ObjType(v) != PSObjectType::Name) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, FontName(FName::CIDSystemInfo), &v)) RaiseUndefined();
  if (ObjType(v) != PSObjectType::Dictionary) RaiseTypeCheck();
  const struct {
    FName key;
    PSObjectType type;
  } info[] = {{FName::Registry, PSObjectType::String},
              {FName::Ordering, PSObjectType::String},
              {FName::Supplement, PSObjectType::Integer}};
  for (const auto& i : info) {
    if (!DictFind(v, FontName(i.key), &part)) RaiseUndefined();
    if (ObjType(part) != i.type) RaiseTypeCheck();
  }
  if (!DictFindNoCheck(dict, FontName(FName::FontMatrix), &v)) RaiseUndefined();
  if (!IsArrayLike(v)) RaiseTypeCheck();
  if (DictFindNoCheck(dict, FontName(FName::CDevProc), &v)) LookupProcedure(dict, FontName(FName::CDevProc), &v);
  for (FName key : {FName::Metrics, FName::Metrics2})
    if (DictFindNoCheck(dict, FontName(key), &v) && ObjType(v) != PSObjectType::Dictionary) RaiseTypeCheck();
}

void DefaultVerticalMetricsOperator() {
  for (int i = 0; i < 4; ++i) PopOperand();
  float w1x = PopNumber();
  PushReal(0);
  PushReal(-1000);
  // Half the number found under the four dropped operands: 600 leaves 0 -1000 300 880 on the
  // stack.
  PushReal(w1x / 2);
  PushReal(880);
}

namespace {

uint8_t* g_glyphData = nullptr;
// Set while a build uses the buffer. It keeps GlyphDataPressure from freeing the buffer and a
// nested file build from overwriting it.
bool g_glyphDataInUse = false;

// Carries the arguments through the void pointer of RunGlyphWithFont. It lives on the stack of
// BuildGlyphFromData.
struct DataRun {
  PSObject name, priv, data, procedure;
};

// The procedure finds the data on top, then Private, the glyph's name and the font.
void RunDataProcedure(void* p) {
  auto* run = static_cast<DataRun*>(p);
  PushOperand(g_gstate->font);
  PushOperand(run->name);
  PushOperand(run->priv);
  PushOperand(run->data);
  RunGlyphProcedureObject(run->procedure);
}

void BuildGlyphFromData(GlyphRef* g, const PSObject& fd, const PSObject& data) {
  PSObject priv, kind;
  if (!DictFindNoCheck(fd, FontName(FName::Private), &priv) || !IsType(priv, PSObjectType::Dictionary) ||
      !DictFindNoCheck(priv, FontName(FName::GlyphRunKind), &kind) || !IsType(kind, PSObjectType::Name))
    RaiseInvalidFont();
  // Type1 goes straight to the builder. Any other kind is itself the key in Private under which
  // the procedure is stored.
  if (NamesEqual(kind, FontName(FName::Type1))) return BuildType1GlyphData(g, priv, data);
  // The procedure is handed a glyph name, so a glyph selected in another way cannot be built here.
  if (!SelectsByName(g->key)) RaiseInvalidFont();
  DataRun run{GlyphNameObject(uint16_t(GlyphSelector(g) - kKeyByName)), priv, data, MakeNull()};
  if (!DictFind(priv, kind, &run.procedure) || !IsArrayLike(run.procedure)) RaiseInvalidFont();
  // Under the CID glyph operator the glyph's frame is already there.
  ShowContext* s = CurrentShowContext();
  if (s && (s->flags & kShowInProcedure))
    RunDataProcedure(&run);
  else
    RunGlyphWithFont(g, RunDataProcedure, &run);
}

// Copies the bytes into a new string, so the build does not read from the shared buffer or the
// stream's memory.
PSObject StringOf(const uint8_t* bytes, uint32_t length) {
  PSObject s;
  NewString(length, &s);
  if (length) std::memcpy(ObjectPointer(s), bytes, length);
  return s;
}

void BuildFromFile(GlyphRef* g, const PSObject& fd, const PSObject& name, uint32_t offset, uint32_t length) {
  if (!g_glyphData) g_glyphData = static_cast<uint8_t*>(DefaultAllocZeroed(kGlyphDataBufferSize));
  // Tested before the flag is set, so a nested call that raises here leaves the outer build's loan
  // as it was.
  if (!g_glyphData || g_glyphDataInUse) RaiseInvalidFont();
  uint32_t nameLength = ObjLength(name);
  // The name must leave room for its closing zero, and a zero byte inside it would cut the C
  // string short.
  if (nameLength >= kGlyphDataBufferSize || std::memchr(ObjectText(name), 0, nameLength)) RaiseInvalidFont();
  g_glyphDataInUse = true;
  // Both are declared outside the guarded part so that either way out can release them.
  uint8_t* own = nullptr;
  StreamRecord* file = nullptr;
  RunGuarded(
      [&] {
        // The buffer first holds the file name and, once the file is open, the glyph's bytes.
        std::memcpy(g_glyphData, ObjectText(name), nameLength);
        g_glyphData[nameLength] = 0;
        file = OpenNamedFile(reinterpret_cast<const char*>(g_glyphData), "r");
        // Where the stream can point at the range, no seek or read is needed. The return leaves
        // only this function object, so the cleanup at the end still runs.
        if (uint8_t* direct = file->procs->GetDataAt(file, int32_t(offset), int32_t(length))) {
          BuildGlyphFromData(g, fd, StringOf(direct, length));
          return;
        }
        uint8_t* bytes = g_glyphData;
        // Lengths come from two bytes and reach 65535; one that does not fit the shared buffer
        // gets a block of its own.
        if (length > kGlyphDataBufferSize) {
          own = static_cast<uint8_t*>(DefaultAllocZeroed(length));
          if (!own) RaiseLimitCheck();
          bytes = own;
        }
        if (file->procs->Seek(file, int32_t(offset), 0) != 0) RaiseInvalidFont();
        if (StreamReadBlock(bytes, 1, int32_t(length), file) != int32_t(length)) RaiseInvalidFont();
        BuildGlyphFromData(g, fd, StringOf(bytes, length));
        // What the build kept of the bytes goes before the buffer is lent again.
        FinishAttachedBuild(CurrentShowContext());
      },
      [&] {
        if (file) file->procs->Close(file);
        DefaultFree(own);
        g_glyphDataInUse = false;
      });
  // The same cleanup as in the second function above, here for a build that ended without an
  // error.
  if (file) file->procs->Close(file);
  DefaultFree(own);
  g_glyphDataInUse = false;
}

// An element of the FD array that is not a dictionary is made one by the
// interpreter's procedure; the dictionary is stored back where the array
// may be written.
PSObject FDDictionary(const PSObject& fds, uint32_t index) {
  PSObject fd, internal, proc;
  ArrayGet(fds, index, &fd);
  if (IsType(fd, PSObjectType::Dictionary)) return fd;
  GetInternalDict(&internal);
  if (!DictFindNoCheck(internal, FontName(FName::FDElementProc), &proc)) RaiseInvalidFont();
  uint32_t depth = StackDepth(g_operandStack);
  PushOperand(fd);
  // The pending code is cleared before it is raised again, so it does not stay pending beside the
  // new error.
  if (ExecuteObject(proc) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
  // The procedure must replace its one operand by exactly one result. Extra operands are dropped
  // before raising, which restores the earlier depth.
  if (StackDepth(g_operandStack) != depth + 1) {
    if (StackDepth(g_operandStack) > depth) SetStackDepth(g_operandStack, depth);
    RaiseInvalidFont();
  }
  PSObject made = PopOperand();
  if (!IsType(made, PSObjectType::Dictionary)) RaiseInvalidFont();
  if (IsType(fds, PSObjectType::Array) && HasWriteAccess(fds)) {
    HandlerFrame f;
    // A dictionary the array may not hold (local into global) is made again next time.
    RunProtected(f, [&] { ArrayPutChecked(fds, index, &made); });
  }
  return made;
}

void BuildFromLocation(GlyphRef* g, const PSObject& font, int32_t index) {
  PSObject table, fds, fd, source;
  if (!DictFindNoCheck(font, FontName(FName::GlyphLocations), &table) || !IsType(table, PSObjectType::String) ||
      !DictFindNoCheck(font, FontName(FName::FDArray), &fds) || !IsArrayLike(fds))
    RaiseInvalidFont();
  // The index is widened before the multiplication, so a large one cannot wrap past the check.
  if (index < 0 || (uint64_t(index) + 1) * 6 > ObjLength(table)) RaiseInvalidFont();
  // An entry is one byte of FD index, three of offset and two of length: 01 02 00 10 00 40 means
  // FD 1, offset 0x020010 and length 64.
  const uint8_t* e = ObjectText(table) + size_t(index) * 6;
  uint32_t fdIndex = e[0];
  uint32_t offset = (uint32_t(e[1]) << 16) | (uint32_t(e[2]) << 8) | e[3];
  uint32_t length = (uint32_t(e[4]) << 8) | e[5];
  if (fdIndex >= ObjLength(fds)) RaiseInvalidFont();
  fd = FDDictionary(fds, fdIndex);
  if (!DictFindNoCheck(fd, FontName(FName::GlyphData), &source)) RaiseInvalidFont();
  // A string is the name of a file here, not the data itself.
  if (IsType(source, PSObjectType::String)) return BuildFromFile(g, fd, source, offset, length);
  if (!IsArrayLike(source)) RaiseInvalidFont();
  // For an array the offset splits into a string's index and a position in it: 0x020010 is byte 16
  // of string 2. No range may continue into the next string.
  uint32_t which = offset >> 16, at = offset & 0xFFFF;
  PSObject part;
  if (which >= ObjLength(source)) RaiseInvalidFont();
  ArrayGet(source, which, &part);
  if (!IsType(part, PSObjectType::String) || at + length > ObjLength(part)) RaiseInvalidFont();
  BuildGlyphFromData(g, fd, StringOf(ObjectText(part) + at, length));
}

void GlyphDataPressure(int32_t op, void*) {
  if (op != kMemOpReclaim && op != kMemOpReclaimHard) return;
  if (g_glyphDataInUse || !g_glyphData) return;
  DefaultFree(g_glyphData);
  g_glyphData = nullptr;
}

}  // namespace

void InitCIDGlyphData(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // A reset only forgets the pointer; the buffer is freed on shutdown or under memory pressure.
    g_glyphData = nullptr;
    g_glyphDataInUse = false;
    if (!DefaultAllocator()) return;
    PageArbiterOps* a = PageArbiter();
    a->AddReclaimObserver(a, kDefaultStorageClass, GlyphDataPressure, nullptr);
  } else if (reason == InitReason::ShutDown) {
    if (g_glyphData && DefaultAllocator()) DefaultFree(g_glyphData);
    g_glyphData = nullptr;
  }
}

const uint8_t* SharedGlyphDataBuffer() { return g_glyphData; }
bool GlyphDataBufferInUse() { return g_glyphDataInUse; }

void BuildCIDFontGlyph(FontTechnology*, GlyphRef* g) {
  PSObject font, value;
  GlyphRef substitute{};
  GlyphRef* used = LookupCharString(g, &value, &substitute);
  // The lookup may answer another glyph than the one asked for, so the font and every later step
  // follow used, not g.
  GetGlyphFontObject(used, &font);
  switch (ObjType(value)) {
    case PSObjectType::Integer:
      return BuildFromLocation(used, font, ObjectIntValue(value));
    case PSObjectType::String: {
      PSObject priv;
      if (!DictFindNoCheck(font, FontName(FName::Private), &priv)) RaiseInvalidFont();
      return BuildType1GlyphData(used, priv, value);
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      return RunGlyphProc(used, value);
    default:
      RaiseInvalidFont();
  }
}

void CIDGlyphOperator() {
  ShowContext* s = CurrentShowContext();
  // Works only while a glyph procedure is running, since the glyph to build is taken from the show
  // context.
  if (!s || !(s->flags & kShowInProcedure) || !s->glyphInProcedure) RaiseUndefined();
  GlyphRef* g = s->glyphInProcedure;
  int32_t code = PopInteger();
  PSObject font, encoding, name, popped;
  GetGlyphFontObject(g, &font);
  if (!DictFindNoCheck(font, FontName(FName::Encoding), &encoding) || !IsArrayLike(encoding)) RaiseInvalidFont();
  if (code < 0 || uint32_t(code) >= ObjLength(encoding)) RaiseRangeCheck();
  ArrayGet(encoding, uint32_t(code), &name);
  if (!IsType(name, PSObjectType::Name)) RaiseInvalidFont();
  popped = PopOperand();
  // The dictionary under the code must be the very font of the running glyph; an equal copy is
  // refused.
  if (!IsType(popped, PSObjectType::Dictionary) || popped.value != font.value) RaiseInvalidFont();
  const NameRecord* n = NameOf(name);
  if (!n) RaiseInvalidFont();
  uint32_t length = NameLength(n);
  const uint8_t* text = NameText(n);
  GlyphRef byName = *g;
  // The selector sits above the low 8 bits, which are kept from the running glyph. Only the copy
  // is changed, so that glyph keeps its own key.
  byName.key = ((kKeyByName + GetNameIndex(length, text, true)) << 8) | (g->key & 0xFF);
  BuildCIDFontGlyph(nullptr, &byName);
}
