// Writer parameters: conversion from and to the job options, the setvaprillerparams dictionary, the texts and the merge.
#include "converter/writerparams.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "converter/log.h"
#include "converter/shell.h"
#include "converter/watchtimer.h"
#include "interp/startup.h"

// Carries image, font and page settings between a job options record, a writer parameters record
// and PostScript text. JobOptionsToWriterParams fills the record, BuildWriterParamsDict turns its
// fields into the dictionary it owns, and the three Write functions produce text. Only the
// setvaprillerparams text is read from that dictionary, so it needs the build first; the other two
// read the fields directly. MergeWriterParams lays one record over another and rebuilds the
// dictionary when something was copied. ApplyJobOptions goes through the whole path: it moves
// pending options into the defaults, then converts those and runs two texts in the interpreter.
const ImageClassKeys kColorImageKeys = {"/DownsampleColorImages", "/ColorImageDownsampleType", "/ColorImageResolution",
                                       "/ColorImageDepth",       "/EncodeColorImages",        "/ColorImageFilter",
                                       "/ColorImageDict",        "/AutoFilterColorImages",    "/ColorACSImageDict"};
const ImageClassKeys kGrayImageKeys = {"/DownsampleGrayImages", "/GrayImageDownsampleType", "/GrayImageResolution",
                                      "/GrayImageDepth",       "/EncodeGrayImages",        "/GrayImageFilter",
                                      "/GrayImageDict",        "/AutoFilterGrayImages",    "/GrayACSImageDict"};
// The two null keys never reach the dictionary, because Builder::Class returns for mono before it
// uses them.
const ImageClassKeys kMonoImageKeys = {"/DownsampleMonoImages", "/MonoImageDownsampleType", "/MonoImageResolution",
                                      "/MonoImageDepth",       "/EncodeMonoImages",        "/MonoImageFilter",
                                      "/MonoImageDict",        nullptr,                    nullptr};
// The position is the number stored in the record. UCRandBGInfo uses the same table but is written
// with a count of 2, so Apply is not written for it.
const char* const kTransferNames[3] = {"Remove", "Preserve", "Apply"};
const char* const kColorStrategyNames[3] = {"LeaveColorUnchanged", "UseDeviceDependentColor",
                                            "UseDeviceIndependentColor"};

namespace {

// Indexed by FilterKind, so the order must follow the enum. kFilterNone is one past the last name
// and serves as the upper bound in the range checks.
const char* const kFilterNames[] = {"DCTEncode", "CCITTFaxEncode", "LZWEncode", "ZipEncode", "RunLengthEncode"};

// to_chars ignores the locale, so the decimal sign is a point as PostScript needs, and 0.9f comes
// out as 0.900000. It writes no terminator, hence the length taken from r.ptr. The largest float
// has 39 digits before the point, which fits the buffer.
std::string Real(float v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, static_cast<double>(v), std::chars_format::fixed, 6);
  return std::string(b, r.ptr);
}
std::string Int(int32_t v) { return std::to_string(v); }
// Every nonzero number gives true, the unset value -2 included.
const char* Bool(int32_t v) { return v != 0 ? "true" : "false"; }
std::string SlashedName(const char* n) { return std::string("/") + n; }

// A deep copy in the same order. The result is null both for an empty chain and when memory runs
// out, and in the second case the part already copied is freed.
NameChain* CopyChain(const NameChain* c) {
  NameChain* first = nullptr;
  // Points at the link to fill next, first the head and then the next field of the last node, so
  // the first name needs no case of its own.
  NameChain** tail = &first;
  for (; c; c = c->next) {
    // The zeroed next field keeps the chain ended after every step, which FreeNameChain relies on
    // if a later allocation fails.
    auto* n = static_cast<NameChain*>(std::calloc(1, sizeof(NameChain)));
    char* t = n ? strdup(c->name) : nullptr;
    if (!t) {
      // This node is not linked in yet, so freeing the chain would not reach it.
      std::free(n);
      FreeNameChain(&first);
      return nullptr;
    }
    n->name = t;
    *tail = n;
    tail = &n->next;
  }
  return first;
}

// Order counts: the same names in another order make a different chain.
bool SameChain(const NameChain* a, const NameChain* b) {
  for (; a && b; a = a->next, b = b->next) {
    if (std::strcmp(a->name, b->name) != 0) return false;
  }
  // Both must end together; otherwise a chain that is only the beginning of the other would pass
  // as equal.
  return !a && !b;
}

