// Graphics-state resources: ExtGState dictionaries and halftones.
#include "pdfout/resources/gsresources.h"

#include <cstdio>
#include <cstring>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/entries.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fatalids.h"
#include "pdfout/resources/pooledobjects.h"

namespace {

// Two ids that count as the same halftone.
int32_t g_aliasA = 0;
int32_t g_aliasB = 0;
// Changes with the pair: what was found current through it is tested again.
uint32_t g_aliasSerial = 0;
// The writer's own halftone ids: -2, -3 ... for the life of the program.
int32_t g_nextOwnId = -2;

// Hands out the current id, then steps down. -1 is left out because it means "no id" throughout
// these functions. The step stops at INT32_MIN + 1, so the counter can't overflow.
int32_t NextOwnId() {
  int32_t id = g_nextOwnId;
  if (g_nextOwnId > INT32_MIN + 1) --g_nextOwnId;
  return id;
}

// Compares identity, not contents: two dictionaries with equal entries are different here.
// HalftonesEqual does the comparison by contents.
bool SameResourceObject(const PSObject& a, const PSObject& b) { return a.tag == b.tag && a.value == b.value; }

// Gives -1 while the job has no default graphics state, or when that state has no halftone;
// HalftonesEqual then leaves out its test for the default.
int32_t DefaultHalftoneId() {
  auto* d = reinterpret_cast<const ExtGStateResource*>(g_pdfJob.defaultExtGState);
  return d && d->halftone ? d->halftone->id : -1;
}

// The device-related values of a mark's graphics state.
struct CurrentState {
  int32_t strokeAdjust;
  int32_t overprint;
  int32_t phase[2];
  int32_t halftoneId;
  int32_t transferId;
  int32_t blackGenerationId;
  uint16_t entries;
};

// Collects the values that decide whether a graphics state can be used again, together with the
// bit set of entries that apply. Without colour only stroke adjustment, overprint and phase are
// read, and the ids keep their fill-in values of -2, -2 and -1.
CurrentState ReadCurrentState(const PDFPaintOperands* paint, int32_t colorAllowed) {
  CurrentState c{};
  c.strokeAdjust = paint->strokeAdjust;
  c.overprint = paint->overprint;
  c.phase[0] = paint->halftonePhase[0];
  c.phase[1] = paint->halftonePhase[1];
  c.entries = kExtGStateSA | kExtGStateOP | kExtGStateMade;
  // -2 stands for "not recorded". Two states that both leave transfer functions out then agree on
  // this id, whatever the paint operands hold.
  c.transferId = -2;
  c.blackGenerationId = -2;
  c.halftoneId = -1;
  if (colorAllowed) {
    if (PreserveTransferFunctions()) {
      c.transferId = paint->transferId;
      c.entries |= kExtGStateTR;
    }
    if (PreserveUCRandBG()) {
      c.blackGenerationId = paint->transferId;
      c.entries |= kExtGStateBG | kExtGStateUCR;
    }
    c.halftoneId = paint->halftoneId;
    // The halftone bit needs a real id. FillColorEntries can still add it later when a halftone
    // dictionary is current.
    if (c.halftoneId != -1) c.entries |= kExtGStateHT;
  }
  return c;
}

// The record enters the pool at once but keeps the id -1 until its maker assigns one.
// HalftonesEqual refuses that id, so a search can't return a halftone that is only half built.
HalftoneResource* NewHalftone(uint8_t type) {
  auto* h = reinterpret_cast<HalftoneResource*>(AllocZeroedPDFResource(kHalftoneKind));
  if (!h) PDFRaiseLimitCheck();
  h->type = type;
  h->id = -1;
  h->dictionary = MakeNull();
  return h;
}

void DropHalftone(HalftoneResource* h) { FreePDFResourceAndShrink(&h->head); }

PSObject Key(int32_t index) { return PDFName(index); }

// The bounds only keep out extreme magnitudes; frequency and angle get no narrower check here.
float RealEntry(const PSObject& dict, int32_t key) { return RequireRealEntry(dict, Key(key), -1e30, 1e30); }

// A text copy of a name or string object.
char* TextOf(const PSObject& o) {
  if (!IsType(o, PSObjectType::Name) && !IsType(o, PSObjectType::String)) PDFRaiseTypeCheck();
  return PDFCopyText(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
}

// Threshold bytes of a string or file into the halftone's stream (kind 'B');
// a short string is a rangecheck, a short file is padded with zeros.
void StoreThresholds(HalftoneResource* h, const PSObject& source, int64_t count) {
  // Checked in 64 bits before the count is narrowed. Sides go up to 32767, so the largest type 10
  // count is 2 x 32767 x 32767 = 2147352578, which still fits.
  if (count <= 0 || count > 0x7FFFFFFF) PDFRaiseRangeCheck();
  auto n = static_cast<int32_t>(count);
  int32_t t = CreateTempStream('B');
  // Stored before the first write. If a later step raises an error, the halftone is dropped, and
  // FreeHalftoneResource finds the stream here and removes its file.
  h->head.tempStream = t;
  StreamRecord* out = TempStreamStream(t);
  if (IsType(source, PSObjectType::String)) {
    // A string longer than the count is accepted; only the first count bytes are written.
    if (ObjLength(source) < count) PDFRaiseRangeCheck();
    if (StreamWriteBlock(ObjectText(source), 1, n, out) != n) PDFRaiseIOError();
  } else if (IsType(source, PSObjectType::File)) {
    StreamRecord* in = FileObjectStream(source);
    uint8_t buffer[1024];
    while (n > 0) {
      int32_t want = n < static_cast<int32_t>(sizeof buffer) ? n : static_cast<int32_t>(sizeof buffer);
      int32_t got = in ? StreamReadBlock(buffer, 1, want, in) : 0;
      if (got < 0) got = 0;
      // Pads within the block, so the stream has its full length whatever the file delivers. With
      // a count of 1500 and a file of 1100 bytes, the second block wants 476, gets 76 and is
      // filled with 400 zeros.
      if (got < want) std::memset(buffer + got, 0, static_cast<size_t>(want - got));
      if (StreamWriteBlock(buffer, 1, want, out) != want) PDFRaiseIOError();
      n -= want;
    }
  } else {
    PDFRaiseTypeCheck();
  }
  // Closed here because TempStreamsEqual later opens the file by its name and must find all the
  // bytes in it.
  CloseTempStream(t);
}

FunctionResource* OptionalTransfer(const PSObject& dict) {
  PSObject proc;
  // A missing entry gives null, which FunctionsEqual and the marking code handle as "no function".
  if (!LookupProcedureEntry(dict, Key(pdfname::TransferFunction), &proc)) return nullptr;
  return MakeTransferFunctionResource(proc);
}

// The keys of one colorant of type 2 and 4 dictionaries.
struct ColorantKeys {
  int32_t colorant, frequency, angle, spot, width, height, thresholds;
};
// The order is part of the contract: the code for types 2 and 4 uses index 3 as gray for the
// Default entry, and type 2 also pairs 0, 1 and 2 with cyan, magenta and yellow.
constexpr ColorantKeys kColorants[4] = {
    {pdfname::Red, pdfname::RedFrequency, pdfname::RedAngle, pdfname::RedSpotFunction, pdfname::RedWidth,
     pdfname::RedHeight, pdfname::RedThresholds},
    {pdfname::Green, pdfname::GreenFrequency, pdfname::GreenAngle, pdfname::GreenSpotFunction, pdfname::GreenWidth,
     pdfname::GreenHeight, pdfname::GreenThresholds},
    {pdfname::Blue, pdfname::BlueFrequency, pdfname::BlueAngle, pdfname::BlueSpotFunction, pdfname::BlueWidth,
     pdfname::BlueHeight, pdfname::BlueThresholds},
    {pdfname::Gray, pdfname::GrayFrequency, pdfname::GrayAngle, pdfname::GraySpotFunction, pdfname::GrayWidth,
     pdfname::GrayHeight, pdfname::GrayThresholds},
};

// The new halftone is already in the pool, so the search has to step over it, or it would find
// itself. Its id must be set before this call.
HalftoneResource* FindEqualHalftone(const HalftoneResource* h) {
  return reinterpret_cast<HalftoneResource*>(FindPDFResource(
      kHalftoneKind,
      [](const PDFResource* r, const void* p) {
        auto* other = reinterpret_cast<const HalftoneResource*>(r);
        auto* h = static_cast<const HalftoneResource*>(p);
        return other != h && HalftonesEqual(other, h);
      },
      h));
}

// A component halftone of types 2 and 4: an equal existing one, or the new
// one with the next own id.
HalftoneResource* ShareComponent(HalftoneResource* h) {
  // The id is used up even when the halftone is dropped. If no equal one existed before, four
  // identical colorants starting at -2 take the ids -2 to -5, and only -2 remains in the pool.
  h->id = NextOwnId();
  if (HalftoneResource* equal = FindEqualHalftone(h)) {
    DropHalftone(h);
    return equal;
  }
  return h;
}

// Runs the work on a fresh halftone and drops it if the work raises an error, so the makers can
// raise at any step without cleaning up. The result still has the id -1.
template <class Work>
HalftoneResource* Build(uint8_t type, Work&& work) {
  HalftoneResource* h = NewHalftone(type);
  RunGuarded([&] { work(h); }, [&] { DropHalftone(h); });
  return h;
}

// The fields first, second and third carry different members for each type: here frequency, angle
// and the accuracy flag. Components of a type 2 dictionary are made without looking for a transfer
// function.
HalftoneResource* MakeType1(const PSObject& dict, int32_t frequencyKey, int32_t angleKey, int32_t spotKey,
                            int32_t accurate, bool transfer) {
  return Build(1, [&](HalftoneResource* h) {
    h->first.frequency = RealEntry(dict, frequencyKey);
    h->second.angle = RealEntry(dict, angleKey);
    h->third.accurateScreens = accurate;
    if (transfer) h->transferFunction = OptionalTransfer(dict);
    PSObject spot;
    RequireProcedureEntry(dict, Key(spotKey), &spot);
    h->spotFunction = MakeSpotFunctionResource(spot);
  });
}

// Used for the threshold types, with the key indexes passed in so that single dictionaries and the
// colorants of type 4 share the code. The sides must be between 1 and 32767.
HalftoneResource* MakeThreshold(uint8_t type, const PSObject& dict, int32_t widthKey, int32_t heightKey,
                                int32_t thresholdsKey, bool transfer) {
  return Build(type, [&](HalftoneResource* h) {
    h->first.width = RequireIntEntry(dict, Key(widthKey), 1, 0x7FFF);
    h->second.height = RequireIntEntry(dict, Key(heightKey), 1, 0x7FFF);
    if (transfer) h->third.transfer = OptionalTransfer(dict);
    PSObject thresholds;
    RequireDictEntry(dict, Key(thresholdsKey), &thresholds);
    int64_t w = h->first.width, v = h->second.height;
    // Type 10 describes two squares, the others one rectangle. Sides 3 and 4 need 9 + 16 = 25
    // bytes for type 10 but 3 x 4 = 12 otherwise. The sides are widened to 64 bits first, so the
    // products can't overflow.
    StoreThresholds(h, thresholds, type == 10 ? w * w + v * v : w * v);
  });
}

// Appends without a bounds check: AllocEntries must have reserved enough room. The text is copied
// only for a name that has no index in the name table.
void AddEntry(HalftoneResource* h, int32_t nameIndex, const char* text, HalftoneResource* component) {
  HalftoneEntry& e = h->second.entries[h->first.entryCount++];
  e.nameIndex = nameIndex;
  e.nameText = text && nameIndex < 0 ? PDFCopyText(text, static_cast<uint32_t>(std::strlen(text))) : nullptr;
  e.halftone = component;
}

void AllocEntries(HalftoneResource* h, uint32_t count) {
  // At least one entry is allocated, so an empty dictionary doesn't lead to a request for zero
  // bytes.
  h->second.entries = static_cast<HalftoneEntry*>(PDFAllocZeroedOrLimit(count ? count : 1, sizeof(HalftoneEntry)));
  h->first.entryCount = 0;
}

// Reduces the PostScript halftone types to the four that are stored: 1, 5, 6 and 10. Type 3
// becomes 6, and the colorant sets of types 2 and 4 are rewritten as type 5. The result has no id
// yet; FindOrMakeHalftone assigns it.
HalftoneResource* MakeFromDictionary(const PSObject& dict) {
  int32_t type = RequireIntEntry(dict, Key(pdfname::HalftoneType), INT32_MIN, INT32_MAX);
  PSObject nameObject;
  // Looked up before a halftone exists, so an error here leaves nothing to free.
  bool named = LookupDictEntry(dict, Key(pdfname::HalftoneName), &nameObject);
  HalftoneResource* h = nullptr;
  switch (type) {
    case 1:
      h = MakeType1(dict, pdfname::Frequency, pdfname::Angle, pdfname::SpotFunction,
                    GetBoolEntryOrDefault(dict, Key(pdfname::AccurateScreens), false) ? 1 : 0, true);
      break;
    case 3:
      h = MakeThreshold(6, dict, pdfname::Width, pdfname::Height, pdfname::Thresholds, true);
      break;
    case 6:
      h = MakeThreshold(6, dict, pdfname::Width, pdfname::Height, pdfname::Thresholds, true);
      break;
    case 10:
      h = MakeThreshold(10, dict, pdfname::Xsquare, pdfname::Ysquare, pdfname::Thresholds, true);
      break;
    case 2:
      h = Build(5, [&](HalftoneResource* h) {
        int32_t accurate = GetBoolEntryOrDefault(dict, Key(pdfname::AccurateScreens), false) ? 1 : 0;
        HalftoneResource* parts[4];
        for (int32_t i = 0; i < 4; ++i) {
          const ColorantKeys& k = kColorants[i];
          // Each component is finished and shared before the next one starts. They stay in the
          // pool if a later colorant fails; only the enclosing halftone is dropped.
          parts[i] = ShareComponent(MakeType1(dict, k.frequency, k.angle, k.spot, accurate, false));
        }
        // Nine entries: the four colorants of the table, cyan, magenta, yellow and black, and
        // Default. Cyan uses the red screen, magenta the green, yellow the blue, and black and
        // Default the gray one. The number must match the AddEntry calls below.
        AllocEntries(h, 9);
        for (int32_t i = 0; i < 4; ++i) AddEntry(h, kColorants[i].colorant, nullptr, parts[i]);
        AddEntry(h, pdfname::Cyan, nullptr, parts[0]);
        AddEntry(h, pdfname::Magenta, nullptr, parts[1]);
        AddEntry(h, pdfname::Yellow, nullptr, parts[2]);
        AddEntry(h, pdfname::Black, nullptr, parts[3]);
        AddEntry(h, pdfname::Default, nullptr, parts[3]);
      });
      break;
    case 4:
      h = Build(5, [&](HalftoneResource* h) {
        HalftoneResource* parts[4];
        for (int32_t i = 0; i < 4; ++i) {
          const ColorantKeys& k = kColorants[i];
          parts[i] = ShareComponent(MakeThreshold(6, dict, k.width, k.height, k.thresholds, false));
        }
        // Red, green and blue under their own names, with gray only as Default.
        AllocEntries(h, 4);
        for (int32_t i = 0; i < 3; ++i) AddEntry(h, kColorants[i].colorant, nullptr, parts[i]);
        AddEntry(h, pdfname::Default, nullptr, parts[3]);
      });
      break;
    case 5:
      h = Build(5, [&](HalftoneResource* h) {
        // Room for one entry per key. Values that aren't dictionaries are skipped below, so the
        // final count can be smaller.
        AllocEntries(h, DictLength(dict));
        struct Fill {
          HalftoneResource* h;
          uint32_t room;
        } fill{h, DictLength(dict)};
        DictEnumerate(
            dict,
            [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
              auto* fill = static_cast<Fill*>(data);
              if (!IsType(value, PSObjectType::Dictionary)) return 0;
              // A type 5 entry is never itself of type 5 (a loop otherwise).
              PSObject type;
              if (DictFind(value, PDFName(pdfname::HalftoneType), &type) && IsType(type, PSObjectType::Integer) &&
                  ObjInt(type) == 5)
                return 0;
              // The array was sized before the walk; this keeps the writes inside it should there
              // be more entries than that.
              if (static_cast<uint32_t>(fill->h->first.entryCount) >= fill->room) return 1;
              // The component has no id from the interpreter, so it is found by its dictionary or
              // its contents, or gets an id of the writer's own. This call comes back into
              // MakeFromDictionary for the nested dictionary.
              HalftoneResource* component = FindOrMakeHalftone(-1, value);
              int32_t index = PDFNameIndexOf(key);
              HalftoneEntry& e = fill->h->second.entries[fill->h->first.entryCount];
              e.nameIndex = index;
              e.nameText = index < 0 ? TextOf(key) : nullptr;
              e.halftone = component;
              // Counted last, because TextOf can raise for a key that is neither a name nor a
              // string. The cleanup then frees only entries that are complete.
              ++fill->h->first.entryCount;
              return 0;
            },
            &fill);
      });
      break;
    default:
      FatalSystemError(kFatalHalftoneType);
  }
  if (named) {
    // The guard inside Build has ended by now, so copying the name needs its own to drop the
    // halftone on an error.
    RunGuarded([&] { h->name = TextOf(nameObject); }, [&] { DropHalftone(h); });
  }
  return h;
}

bool FunctionsMatch(const FunctionResource* a, const FunctionResource* b) { return FunctionsEqual(a, b); }

// Stores the cheap values before any function is made. QuickMatch works on these, and
// ExtGStateIsCurrent later compares them with the state of a mark.
void MarkEntries(ExtGStateResource* gs, const CurrentState& c) {
  gs->strokeAdjust = c.strokeAdjust;
  gs->overprint = c.overprint;
  gs->halftonePhase[0] = c.phase[0];
  gs->halftonePhase[1] = c.phase[1];
  gs->halftoneId = c.halftoneId;
  gs->transferId = c.transferId;
  gs->blackGenerationId = c.blackGenerationId;
  gs->entries = c.entries;
}

// Compares flags and ids only, so a repeated state is recognised without running or sampling a
// single procedure.
bool QuickMatch(const ExtGStateResource* a, const ExtGStateResource* b) {
  return a->entries == b->entries && a->strokeAdjust == b->strokeAdjust && a->overprint == b->overprint &&
         HalftoneIdsMatch(a->halftoneId, b->halftoneId) && a->transferId == b->transferId &&
         a->blackGenerationId == b->blackGenerationId && a->halftonePhase[0] == b->halftonePhase[0] &&
         a->halftonePhase[1] == b->halftonePhase[1];
}

// Compares what the ids stand for, and therefore needs FillColorEntries to have run. It catches a
// state whose ids are new but whose functions and halftone are equal to those already stored, as
// when a job sets the same procedures again.
bool FullMatch(const ExtGStateResource* a, const ExtGStateResource* b) {
  if (a->entries != b->entries || a->strokeAdjust != b->strokeAdjust || a->overprint != b->overprint ||
      a->halftonePhase[0] != b->halftonePhase[0] || a->halftonePhase[1] != b->halftonePhase[1])
    return false;
  if (a->halftone != b->halftone && !HalftonesEqual(a->halftone, b->halftone)) return false;
  if (!FunctionsMatch(a->blackGeneration, b->blackGeneration)) return false;
  if (!FunctionsMatch(a->undercolorRemoval, b->undercolorRemoval)) return false;
  for (int32_t i = 0; i < 4; ++i)
    if (!FunctionsMatch(a->transfer[i], b->transfer[i])) return false;
  return true;
}

// The pool search passes one pointer to its callback, so the new state and the comparison travel
// together in a local struct. The new state is in the pool as well and has to be left out.
ExtGStateResource* FindExtGState(const ExtGStateResource* made, bool (*match)(const ExtGStateResource*,
                                                                              const ExtGStateResource*)) {
  struct Find {
    const ExtGStateResource* made;
    bool (*match)(const ExtGStateResource*, const ExtGStateResource*);
  } find{made, match};
  return reinterpret_cast<ExtGStateResource*>(FindPDFResource(
      kExtGStateKind,
      [](const PDFResource* r, const void* p) {
        auto* f = static_cast<const Find*>(p);
        auto* gs = reinterpret_cast<const ExtGStateResource*>(r);
        return gs != f->made && f->match(gs, f->made);
      },
      &find));
}

// Makes the functions and the halftone that the entry bits ask for, so MarkEntries must come
// first. Errors of the procedures pass through to MakeExtGStateResourceFor.
void FillColorEntries(ExtGStateResource* gs) {
  if (gs->entries & kExtGStateTR) {
    PSObject procs[4];
    GetColorTransferProcs(&procs[0], &procs[1], &procs[2], &procs[3]);
    // Equal procedures give the same record, so all four slots may point to one function.
    for (int32_t i = 0; i < 4; ++i) gs->transfer[i] = MakeTransferFunctionResource(procs[i]);
  }
  if (gs->entries & kExtGStateBG) {
    PSObject proc;
    GetBlackGeneration(&proc);
    gs->blackGeneration = MakeTransferFunctionResource(proc);
  }
  if (gs->entries & kExtGStateUCR) {
    PSObject proc;
    GetUndercolorRemoval(&proc);
    gs->undercolorRemoval = MakeUCRFunctionResource(proc);
  }
  const PSObject* dict = GetHalftoneDict();
  if (!dict) return;
  HalftoneResource* h = FindOrMakeHalftone(gs->halftoneId, *dict);
  // The halftone found may carry another id than the one asked for. If the current id is 7 and its
  // contents equal those of halftone 3, the state takes 3 and the pair 7 and 3 is remembered;
  // otherwise the next mark, still showing 7, would not match. Only the latest pair is kept.
  if (h->id != gs->halftoneId) {
    g_aliasA = gs->halftoneId;
    g_aliasB = h->id;
    ++g_aliasSerial;
    gs->halftoneId = h->id;
  }
  gs->halftone = h;
  // Set here too because the id may have been -1 when the entries were read.
  gs->entries |= kExtGStateHT;
}

}  // namespace

// Compares the files behind two streams byte by byte. Two absent streams (-1 and -1) are equal,
// one absent stream is not equal to a present one, and a file that can't be opened counts as
// different.
int32_t TempStreamsEqual(int32_t a, int32_t b) {
  if (a == b) return 1;
  if (a < 0 || b < 0) return 0;
  // Lengths are compared first, so files of different size are never opened.
  int32_t la = TempStreamLength(a), lb = TempStreamLength(b);
  if (la < 0 || la != lb) return 0;
  FILE* fa = std::fopen(TempStreamName(a), "rb");
  FILE* fb = std::fopen(TempStreamName(b), "rb");
  int32_t equal = fa && fb ? 1 : 0;
  uint8_t ba[4096], bb[4096];
  while (equal) {
    size_t na = std::fread(ba, 1, sizeof ba, fa);
    size_t nb = std::fread(bb, 1, sizeof bb, fb);
    if (na != nb || std::memcmp(ba, bb, na) != 0) equal = 0;
    // A short block is the end of both files, since the counts were just found equal. A file of
    // exactly 4096 bytes takes a second round that reads and compares nothing.
    if (na < sizeof ba) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return equal;
}

bool HalftoneIdsMatch(int32_t a, int32_t b) {
  return a == b || (a == g_aliasA && b == g_aliasB) || (a == g_aliasB && b == g_aliasA);
}

// With both ids at 0 the pair matches only 0 with 0, which is equal anyway. The serial still moves
// on, so answers found through the old pair are not used again.
void ResetHalftoneAlias() {
  g_aliasA = 0;
  g_aliasB = 0;
  ++g_aliasSerial;
}

// Decides equality from the ids first and from the contents only when the ids can't settle it.
// Null equals only null.
bool HalftonesEqual(const HalftoneResource* a, const HalftoneResource* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->id == -1 || b->id == -1) return false;
  if (a->id == b->id) return true;
  int32_t defaults = DefaultHalftoneId();
  // The default halftone equals nothing but its own id, even with the same contents.
  // UseExtGStateResource treats it apart from the others, so another halftone must not be merged
  // with it.
  if (defaults != -1 && (a->id == defaults || b->id == defaults)) return false;
  if (a->type != b->type) return false;
  switch (a->type) {
    case 1:
      return a->first.frequency == b->first.frequency && a->second.angle == b->second.angle &&
             FunctionsEqual(a->spotFunction, b->spotFunction);
    case 5:
      if (a->first.entryCount != b->first.entryCount) return false;
      // Entries are compared by position: the same colorants in another order make a different
      // halftone.
      for (int32_t i = 0; i < a->first.entryCount; ++i) {
        const HalftoneEntry& x = a->second.entries[i];
        const HalftoneEntry& y = b->second.entries[i];
        if (x.nameIndex != y.nameIndex) return false;
        if (x.nameIndex < 0 && std::strcmp(x.nameText ? x.nameText : "", y.nameText ? y.nameText : "") != 0)
          return false;
        // Components follow the same rules, so an equal id or equal contents will do.
        if (!HalftonesEqual(x.halftone, y.halftone)) return false;
      }
      return true;
    case 6:
    case 10:
      return a->first.width == b->first.width && a->second.height == b->second.height &&
             FunctionsEqual(a->third.transfer, b->third.transfer) &&
             TempStreamsEqual(a->head.tempStream, b->head.tempStream);
    default:
      return false;
  }
}

// Tries the cheapest match first: the id, then the very dictionary object, and only then a new
// halftone that is compared by contents. The result may have another id than the one passed in,
// and the caller has to deal with that as FillColorEntries does.
HalftoneResource* FindOrMakeHalftone(int32_t halftoneId, const PSObject& dictionary) {
  if (halftoneId != -1) {
    auto* found = reinterpret_cast<HalftoneResource*>(FindPDFResource(
        kHalftoneKind,
        [](const PDFResource* r, const void* p) {
          return reinterpret_cast<const HalftoneResource*>(r)->id == *static_cast<const int32_t*>(p);
        },
        &halftoneId));
    if (found) return found;
  }
  auto* bound = reinterpret_cast<HalftoneResource*>(FindPDFResource(
      kHalftoneKind,
      [](const PDFResource* r, const void* p) {
        auto* h = reinterpret_cast<const HalftoneResource*>(r);
        // The stored object counts only while it is bound. After a restore has released it, its
        // value could belong to something else.
        return h->dictionaryBound && h->id != -1 && SameResourceObject(h->dictionary, *static_cast<const PSObject*>(p));
      },
      &dictionary));
  if (bound) return bound;
  HalftoneResource* h = MakeFromDictionary(dictionary);
  // Compared with its id still -1 would match nothing: take the id first.
  h->id = halftoneId != -1 ? halftoneId : NextOwnId();
  if (HalftoneResource* equal = FindEqualHalftone(h)) {
    DropHalftone(h);
    // Binding the older halftone to this dictionary lets the next call stop at the second search
    // instead of building again. An existing binding is left as it is.
    if (!equal->dictionaryBound) {
      equal->dictionary = dictionary;
      equal->dictionaryBound = 1;
    }
    return equal;
  }
  h->dictionary = dictionary;
  h->dictionaryBound = 1;
  return h;
}

// Makes a type 1 halftone from plain numbers under the id given, with no search for an equal one.
// It stays unbound, so a later FindOrMakeHalftone reaches it by id or contents, not by a
// dictionary.
FunctionResource* MakeScreenHalftone(int32_t halftoneId, double frequency, double angle, const PSObject& spot) {
  HalftoneResource* h = Build(1, [&](HalftoneResource* h) {
    h->first.frequency = static_cast<float>(frequency);
    h->second.angle = static_cast<float>(angle);
    h->spotFunction = MakeSpotFunctionResource(spot);
  });
  h->id = halftoneId;
  return h->spotFunction;
}

ExtGStateResource* MakeExtGStateResourceFor(int32_t colorAllowed) {
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  return MakeExtGStateResourceFor(colorAllowed, &paint);
}

// Builds a candidate in the pool and returns either it or an equal older one, in which case the
// candidate is freed. Null means that memory ran out or that an error was raised on the way; the
// error itself doesn't leave this function.
ExtGStateResource* MakeExtGStateResourceFor(int32_t colorAllowed, const PDFPaintOperands* paint) {
  auto* gs = reinterpret_cast<ExtGStateResource*>(AllocZeroedPDFResource(kExtGStateKind));
  if (!gs) return nullptr;
  ExtGStateResource* answer = nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    gs->colorAllowed = colorAllowed;
    MarkEntries(gs, ReadCurrentState(paint, colorAllowed));
    // Tried before FillColorEntries, which would have to fetch and sample the procedures.
    if (ExtGStateResource* quick = FindExtGState(gs, QuickMatch)) {
      answer = quick;
      return;
    }
    if (colorAllowed) FillColorEntries(gs);
    answer = FindExtGState(gs, FullMatch);
  });
  // Only the candidate is freed. Functions and halftones made for it stay in their pools, where
  // later states can share them.
  if (!ok || answer) {
    FreePDFResourceAndShrink(&gs->head);
    return ok ? answer : nullptr;
  }
  return gs;
}

