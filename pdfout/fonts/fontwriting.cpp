// Services shared by the font writers: subset tags, eexec encryption, plain text, stream copies, XUIDs and object services.
#include "pdfout/fonts/fontwriting.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/clock.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/ops/filterops.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"

namespace {

constexpr uint16_t kEexecKey = 55665;
constexpr uint32_t kEexecMultiplier = 52845;
constexpr uint32_t kEexecIncrement = 22719;
constexpr int32_t kCopyPortion = 1024;
constexpr int32_t kMaxSeedTries = 64;

struct EexecState {
  bool on;
  uint16_t r;
  int32_t count;
};
EexecState g_eexec{};
int32_t (*g_seedClock)() = nullptr;

uint8_t Encrypt(uint8_t p, uint16_t* r) {
  auto c = static_cast<uint8_t>(p ^ (*r >> 8));
  *r = static_cast<uint16_t>((c + *r) * kEexecMultiplier + kEexecIncrement);
  return c;
}

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The substitute cache: names and their temporary streams, appended at the end.
struct SubstEntry {
  SubstEntry* next;
  char* name;
  int32_t stream;
};
SubstEntry* g_substCache = nullptr;
SubstProgramWriter g_substWriter = nullptr;

}  // namespace

void MakeSubsetTag(char* buffer, int32_t id) {
  auto v = static_cast<uint32_t>(id);
  for (int32_t i = 0; i < 6; ++i) buffer[i] = static_cast<char>('A' + ((v >> (20 - 4 * i)) & 0xf));
  buffer[6] = '+';
}

void SetEexecOn(bool on) { g_eexec.on = on; }
bool EexecOn() { return g_eexec.on; }
int32_t EexecCount() { return g_eexec.count; }
void SetEexecSeedSource(int32_t (*clock)()) { g_seedClock = clock; }

void BeginEexec(StreamRecord* s) {
  if (!g_eexec.on) {
    g_eexec.count = 0;
    return;
  }
  g_eexec.count = 4;
  auto seed = static_cast<uint32_t>((g_seedClock ? g_seedClock() : MillisecondClock()) & 0xffff);
  uint8_t cipher[4];
  for (int32_t attempt = 0;; ++attempt) {
    g_eexec.r = kEexecKey;
    bool allHex = true;
    for (int32_t i = 0; i < 4; ++i) {
      uint32_t c = (seed * kEexecMultiplier + kEexecIncrement) >> 8;
      seed = c & 0xffff;
      cipher[i] = Encrypt(static_cast<uint8_t>(c & 0xff), &g_eexec.r);
      allHex = allHex && IsHexDigit(cipher[i]);
    }
    bool white = cipher[0] == ' ' || cipher[0] == '\t' || cipher[0] == '\n' || cipher[0] == '\r';
    if (!white && !allHex) break;
    if (attempt >= kMaxSeedTries) seed = (seed + 1) & 0xffff;  // a seed caught in a short cycle
  }
  WriteBytes(cipher, 4, s);
}

void EexecWrite(const uint8_t* data, int32_t length, StreamRecord* s) {
  if (length <= 0) return;
  if (!g_eexec.on) {
    WriteBytes(data, length, s);
  } else {
    uint8_t buffer[256];
    for (int32_t done = 0; done < length;) {
      int32_t n = length - done < 256 ? length - done : 256;
      for (int32_t i = 0; i < n; ++i) buffer[i] = Encrypt(data[done + i], &g_eexec.r);
      WriteBytes(buffer, n, s);
      done += n;
    }
  }
  g_eexec.count += length;
}

void EexecWriteText(const char* text, StreamRecord* s) {
  EexecWrite(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)), s);
}

void CopyFontStreamBytes(StreamRecord* source, StreamRecord* target, int32_t count, bool encrypt) {
  static uint8_t buffer[kCopyPortion];
  while (count > 0) {
    int32_t n = count < kCopyPortion ? count : kCopyPortion;
    if (source->procs->ReadBlock(buffer, 1, n, source) != n) PDFRaiseIOError();
    if (encrypt) {
      EexecWrite(buffer, n, target);
    } else {
      WriteBytes(buffer, n, target);
    }
    if (target->flags & kStreamError) PDFRaiseIOError();
    count -= n;
  }
}

void WriteBytes(const uint8_t* data, int32_t n, StreamRecord* s) {
  if (n > 0 && s->procs->WriteBlock(data, 1, n, s) != n) PDFRaiseIOError();
}

int32_t StreamOffset(StreamRecord* s) {
  int32_t at = s->procs->Tell(s);
  if (at < 0) PDFRaiseIOError();
  return at;
}