// The names of a font-name list, without their slash.
NameChain* ChainFromList(const char* list) {
  NameChain* first = nullptr;
  NameChain** tail = &first;
  // The list is a row of slots of kFontNameEntry bytes each, ended by a slot whose first byte is
  // zero. A null list gives an empty chain.
  for (const char* e = list; e && *e; e += kFontNameEntry) {
    const char* name = *e == '/' ? e + 1 : e;
    auto* n = static_cast<NameChain*>(std::calloc(1, sizeof(NameChain)));
    // The bound keeps the read inside the slot when a name fills it without a terminator, even
    // when the copy starts one byte later, after the slash.
    char* t = n ? strndup(name, kFontNameEntry - 1) : nullptr;
    if (!t) {
      std::free(n);
      // When memory runs out, the names converted so far are kept, unlike in CopyChain, which
      // gives up the whole chain.
      break;
    }
    n->name = t;
    *tail = n;
    tail = &n->next;
  }
  return first;
}

char* ListFromChain(const NameChain* chain) {
  int32_t count = 0;
  for (const NameChain* c = chain; c; c = c->next) ++count;
  // The extra element keeps the size above zero for an empty chain. calloc may return null for
  // zero bytes, and that would look like a failure.
  const char** names = static_cast<const char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!names) return nullptr;
  int32_t i = 0;
  for (const NameChain* c = chain; c; c = c->next) names[i++] = c->name;
  char* list = MakeFontNameList(names, count);
  std::free(names);
  return list;
}

// Each edit of the build; the first failure stops it.
struct Builder {
  OptionDict* dict;
  // The first error stays here and turns the later edits into no-ops, so the build can list its
  // edits without testing each one.
  int32_t result = kOptionOk;

  // The dictionary is passed in because the same edit serves the top level and the
  // sub-dictionaries that Sub returns.
  void Set(OptionDict* d, const char* key, const std::string& text) {
    if (result) return;
    int32_t r = ReplaceDictEntryFromText(d, key, text.c_str());
    // Only two errors leave the builder: lack of memory keeps its code, and any other failure
    // counts as damage.
    if (r) result = r == kOptionNoMemory ? kOptionNoMemory : kOptionDamaged;
  }
  // A number set as the value itself, not as text to be parsed again.
  void SetReal(OptionDict* d, const char* key, float v) {
    if (result) return;
    int32_t r = ReplaceDictEntry(d, key, NewOptionReal(v));
    if (r) result = r == kOptionNoMemory ? kOptionNoMemory : kOptionDamaged;
  }
  void Remove(OptionDict* d, const char* key) {
    if (result) return;
    int32_t r = DeleteDictEntry(d, key);
    // Only damage stops the build. Class and Jpeg remove keys without knowing whether they are
    // present, so other return codes are passed over.
    if (r == kOptionDamaged) result = r;
  }
  void RemoveIfEmpty(const char* key) {
    if (result) return;
    if (DeleteDictEntryIfEmpty(dict, key) == kOptionDamaged) result = kOptionDamaged;
  }
  // The sub-dictionary under key, made empty when missing or not a dictionary.
  OptionDict* Sub(const char* key) {
    if (result) return nullptr;
    OptionDict* d = nullptr;
    // An existing sub-dictionary is reused, so entries in it that the builder does not write
    // survive a rebuild.
    if (GetDictDict(dict, key, &d) == kOptionOk) return d;
    if (ReplaceDictEntryFromText(dict, key, "<< >>") != kOptionOk || GetDictDict(dict, key, &d) != kOptionOk) {
      result = kOptionNoMemory;
      return nullptr;
    }
    return d;
  }
  void Names(const char* key, const NameChain* chain) {
    // Starts again from an empty array, so names from an earlier build do not stay or appear
    // twice.
    Set(dict, key, "[ ]");
    OptionArray* a = nullptr;
    if (result || GetDictArray(dict, key, &a) != kOptionOk) {
      if (!result) result = kOptionDamaged;
      return;
    }
    // Although each insertion passes position 0, the items come out in the order of the calls: the
    // chain Times-Roman, Symbol gives [ true /Times-Roman /Symbol ]. The leading true therefore
    // has to go in before the names.
    if (InsertArrayItemFromText(a, 0, "true") != kOptionOk) result = kOptionNoMemory;
    for (const NameChain* c = chain; c && !result; c = c->next) {
      // Only names the interpreter reads back as they are reach its text.
      if (!IsPlainFontName(c->name)) continue;
      if (InsertArrayItemFromText(a, 0, SlashedName(c->name).c_str()) != kOptionOk) result = kOptionNoMemory;
    }
  }
  // QFactor with its sampling and blend, or none of them.
  void Jpeg(const char* key, bool on, float q) {
    OptionDict* d = Sub(key);
    if (!d) return;
    if (on) {
      // The test is strict. A factor of exactly 0.375 gives [1 1 1 1] and Blend 0, while 0.5 gives
      // [2 1 1 2] and Blend 1, where the second and third components are sampled at half the rate
      // of the first.
      bool fine = q > 0.375f;
      Set(d, "/QFactor", Real(q));
      Set(d, "/HSamples", fine ? "[2 1 1 2]" : "[1 1 1 1]");
      Set(d, "/VSamples", fine ? "[2 1 1 2]" : "[1 1 1 1]");
      Set(d, "/Blend", fine ? "1" : "0");
    } else {
      Remove(d, "/QFactor");
      // In a new dictionary Sub has only just created this entry, so it is empty again here and
      // the key vanishes from the text. d must not be used after this call.
      RemoveIfEmpty(key);
    }
  }
  void Class(const ImageClassKeys& k, const ImageClassParams& c, bool mono) {
    Set(dict, k.downsample, Bool(c.Downsample));
    // Only 0 gives Average; every other number, the unset 2 included, gives Subsample.
    Set(dict, k.downsampleType, c.DownsampleType == 0 ? "/Average" : "/Subsample");
    Set(dict, k.resolution, Int(c.Resolution));
    Set(dict, k.depth, Int(c.Depth));
    Set(dict, k.encode, Bool(c.Encode));
    // The range check guards the name table. With kFilterNone the key is left alone, so a filter
    // already in the dictionary stays.
    if (c.FilterKind >= 0 && c.FilterKind < kFilterNone) Set(dict, k.filter, SlashedName(kFilterNames[c.FilterKind]));
    if (mono) {
      OptionDict* d = Sub(k.dict);
      if (!d) return;
      // K belongs to the CCITT filter alone. For the other mono filters it is taken out, and the
      // sub-dictionary goes too if nothing else is in it.
      if (c.FilterKind == kFilterCCITT) {
        Set(d, "/K", Int(c.K));
      } else {
        Remove(d, "/K");
        RemoveIfEmpty(k.dict);
      }
      return;
    }
    // The manual factor follows the filter kind alone, so it is written even when Encode is 0 or
    // the automatic filter is on.
    Jpeg(k.dict, c.FilterKind == kFilterDCT, c.QFactor);
    Set(dict, k.autoFilter, Bool(c.AutoFilter));
    Jpeg(k.autoDict, c.AutoFilter == 1, c.ACSQFactor);
  }
  void Choice(const char* key, int32_t v, const char* const* names, int32_t count) {
    // A number outside the table, such as the unset 3, writes nothing and leaves any earlier entry
    // in place.
    if (v >= 0 && v < count) Set(dict, key, SlashedName(names[v]));
  }
};