// Gives one bit per kind of difference, 0 for none and -1 when either state is missing. States
// that differ in overprint and halftone phase give 0x2 + 0x40 = 0x42.
int32_t ExtGStateDifference(const ExtGStateResource* a, const ExtGStateResource* b) {
  if (!b) return -1;
  if (a == b) return 0;
  if (!a) return -1;
  int32_t d = 0;
  if (a->strokeAdjust != b->strokeAdjust) d += 0x1;
  if (a->overprint != b->overprint) d += 0x2;
  if (!FunctionsEqual(a->blackGeneration, b->blackGeneration)) d += 0x4;
  if (!FunctionsEqual(a->undercolorRemoval, b->undercolorRemoval)) d += 0x8;
  // Transfer functions are compared by id, unlike black generation and undercolor removal, which
  // are compared as functions.
  if (a->transferId != b->transferId) d += 0x10;
  if (!HalftoneIdsMatch(a->halftoneId, b->halftoneId)) d += 0x20;
  if (a->halftonePhase[0] != b->halftonePhase[0] || a->halftonePhase[1] != b->halftonePhase[1]) d += 0x40;
  return d;
}

bool ExtGStateIsCurrent(const ExtGStateResource* gs, int32_t colorAllowed) {
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  return ExtGStateIsCurrent(gs, colorAllowed, &paint);
}