int32_t WriteText(const char* text, StreamRecord* s) {
  auto n = static_cast<int32_t>(std::strlen(text));
  WriteBytes(reinterpret_cast<const uint8_t*>(text), n, s);
  return n;
}

void WriteTextList(const char* const* texts, StreamRecord* s) {
  for (; *texts; ++texts) WriteText(*texts, s);
}

void SetSubstProgramWriter(SubstProgramWriter writer) { g_substWriter = writer; }

const char* SubstFontStream(const char* fontName) {
  SubstEntry** tail = &g_substCache;
  for (SubstEntry* e = g_substCache; e; e = e->next) {
    if (std::strcmp(e->name, fontName) == 0) return TempStreamName(e->stream);
    tail = &e->next;
  }
  if (!g_substWriter) return nullptr;
  auto* entry = static_cast<SubstEntry*>(PDFAlloc(sizeof(SubstEntry)));
  if (!entry) return nullptr;
  entry->next = nullptr;
  entry->name = static_cast<char*>(PDFAlloc(static_cast<uint32_t>(std::strlen(fontName) + 1)));
  if (!entry->name) {
    PDFFree(entry);
    return nullptr;
  }
  std::strcpy(entry->name, fontName);
  entry->stream = CreateTempStream('M');
  bool written = false;
  if (entry->stream >= 0) {
    written = g_substWriter(fontName, TempStreamStream(entry->stream));
    CloseTempStream(entry->stream);
    if (!written) RemoveTempFile(entry->stream);
  }
  if (!written) {
    PDFFree(entry->name);
    PDFFree(entry);
    return nullptr;
  }
  *tail = entry;
  return TempStreamName(entry->stream);
}

void FreeSubstFontCache() {
  while (g_substCache) {
    SubstEntry* e = g_substCache;
    g_substCache = e->next;
    PDFFree(e->name);
    PDFFree(e);
  }
}

void ClearObject(XUID* x) { *x = XUID{}; }

void ReadXUID(const PSObject& font, XUID* out) {
  ClearObject(out);
  PSObject xuid;
  if (!DictFind(font, PDFName(pdfname::XUID), &xuid) ||
      (ObjType(xuid) != PSObjectType::Array && ObjType(xuid) != PSObjectType::PackedArray))
    return;
  uint32_t n = ObjectLength(xuid);
  auto* values = static_cast<int32_t*>(PDFAllocZeroed(n ? n : 1, sizeof(int32_t)));
  if (!values) PDFRaiseLimitCheck();
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(xuid, i, &e);
    if (ObjType(e) == PSObjectType::Integer) {
      values[i] = ObjInt(e);
    } else if (ObjType(e) == PSObjectType::Real && std::fabs(ObjReal(e)) < 2.0e9f) {
      values[i] = static_cast<int32_t>(std::floor(static_cast<double>(ObjReal(e)) + 0.5));
    }
  }
  out->count = static_cast<int32_t>(n);
  out->values = values;
  out->present = 1;
}

void FreeXUID(XUID* x) {
  if (x->present) PDFFree(x->values);
  ClearObject(x);
}

bool XUIDEqual(const XUID& a, const XUID& b) {
  return a.present && b.present && a.count == b.count &&
         (a.count == 0 || std::memcmp(a.values, b.values, static_cast<size_t>(a.count) * sizeof(int32_t)) == 0);
}

void MakeFilterObject(const PSObject& source, const PSObject* parameters, const char* filterName, PSObject* out) {
  AllocationModeScope local(false);
  PSObject name;
  NameFromText(filterName, static_cast<uint32_t>(std::strlen(filterName)), &name);
  PushOperand(source);
  if (parameters) PushOperand(*parameters);
  PushOperand(name);
  FilterOperator();
  *out = PopOperand();
}

void MakeNameFromText(const char* fileName, const char* access, PSObject* out) {
  AllocationModeScope local(false);
  PSObject name = MakeStringObject(fileName, false);
  OpenFileObject(name, access, out);
}

void CloseFileObject(const PSObject& file) {
  const FileObjectProcs* procs = GetFileObjectProcs();
  if (procs && procs->closeFile) procs->closeFile(file.tag, file.value);
}

int32_t ObjectRestoreState(PSObject* object, const VMEvent* event) { return TrackHeldObject(object, event) ? 1 : 0; }

void EnumCompositeObjects(const PSObject& array, void (*proc)(const PSObject& object, void* data), void* data) {
  if (IsGlobalObj(array)) proc(array, data);
  uint32_t n = ObjectLength(array);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(array, i, &e);
    switch (ObjType(e)) {
      case PSObjectType::Name:
      case PSObjectType::String:
      case PSObjectType::File:
      case PSObjectType::Dictionary:
      case PSObjectType::Array:
      case PSObjectType::PackedArray: proc(e, data); break;
      default: break;
    }
  }
}