void ClassToParams(ImageClassParams* c, int32_t autoFilter, int32_t downsample, int32_t type, int32_t resolution,
                   int32_t depth, int32_t manual, int32_t filter, int32_t autoIndex, PDFCompatibility level) {
  c->AutoFilter = autoFilter;
  c->Downsample = downsample;
  c->DownsampleType = type;
  c->Resolution = resolution;
  c->Depth = depth;
  // The job options have separate switches for manual and automatic compression, while the
  // parameters have one Encode and AutoFilter beside it. Manual 0 with automatic 1 gives Encode 1,
  // and ParamsToClass splits them again.
  c->Encode = manual || autoFilter ? 1 : 0;
  c->FilterKind = FilterKindForIndex(filter, false, level, &c->QFactor, &c->K);
  // The index is clamped to 0..4 so that it stays inside the quality table.
  c->ACSQFactor = kQualityFactors[autoIndex < 0 ? 0 : autoIndex > 4 ? 4 : autoIndex];
}

// The manual filter index of a colour or gray class.
int32_t ColorFilterIndex(const ImageClassParams& c) {
  switch (c.FilterKind) {
    case kFilterDCT: return QualityIndex(c.QFactor);
    case kFilterLZW:
    // LZW and Zip share the indexes, since the level chose between them. The depth tells the two
    // indexes apart: 8 gives 6, and any other depth gives 5.
    case kFilterZip: return c.Depth == 8 ? 6 : 5;
    default: return 5;
  }
}