// Answers from the ids alone and makes no resources, so it can be asked for each mark. The state
// must also have been made with the same colour setting.
bool ExtGStateIsCurrent(const ExtGStateResource* gs, int32_t colorAllowed, const PDFPaintOperands* paint) {
  if (!gs) return false;
  CurrentState c = ReadCurrentState(paint, colorAllowed);
  if (gs->colorAllowed != colorAllowed || gs->strokeAdjust != c.strokeAdjust || gs->overprint != c.overprint ||
      gs->halftonePhase[0] != c.phase[0] || gs->halftonePhase[1] != c.phase[1])
    return false;
  // Without colour the ids are only the fill-in values of ReadCurrentState and say nothing.
  if (!colorAllowed) return true;
  return HalftoneIdsMatch(gs->halftoneId, c.halftoneId) && gs->transferId == c.transferId &&
         gs->blackGenerationId == c.blackGenerationId;
}

// When the held dictionary doesn't survive the event, only the binding ends. The halftone stays in
// the pool and can still be found by id or contents.
void RestoreHalftoneResource(PDFResource* r, const VMEvent* event) {
  auto* h = reinterpret_cast<HalftoneResource*>(r);
  if (h->dictionaryBound && TrackHeldObject(&h->dictionary, event)) h->dictionaryBound = 0;
}

// A bound dictionary is kept alive by the collector, since FindOrMakeHalftone goes on comparing
// objects with it.
void CollectHalftoneResource(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* h = reinterpret_cast<HalftoneResource*>(r);
  if (h->dictionaryBound) mark(h->dictionary, state);
}

void FreeHalftoneResource(PDFResource* r) {
  auto* h = reinterpret_cast<HalftoneResource*>(r);
  PDFFree(h->name);
  h->name = nullptr;
  // The type decides what the fields mean, so the entries may be touched only for type 5. The
  // component halftones aren't freed with them: they are pool records of their own and may be
  // shared.
  if (h->type == 5 && h->second.entries) {
    for (int32_t i = 0; i < h->first.entryCount; ++i) PDFFree(h->second.entries[i].nameText);
    PDFFree(h->second.entries);
    h->second.entries = nullptr;
    h->first.entryCount = 0;
  }
  if (r->tempStream >= 0 && TempStreamAt(r->tempStream)) {
    int32_t t = r->tempStream;
    // Cleared before the file is removed, so the record no longer names a stream that is gone.
    r->tempStream = -1;
    RemoveTempFile(t);
  }
}

// --- the device, the job and the gs content object -----------------------------------------------

namespace {

// With no device, or one that has no content state, colour counts as allowed.
int32_t ColorAllowedOf(const PDFDevice* device) {
  return device && PDFDeviceContentState(device) ? PDFDeviceColorAllowed(device) : 1;
}

ExtGStateResource* ResourceOf(const ContentElement* e) {
  return e ? reinterpret_cast<const ExtGStateObject*>(e)->resource : nullptr;
}

}  // namespace