void ParamsToClass(const ImageClassParams& c, int32_t* autoFilter, int32_t* downsample, int32_t* type,
                   int32_t* resolution, int32_t* manual, int32_t* filter, int32_t* autoIndex) {
  // An unset -2 counts as off, like 0. The two switches come out exclusive: Encode 1 with
  // AutoFilter 1 gives manual 0 and automatic 1. The depth is not handed back here;
  // WriterParamsToJobOptions leaves it to DeriveImageDepths.
  bool encode = c.Encode > 0;
  *downsample = c.Downsample;
  *type = c.DownsampleType;
  *resolution = c.Resolution;
  *manual = encode && c.AutoFilter <= 0 ? 1 : 0;
  *autoFilter = encode && c.AutoFilter > 0 ? 1 : 0;
  *filter = ColorFilterIndex(c);
  *autoIndex = QualityIndex(c.ACSQFactor);
}

// One field: copied when set in the source (and, with onlyChanges, different).
template <typename T>
void MergeField(T* target, T source, T unset, bool onlyChanges, bool* copied) {
  // The caller passes the unset value because it differs by field: -2 for plain numbers, 2, 3 or 4
  // for choices, and an empty optional for the level.
  if (source == unset) return;
  // Without onlyChanges an equal value still counts as copied, so a merge of identical records
  // then returns true.
  if (onlyChanges && source == *target) return;
  *target = source;
  *copied = true;
}

void MergeClass(ImageClassParams* t, const ImageClassParams& s, bool mono, bool onlyChanges, bool* copied) {
  MergeField(&t->AutoFilter, s.AutoFilter, -2, onlyChanges, copied);
  MergeField(&t->Downsample, s.Downsample, -2, onlyChanges, copied);
  MergeField(&t->DownsampleType, s.DownsampleType, 2, onlyChanges, copied);
  MergeField(&t->Resolution, s.Resolution, -2, onlyChanges, copied);
  MergeField(&t->Depth, s.Depth, -2, onlyChanges, copied);
  MergeField(&t->Encode, s.Encode, -2, onlyChanges, copied);
  if (s.FilterKind != kFilterNone) {
    // Has to be worked out before the next line overwrites the old kind.
    bool changed = t->FilterKind != s.FilterKind;
    t->FilterKind = s.FilterKind;
    // The kind brings its own parameter along: QFactor with JPEG for colour and gray, K with CCITT
    // for mono. For other kinds the target keeps its old parameter.
    if (!mono && s.FilterKind == kFilterDCT) {
      changed = changed || t->QFactor != s.QFactor;
      t->QFactor = s.QFactor;
    }
    if (mono && s.FilterKind == kFilterCCITT) {
      changed = changed || t->K != s.K;
      t->K = s.K;
    }
    if (changed || !onlyChanges) *copied = true;
  }
  // The automatic factor is taken only from a source that itself turns the automatic filter on; a
  // factor without AutoFilter 1 is ignored.
  if (s.AutoFilter == 1 && s.ACSQFactor != -2.0f) {
    if (!onlyChanges || t->ACSQFactor != s.ACSQFactor) *copied = true;
    t->ACSQFactor = s.ACSQFactor;
  }
}

}  // namespace

const char* FilterKindName(int32_t kind) { return kind >= 0 && kind < kFilterNone ? kFilterNames[kind] : "none"; }

void FreeNameChain(NameChain** chain) {
  for (NameChain* c = *chain; c;) {
    NameChain* next = c->next;
    std::free(c->name);
    std::free(c);
    c = next;
  }
  *chain = nullptr;
}

// The record owns both chains and the whole dictionary tree. Copying is deleted in the header
// because two copies would free them twice.
WriterParamsRecord::~WriterParamsRecord() {
  FreeNameChain(&AlwaysEmbed);
  FreeNameChain(&NeverEmbed);
  FreeOptionValue(Dictionary);
}

WriterParamsRecord* NewUnsetWriterParams() { return new (std::nothrow) WriterParamsRecord(); }