ExtGStateResource* MakeExtGStateResource(PDFDevice* device, const PDFPaintOperands* paint) {
  return MakeExtGStateResourceFor(ColorAllowedOf(device), paint);
}

// Forgets the alias pair first, so ids from earlier can't influence the match. The null of
// MakeExtGStateResourceFor becomes a limitcheck here.
PDFResource* MakeDefaultExtGState() {
  ResetHalftoneAlias();
  ExtGStateResource* gs = MakeExtGStateResourceFor(1);
  if (!gs) PDFRaiseLimitCheck();
  return &gs->head;
}

// The returned spot function isn't needed. What matters is the halftone left in the pool, which
// FindOrMakeHalftone finds by its id when a mark is painted.
void PDFSetScreen(PDFDevice*, int32_t halftoneId, double frequency, double angle, const PSObject& spot) {
  MakeScreenHalftone(halftoneId, frequency, angle, spot);
}

void InitExtGStateObject(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* o = reinterpret_cast<ExtGStateObject*>(e);
  // Both fields are set before anything can raise, so the object is in order even when the
  // resource can't be made. A null resource is also the normal result when the device allows no
  // colour.
  o->resource = nullptr;
  o->seen = ExtGStateSeen{};
  if (!PDFDeviceColorAllowed(device)) return;
  o->resource = MakeExtGStateResource(device, static_cast<const PDFPaintOperands*>(argument));
  if (!o->resource) PDFRaiseLimitCheck();
}

void EmitExtGStateObject(ContentElement* e, PDFDevice* device, void*) {
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!s) return;
  ContentLevel* l0 = &s->levels[0];
  if (l0->extGState == e || !PDFDeviceColorAllowed(device)) return;
  ExtGStateResource* gs = ResourceOf(e);
  ExtGStateResource* written = ResourceOf(l0->extGState);
  // The state already written does the same, so no operator is needed and the level keeps its
  // present object.
  if (gs && written && ExtGStateDifference(gs, written) == 0) return;
  if (gs) {
    // The operators BX and EX enclose a section in which a PDF reader ignores operators it doesn't
    // know. They are left out when IsLevel12OrLater holds.
    const char* bx = IsLevel12OrLater() ? "" : "BX ";
    const char* ex = IsLevel12OrLater() ? "" : " EX";
    StreamPrintf(PDFDeviceContentStream(device), "%s/%s%d gs%s%s", bx, kExtGStateKind->prefix, gs->head.index, ex,
                 "\r\n");
  }
  // Recorded even when the object has no resource and nothing was written, so that the next call
  // with it returns early.
  SetLevelObject(&l0->extGState, e);
}

void ReleaseExtGStateObject(ContentElement* e) {
  // The resource belongs to its pool and may serve other objects; only the content element is
  // freed here.
  reinterpret_cast<ExtGStateObject*>(e)->resource = nullptr;
  FreePooledObject(e);
}