WriterParamsRecord* NewZeroWriterParams() {
  WriterParamsRecord* p = new (std::nothrow) WriterParamsRecord();
  if (!p) return nullptr;
  int32_t* plain[] = {&p->CompressPages,        &p->ASCII85EncodePages,      &p->PreserveOPIComments,
                      &p->PreserveOverprintSettings, &p->PreserveHalftoneInfo, &p->ConvertCMYKImagesToRGB,
                      &p->TransferFunctionInfo, &p->UCRandBGInfo,            &p->ColorConversionStrategy,
                      &p->PageSizeUnits,        &p->PageWidth,               &p->PageHeight,
                      &p->HWResolution,         &p->MaxSubsetPct,            &p->SubsetFonts,
                      &p->EmbedAllFonts};
  // Zero counts as a set value for MergeField, so merging from this record overwrites the target,
  // while merging from an unset one changes nothing.
  for (int32_t* f : plain) *f = 0;
  // A filter kind of 0 is kFilterDCT, not kFilterNone.
  for (ImageClassParams* c : {&p->Color, &p->Gray, &p->Mono}) *c = ImageClassParams{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return p;
}

void FreeWriterParams(WriterParamsRecord** params) {
  delete *params;
  *params = nullptr;
}

int32_t LosslessKind(PDFCompatibility level) { return level == PDFCompatibility::PDF12 ? kFilterZip : kFilterLZW; }

int32_t FilterKindForIndex(int32_t index, bool mono, PDFCompatibility level, float* qfactor, int32_t* k) {
  if (mono) {
    switch (index) {
      case 0:
      // Index 0 gives K 0, one-dimensional Group 3 coding, and index 1 gives K -1, Group 4. The
      // other mono kinds leave K as the caller had it.
      case 1: *k = index == 0 ? 0 : -1; return kFilterCCITT;
      case 2: return LosslessKind(level);
      case 3: return kFilterRunLength;
      default: return kFilterNone;
    }
  }
  if (index >= 0 && index <= 4) {
    *qfactor = kQualityFactors[index];
    return kFilterDCT;
  }
  // Both indexes give the same kind; they differ only in depth, which is kept apart. qfactor is
  // not touched here.
  return index == 5 || index == 6 ? LosslessKind(level) : kFilterNone;
}

int32_t QualityIndex(float factor) {
  // The table runs from the largest factor down to the smallest. Factors beyond either end take
  // the end index, so an unset -2 gives 4.
  if (factor >= kQualityFactors[0]) return 0;
  if (factor <= kQualityFactors[4]) return 4;
  int32_t best = 0;
  for (int32_t i = 1; i < 5; ++i) {
    // An entry must be strictly nearer to win, so at equal distance the lower index, with the
    // larger factor, is kept.
    if (std::fabs(factor - kQualityFactors[i]) < std::fabs(factor - kQualityFactors[best])) best = i;
  }
  return best;
}

int32_t SetJobConfigCode(const ImageClassParams& c, bool mono) {
  if (c.Encode <= 0) return 0;
  // The code for lossless compression, which also serves as the fallback for kinds that do not
  // suit the class. Colour depth 4 gives 6, and any other depth, -1 included, gives 7.
  int32_t lossless = mono ? 10 : c.Depth == 4 ? 6 : 7;
  switch (c.FilterKind) {
    case kFilterDCT:
      if (mono) return lossless;
      // The limits fall and the first match wins: 0.9 misses 1.1 but reaches 0.7, so it gives 2.
      if (c.QFactor >= 1.1f) return 1;
      if (c.QFactor >= 0.7f) return 2;
      if (c.QFactor >= 0.375f) return 3;
      if (c.QFactor >= 0.175f) return 4;
      return 5;
    case kFilterCCITT: return mono ? (c.K < 0 ? 9 : 8) : lossless;
    case kFilterRunLength: return mono ? 11 : lossless;
    case kFilterNone: return mono ? 0 : lossless;
    default: return lossless;
  }
}

void JobOptionsToWriterParams(const JobOptionsRecord* o, WriterParamsRecord* p) {
  PDFCompatibility level = o->CompatibilityLevel;
  p->CompatibilityLevel = level;
  p->CompressPages = o->CompressPages;
  p->ASCII85EncodePages = o->ASCII85EncodePages;
  p->PreserveOPIComments = o->PreserveOPIComments;
  p->PreserveOverprintSettings = o->PreserveOverprintSettings;
  p->PreserveHalftoneInfo = o->PreserveHalftoneInfo;
  p->ConvertCMYKImagesToRGB = o->ConvertCMYKImagesToRGB;
  p->TransferFunctionInfo = o->TransferFunctionInfo;
  p->UCRandBGInfo = o->UCRandBGInfo;
  p->ColorConversionStrategy = o->ColorConversionStrategy;
  p->PageSizeUnits = o->PageSizeUnits;
  p->PageWidth = o->PageWidth;
  p->PageHeight = o->PageHeight;
  p->HWResolution = o->HWResolution;
  p->MaxSubsetPct = o->MaxSubsetPct;
  p->SubsetFonts = o->SubsetFonts;
  p->EmbedAllFonts = o->EmbedAllFonts;
  // The record may have been filled before, so its old chains are released before the new ones
  // replace them.
  FreeNameChain(&p->AlwaysEmbed);
  FreeNameChain(&p->NeverEmbed);
  p->AlwaysEmbed = ChainFromList(o->AlwaysInclude);
  p->NeverEmbed = ChainFromList(o->NeverInclude);
  // The old dictionary describes the old values. Dropping it makes the next BuildWriterParamsDict
  // start from an empty one, and until that call no setvaprillerparams text can be written.
  FreeOptionValue(p->Dictionary);
  p->Dictionary = nullptr;
  ClassToParams(&p->Color, o->AutoFilterColorImages, o->DownsampleColorImages, o->ColorImageDownsampleType,
                o->ColorImageResolution, o->ColorImageDepth, o->EncodeColorImages, o->ColorImageFilter,
                o->ColorAutoFilter, level);
  ClassToParams(&p->Gray, o->AutoFilterGrayImages, o->DownsampleGrayImages, o->GrayImageDownsampleType,
                o->GrayImageResolution, o->GrayImageDepth, o->EncodeGrayImages, o->GrayImageFilter, o->GrayAutoFilter,
                level);
  ImageClassParams& m = p->Mono;
  m.Downsample = o->DownsampleMonoImages;
  m.Resolution = o->MonoImageResolution;
  m.DownsampleType = o->MonoImageDownsampleType;
  m.Depth = o->MonoImageDepth;
  m.Encode = o->EncodeMonoImages;
  m.FilterKind = FilterKindForIndex(o->MonoImageFilter, true, level, &m.QFactor, &m.K);
}

void WriterParamsToJobOptions(const WriterParamsRecord* p, JobOptionsRecord* o) {
  // Only the level falls back to the value already in o. The plain fields below are copied even
  // when unset, so p should be filled beforehand, for instance by converting a default record and
  // parsing over it.
  o->CompatibilityLevel = p->CompatibilityLevel.value_or(o->CompatibilityLevel);
  o->CompressPages = p->CompressPages;
  o->ASCII85EncodePages = p->ASCII85EncodePages;
  o->PreserveOPIComments = p->PreserveOPIComments;
  o->PreserveOverprintSettings = p->PreserveOverprintSettings;
  o->PreserveHalftoneInfo = p->PreserveHalftoneInfo;
  o->ConvertCMYKImagesToRGB = p->ConvertCMYKImagesToRGB;
  o->TransferFunctionInfo = p->TransferFunctionInfo;
  o->UCRandBGInfo = p->UCRandBGInfo;
  o->ColorConversionStrategy = p->ColorConversionStrategy;
  o->PageSizeUnits = p->PageSizeUnits;
  o->PageWidth = p->PageWidth;
  o->PageHeight = p->PageHeight;
  o->HWResolution = p->HWResolution;
  o->MaxSubsetPct = p->MaxSubsetPct;
  o->SubsetFonts = p->SubsetFonts;
  o->EmbedAllFonts = p->EmbedAllFonts;
  FreeFontNameList(&o->AlwaysInclude);
  FreeFontNameList(&o->NeverInclude);
  o->AlwaysInclude = ListFromChain(p->AlwaysEmbed);
  o->NeverInclude = ListFromChain(p->NeverEmbed);
  ParamsToClass(p->Color, &o->AutoFilterColorImages, &o->DownsampleColorImages, &o->ColorImageDownsampleType,
                &o->ColorImageResolution, &o->EncodeColorImages, &o->ColorImageFilter, &o->ColorAutoFilter);
  ParamsToClass(p->Gray, &o->AutoFilterGrayImages, &o->DownsampleGrayImages, &o->GrayImageDownsampleType,
                &o->GrayImageResolution, &o->EncodeGrayImages, &o->GrayImageFilter, &o->GrayAutoFilter);
  const ImageClassParams& m = p->Mono;
  o->DownsampleMonoImages = m.Downsample;
  o->MonoImageDownsampleType = m.DownsampleType;
  o->MonoImageResolution = m.Resolution;
  o->EncodeMonoImages = m.Encode > 0 ? 1 : 0;
  switch (m.FilterKind) {
    // K 0 goes back to index 0 and any other K to index 1.
    case kFilterCCITT: o->MonoImageFilter = m.K == 0 ? 0 : 1; break;
    case kFilterLZW:
    case kFilterZip: o->MonoImageFilter = 2; break;
    case kFilterRunLength: o->MonoImageFilter = 3; break;
    // Without a filter kind the index already in o stays.
    default: break;
  }
  // The depths in p are not copied; this call supplies them once the filter indexes in o are in
  // place.
  DeriveImageDepths(o);
}

int32_t BuildWriterParamsDict(WriterParamsRecord* p) {
  // A dictionary that is already there is edited in place, so keys the build does not write
  // remain.
  if (!p->Dictionary) {
    const char* empty = "<< >>";
    p->Dictionary = ParseOptionValue(&empty);
    if (!p->Dictionary) return kOptionNoMemory;
  }
  if (p->Dictionary->kind != kOptionDict) return kOptionDamaged;
  Builder b{p->Dictionary->dict};
  OptionDict* d = b.dict;
  // An unset level is written as that of PDF11, 1.1.
  b.SetReal(d, "/CompatibilityLevel", PDFVersionNumber(p->CompatibilityLevel.value_or(PDFCompatibility::PDF11)));
  b.Set(d, "/CompressPages", Bool(p->CompressPages));
  b.Set(d, "/ASCII85EncodePages", Bool(p->ASCII85EncodePages));
  b.Set(d, "/SubsetFonts", Bool(p->SubsetFonts));
  b.Set(d, "/MaxSubsetPct", Int(p->MaxSubsetPct));
  b.Set(d, "/EmbedAllFonts", Bool(p->EmbedAllFonts));
  b.Names("/AlwaysEmbed", p->AlwaysEmbed);
  b.Names("/NeverEmbed", p->NeverEmbed);
  b.Class(kColorImageKeys, p->Color, false);
  b.Class(kGrayImageKeys, p->Gray, false);
  b.Class(kMonoImageKeys, p->Mono, true);
  b.Set(d, "/ConvertCMYKImagesToRGB", Bool(p->ConvertCMYKImagesToRGB));
  b.Set(d, "/PreserveOPIComments", Bool(p->PreserveOPIComments));
  b.Choice("/TransferFunctionInfo", p->TransferFunctionInfo, kTransferNames, 3);
  b.Choice("/UCRandBGInfo", p->UCRandBGInfo, kTransferNames, 2);
  b.Set(d, "/PreserveOverprintSettings", Bool(p->PreserveOverprintSettings));
  b.Set(d, "/PreserveHalftoneInfo", Bool(p->PreserveHalftoneInfo));
  b.Choice("/ColorConversionStrategy", p->ColorConversionStrategy, kColorStrategyNames, 3);
  // After a failure the edits made before it remain in the dictionary.
  return b.result;
}

int32_t WriteSetJobConfigText(std::string* text, const WriterParamsRecord* p) {
  char b[256];
  int32_t n = std::snprintf(b, sizeof b, "[ 0 0 %d %d %d ", p->CompressPages, p->ASCII85EncodePages, p->SubsetFonts);
  const ImageClassParams* classes[] = {&p->Color, &p->Gray, &p->Mono};
  for (int32_t i = 0; i < 3; ++i) {
    const ImageClassParams& c = *classes[i];
    // A class without a positive resolution gets flag 0 and a default number: 300 for mono, 72 for
    // the others. A gray resolution of 0 with code 3 gives "0 72 3".
    bool given = c.Resolution > 0;
    // Each class is appended at offset n. Even with numbers of full width the text stays well
    // below 256 characters, so n is its true length.
    n += std::snprintf(b + n, sizeof b - static_cast<size_t>(n), " %d %d %d ", given ? 1 : 0,
                       given ? c.Resolution : i == 2 ? 300 : 72, SetJobConfigCode(c, i == 2));
  }
  *text = std::string(b, static_cast<size_t>(n)) + "] SetJobConfig";
  return kOptionOk;
}

int32_t WriteVaprillerParamsText(std::string* text, WriterParamsRecord* p, bool dropVersion) {
  if (!p->Dictionary || p->Dictionary->kind != kOptionDict) return kOptionDamaged;
  // The key is removed from the record's own dictionary, so it is also missing from texts written
  // later.
  if (dropVersion) DeleteDictEntry(p->Dictionary->dict, "/CoreVaprVersion");
  SortOptionDict(p->Dictionary->dict);
  // The buffer is sized by measuring first, so every change to the dictionary has to come before
  // this line.
  std::string t(static_cast<size_t>(MeasureOptionValue(p->Dictionary, 0)), '\0');
  WriteOptionValue(p->Dictionary, t.data(), 0);
  *text = t + " setvaprillerparams ";
  return kOptionOk;
}

int32_t WriteSetPageDeviceText(std::string* text, const WriterParamsRecord* p) {
  char b[160];
  std::snprintf(b, sizeof b, "\n\n<</HWResolution [%d %d] /PageSize [%d %d]>> setpagedevice\n\n", p->HWResolution,
                p->HWResolution, p->PageWidth, p->PageHeight);
  *text = b;
  return kOptionOk;
}

bool MergeWriterParams(WriterParamsRecord* t, const WriterParamsRecord* s, bool onlyChanges) {
  bool copied = false;
  MergeField(&t->CompatibilityLevel, s->CompatibilityLevel, std::optional<PDFCompatibility>(), onlyChanges, &copied);
  MergeField(&t->CompressPages, s->CompressPages, -2, onlyChanges, &copied);
  MergeField(&t->ASCII85EncodePages, s->ASCII85EncodePages, -2, onlyChanges, &copied);
  MergeField(&t->PreserveOPIComments, s->PreserveOPIComments, -2, onlyChanges, &copied);
  MergeField(&t->PreserveOverprintSettings, s->PreserveOverprintSettings, -2, onlyChanges, &copied);
  MergeField(&t->PreserveHalftoneInfo, s->PreserveHalftoneInfo, -2, onlyChanges, &copied);
  MergeField(&t->ConvertCMYKImagesToRGB, s->ConvertCMYKImagesToRGB, -2, onlyChanges, &copied);
  MergeField(&t->TransferFunctionInfo, s->TransferFunctionInfo, 3, onlyChanges, &copied);
  MergeField(&t->UCRandBGInfo, s->UCRandBGInfo, 3, onlyChanges, &copied);
  MergeField(&t->ColorConversionStrategy, s->ColorConversionStrategy, 3, onlyChanges, &copied);
  MergeField(&t->PageSizeUnits, s->PageSizeUnits, 4, onlyChanges, &copied);
  MergeField(&t->PageWidth, s->PageWidth, -2, onlyChanges, &copied);
  MergeField(&t->PageHeight, s->PageHeight, -2, onlyChanges, &copied);
  MergeField(&t->HWResolution, s->HWResolution, -2, onlyChanges, &copied);
  MergeField(&t->MaxSubsetPct, s->MaxSubsetPct, -2, onlyChanges, &copied);
  MergeField(&t->SubsetFonts, s->SubsetFonts, -2, onlyChanges, &copied);
  MergeField(&t->EmbedAllFonts, s->EmbedAllFonts, -2, onlyChanges, &copied);
  for (auto [to, from] : {std::pair{&t->AlwaysEmbed, s->AlwaysEmbed}, std::pair{&t->NeverEmbed, s->NeverEmbed}}) {
    // A null source chain means unset, so a merge cannot empty a list of the target.
    if (!from) continue;
    if (!onlyChanges || !SameChain(*to, from)) copied = true;
    // The target's list is replaced as a whole, not joined with the source's. The comparison above
    // still needs the old chain, so it comes first.
    FreeNameChain(to);
    *to = CopyChain(from);
  }
  MergeClass(&t->Color, s->Color, false, onlyChanges, &copied);
  MergeClass(&t->Gray, s->Gray, false, onlyChanges, &copied);
  MergeClass(&t->Mono, s->Mono, true, onlyChanges, &copied);
  if (copied) BuildWriterParamsDict(t);
  return copied;
}

void SendJobOptionsToInterpreter(const JobOptionsRecord* options) {
  WriterParamsRecord params;
  JobOptionsToWriterParams(options, &params);
  std::string paramsText, pageText;
  if (BuildWriterParamsDict(&params) != 0 || WriteVaprillerParamsText(&paramsText, &params, true) != 0) return;
  WriteSetPageDeviceText(&pageText, &params);
  // Set around both runs only, and cleared again before the warning below is logged.
  Shell().logSuppressed = true;
  int32_t ok = RunJobString(paramsText.c_str(), 1);
  // The &= does not short-circuit, so the page job runs even when the first one failed, and one
  // failure is enough for the warning.
  ok &= RunJobString(pageText.c_str(), 1);
  Shell().logSuppressed = false;
  if (!ok) LogText("Warning: the interpreter did not take every default job option.\n");
}

JobOptionsRecord& PendingJobOptions() {
  // Created on the first call and kept until the program ends, so all callers share one record.
  static JobOptionsRecord record;
  return record;
}

void SavePendingJobOptions() {
  // Without the flag the pending record holds nothing to save, and moving it would overwrite the
  // defaults.
  if (!Shell().jobOptionsPending) return;
  MoveJobOptionsRecord(&PendingJobOptions(), &DefaultJobOptions());
  SaveJobOptions(&DefaultJobOptions());
  Shell().jobOptionsPending = false;
}

void ApplyJobOptions() {
  ShellState& s = Shell();
  // The activity is remembered here and put back at the very end, so the starting state covers
  // both the saving and the two interpreter jobs.
  int32_t activity = s.activity;
  s.activity = kActivityStarting;
  Panel().status = ShellString(11);
  // Has to come before the sending, which reads the defaults that this call updates.
  SavePendingJobOptions();
  SendJobOptionsToInterpreter(&DefaultJobOptions());
  SetIdleStatus();
  s.jobOptionsPending = false;
  ResetSettingsFileClock();
  s.activity = activity;
}