int32_t ExtGStateObjectsEqual(const ContentElement* a, const ContentElement* b) {
  if (a == b) return 1;
  ExtGStateResource* x = ResourceOf(a);
  ExtGStateResource* y = ResourceOf(b);
  // If either resource is missing, the two are equal only when both are.
  if (!x || !y) return x == y;
  return ExtGStateDifference(x, y) == 0;
}

// Tells whether the object still describes the state of the next mark, and remembers a positive
// answer with all the inputs it came from. A run of marks with unchanged operands then costs only
// the comparison below.
bool ExtGStateObjectCurrent(ContentElement* e, PDFDevice* device, const PDFPaintOperands* paint) {
  if (!e) return false;
  int32_t colorAllowed = PDFDeviceColorAllowed(device);
  if (!colorAllowed) return true;
  auto* o = reinterpret_cast<ExtGStateObject*>(e);
  ExtGStateSeen& seen = o->seen;
  // The writer's parameters and the alias pair also affect the answer. Their serials are compared
  // along with the operands, so a change in either forces a new test.
  uint32_t serial = WriterColorParamsSerial();
  if (seen.valid && seen.colorAllowed == colorAllowed && seen.strokeAdjust == paint->strokeAdjust &&
      seen.overprint == paint->overprint && seen.halftonePhase[0] == paint->halftonePhase[0] &&
      seen.halftonePhase[1] == paint->halftonePhase[1] && seen.halftoneId == paint->halftoneId &&
      seen.transferId == paint->transferId && seen.paramsSerial == serial && seen.aliasSerial == g_aliasSerial)
    return true;
  bool current = ExtGStateIsCurrent(ResourceOf(e), colorAllowed, paint);
  // Cleared first, so only a positive answer is kept; after a negative one the full test runs
  // again.
  seen = ExtGStateSeen{};
  if (current)
    seen = ExtGStateSeen{1,
                         colorAllowed,
                         paint->strokeAdjust,
                         paint->overprint,
                         {paint->halftonePhase[0], paint->halftonePhase[1]},
                         paint->halftoneId,
                         paint->transferId,
                         serial,
                         g_aliasSerial};
  return current;
}

PDFResource* ExtGStateObjectResource(const ContentElement* e) {
  ExtGStateResource* r = ResourceOf(e);
  return r ? &r->head : nullptr;
}

// Marks what this halftone refers to directly: the functions of a single halftone, or the
// components of type 5.
void UseHalftoneResource(PDFResource* r, PDFDevice* device) {
  auto* h = reinterpret_cast<HalftoneResource*>(r);
  auto mark = [&](FunctionResource* f) {
    if (f) MarkResourceUsed(device, &f->head);
  };
  switch (h->type) {
    case 1:
      mark(h->spotFunction);
      mark(h->transferFunction);
      break;
    case 5:
      for (int32_t i = 0; i < h->first.entryCount; ++i)
        if (HalftoneResource* c = h->second.entries[i].halftone) MarkResourceUsed(device, &c->head);
      break;
    case 6:
    case 10: mark(h->third.transfer); break;
    default: break;
  }
}

void UseExtGStateResource(PDFResource* r, PDFDevice* device) {
  auto* gs = reinterpret_cast<ExtGStateResource*>(r);
  // Slots without a function are skipped. One function can sit in several slots and is then marked
  // more than once.
  for (FunctionResource* f : {gs->blackGeneration, gs->undercolorRemoval, gs->transfer[0], gs->transfer[1],
                              gs->transfer[2], gs->transfer[3]})
    if (f) MarkResourceUsed(device, &f->head);
  // The default halftone is written as /Default, never as an object.
  auto* defaults = reinterpret_cast<const ExtGStateResource*>(g_pdfJob.defaultExtGState);
  // The default is recognised by its address, which is enough because halftones are shared through
  // the pool.
  if (gs->halftone && !(defaults && defaults->halftone == gs->halftone))
    MarkResourceUsed(device, &gs->halftone->head);
}
