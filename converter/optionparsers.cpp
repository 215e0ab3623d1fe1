// The three job-options parsers: they check the text as the interpreter would and fill writer parameters.
#include "converter/optionparsers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The two values of "operand operator", checked. Each is freed on its own:
// a parser that keeps the operand leaves a null before the operator.
struct Frame {
  OptionValue* values[2] = {nullptr, nullptr};
  // Runs on every return of a parser, so a frame left half filled by an error is released too.
  ~Frame() {
    for (OptionValue*& v : values) {
      FreeOptionValue(v);
      v = nullptr;
    }
  }
};

// Only whitespace counts as the end. The pointer is a copy, so the caller's cursor does not move.
bool AtEnd(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  return *p == 0;
}

// Reads at most two values and leaves the cursor behind the second, so text after the operator is
// not looked at. kParseFailure stands for a null text or a value the general parser cannot read;
// kParseError stands for values that were read but do not form "operand operator".
int32_t ReadFrame(const char** cursor, const char* op, OptionKind kind, Frame* f, std::string* error) {
  if (!cursor || !*cursor) {
    *error = "null string";
    return kParseFailure;
  }
  int32_t count = 0;
  while (count < 2 && !AtEnd(*cursor)) {
    OptionValue* v = ParseOptionValue(cursor);
    if (!v) {
      *error = "general parser failure";
      return kParseFailure;
    }
    // Stored at once, so that the frame owns the value whatever the later checks decide.
    f->values[count++] = v;
  }
  // An operand without its operator ends here: "[1 2]" alone gives "SetJobConfig underflow".
  if (count < 2) {
    *error = std::string(op) + " underflow\n";
    return kParseError;
  }
  if (f->values[0]->kind != kind) {
    *error = std::string(op) + " arg 1 has invalid type\n";
    return kParseError;
  }
  const char* word = nullptr;
  if (GetWord(f->values[1], &word) != kOptionOk) {
    *error = std::string(op) + " arg 2 has invalid type\n";
    return kParseError;
  }
  if (std::strcmp(word, op) != 0) {
    *error = std::string(op) + " expected, but not found\n";
    return kParseError;
  }
  return kParseOk;
}

// Dictionary checks with the interpreter's messages; absent keys leave their fields.
struct Checker {
  std::string* error;
  // Once set, the later checks store nothing more, so a parser can run its whole list of checks
  // and test this once at the end.
  bool failed = false;

  bool Fail(const char* key, const char* what) {
    // Only the first failure writes the message. The result is false in either case, so a check
    // can return it directly.
    if (!failed) *error = std::string(key) + what;
    failed = true;
    return false;
  }
  bool Invalid(const char* key) { return Fail(key, " has invalid type\n"); }
  bool Range(const char* key) { return Fail(key, " out of range\n"); }

  // False when absent (or failed); a wrong kind fails.
  bool Bool(OptionDict* d, const char* key, int32_t* field) {
    if (failed) return false;
    int32_t v = 0;
    int32_t r = GetDictBool(d, key, &v);
    if (r == kOptionNotFound) return false;
    if (r != kOptionOk) return Invalid(key);
    *field = v;
    return true;
  }
  // Both bounds are inclusive, and a refused value leaves the field as it was.
  bool Int(OptionDict* d, const char* key, int32_t* field, int32_t low, int32_t high) {
    if (failed) return false;
    int32_t v = 0;
    int32_t r = GetDictInt(d, key, &v);
    if (r == kOptionNotFound) return false;
    if (r != kOptionOk) return Invalid(key);
    if (v < low || v > high) return Range(key);
    *field = v;
    return true;
  }
  // The index of the name among names; badName: the message for another name.
  bool Choice(OptionDict* d, const char* key, const char* const* names, int32_t count, int32_t* field,
              bool otherIsInvalid) {
    if (failed) return false;
    const char* n = nullptr;
    int32_t r = GetDictName(d, key, &n);
    if (r == kOptionNotFound) return false;
    if (r != kOptionOk) return Invalid(key);
    for (int32_t i = 0; i < count; ++i) {
      // Null entries are gaps that match no name; they keep the index of the names behind them
      // equal to the number that is stored.
      if (names[i] && std::strcmp(n, names[i]) == 0) {
        *field = i;
        return true;
      }
    }
    return otherIsInvalid ? Invalid(key) : Range(key);
  }
  // A positive JPEG factor in the sub-dictionary.
  void QFactor(OptionDict* d, const char* dictKey, float* field) {
    if (failed) return;
    OptionDict* sub = nullptr;
    int32_t r = GetDictDict(d, dictKey, &sub);
    if (r == kOptionNotFound) return;
    if (r != kOptionOk) {
      Invalid(dictKey);
      return;
    }
    float q = 0;
    r = GetDictNumber(sub, "/QFactor", &q);
    if (r == kOptionNotFound) return;
    if (r != kOptionOk) {
      Invalid("/QFactor");
      return;
    }
    // Written as a negation so that a NaN is refused as well as zero and negative factors.
    if (!(q > 0)) {
      Range("/QFactor");
      return;
    }
    *field = q;
  }
  // An array of names, a leading boolean skipped.
  void Names(OptionDict* d, const char* key, NameChain** chain) {
    // Released even when the key is absent or an earlier check failed, unlike the other fields,
    // which then keep their value.
    FreeNameChain(chain);
    if (failed) return;
    OptionArray* a = nullptr;
    int32_t r = GetDictArray(d, key, &a);
    if (r == kOptionNotFound) return;
    if (r != kOptionOk) {
      Invalid(key);
      return;
    }
    OptionArrayItem* item = a->first;
    if (item && item->value && item->value->kind == kOptionBoolean) item = item->next;
    // tail points at the link to fill next, so the names keep the array's order and the first one
    // needs no special case. calloc leaves the new next null, which ends the chain.
    NameChain** tail = chain;
    for (; item; item = item->next) {
      if (!item->value || item->value->kind != kOptionName) {
        // One item that is not a name drops the whole list, so no partial chain is left behind.
        FreeNameChain(chain);
        Invalid(key);
        return;
      }
      auto* n = static_cast<NameChain*>(std::calloc(1, sizeof(NameChain)));
      // The name is copied, so the chain does not depend on how long the parsed array lives.
      if (n) n->name = strdup(item->value->text);
      if (!n || !n->name) {
        std::free(n);
        FreeNameChain(chain);
        Fail("", "memory exhausted");
        return;
      }
      *tail = n;
      tail = &n->next;
    }
  }
};

const char* const kDownsampleTypes[] = {"Average", "Subsample"};
// The position of a name is stored as FilterKind, so the order has to match the filter constants.
// "ZipEncode" is 3 in both tables; a gap marks a kind that this image class does not accept.
const char* const kColorFilters[] = {"DCTEncode", nullptr, "LZWEncode", "ZipEncode"};
const char* const kMonoFilters[] = {nullptr, "CCITTFaxEncode", "LZWEncode", "ZipEncode", "RunLengthEncode"};

void CheckClass(Checker* c, OptionDict* d, const ImageClassKeys& k, ImageClassParams* p, bool mono) {
  c->Bool(d, k.downsample, &p->Downsample);
  c->Choice(d, k.downsampleType, kDownsampleTypes, 2, &p->DownsampleType, false);
  c->Int(d, k.resolution, &p->Resolution, 9, 2400);
  int32_t depth = 0;
  // Read into a local first, because the range alone lets too much through: 3 passes -1 to 8 but
  // is refused below, and Depth stays unchanged.
  if (c->Int(d, k.depth, &depth, -1, 8)) {
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == -1)
      p->Depth = depth;
    else
      c->Range(k.depth);
  }
  c->Bool(d, k.encode, &p->Encode);
  if (mono) {
    c->Choice(d, k.filter, kMonoFilters, 5, &p->FilterKind, false);
    // FilterKind may still hold the record's earlier value when the key is absent. The test of
    // failed is needed here because GetDictDict is called directly, not through a check that looks
    // at it.
    if (p->FilterKind == kFilterCCITT && !c->failed) {
      OptionDict* sub = nullptr;
      int32_t r = GetDictDict(d, k.dict, &sub);
      if (r == kOptionOk) {
        c->Int(sub, "/K", &p->K, INT32_MIN, INT32_MAX);
      } else if (r != kOptionNotFound) {
        c->Invalid(k.dict);
      }
    }
    return;
  }
  c->Choice(d, k.filter, kColorFilters, 4, &p->FilterKind, false);
  if (p->FilterKind == kFilterDCT) c->QFactor(d, k.dict, &p->QFactor);
  c->Bool(d, k.autoFilter, &p->AutoFilter);
  // The second factor is read only when AutoFilter is on, whether set by this dictionary or
  // already in the record.
  if (p->AutoFilter == 1) c->QFactor(d, k.autoDict, &p->ACSQFactor);
}

int32_t Rounded(float v) {
  // Adds a half and cuts: 611.5 becomes 612 and 2.4 becomes 2. The bounds are tested before the
  // cast, since converting a double outside the int32_t range is undefined; a NaN fails the first
  // test and gives INT32_MIN.
  double r = std::trunc(static_cast<double>(v) + 0.5);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// The element numbers of the SetJobConfig array and their ranges; codes also take 0.
struct Element {
  int32_t low, high;
  bool code;
};
// Entry i describes array element i + 1. Resolution and code sit side by side at indexes 6 and 7
// for color, 9 and 10 for gray, 12 and 13 for mono, which is why the parser steps by 3.
const Element kElements[14] = {{0, 1, false}, {0, 0, false},    {0, 1, false},    {0, 1, false},   {0, 1, false},
                               {0, 1, false}, {9, 2400, false}, {1, 7, true},     {0, 1, false},   {9, 2400, false},
                               {1, 7, true},  {0, 1, false},    {9, 2400, false}, {8, 11, true}};

// Turns one code into encoding, filter and depth. 0 switches encoding off, 1 to 5 pick DCT with a
// quality factor, 6 and 7 are lossless at depth 4 and 8, 8 and 9 are CCITT, 10 is lossless and 11
// is run length. Depth is -1 for the codes other than 6 and 7.
void ApplyCode(ImageClassParams* c, int32_t code, bool mono, PDFCompatibility level) {
  c->Encode = code == 0 ? 0 : 1;
  c->Depth = code == 6 ? 4 : code == 7 ? 8 : -1;
  if (code == 0) {
    c->FilterKind = kFilterNone;
  } else if (code <= 5) {
    c->FilterKind = kFilterDCT;
    // Code 0 was handled above, so the index runs from 0 to 4.
    c->QFactor = kQualityFactors[code - 1];
  } else if (code == 8 || code == 9) {
    c->FilterKind = kFilterCCITT;
    if (mono) c->K = code == 8 ? 0 : -1;
  } else if (code == 11) {
    c->FilterKind = kFilterRunLength;
  } else {
    c->FilterKind = LosslessKind(level);
  }
}

}  // namespace

// All 14 elements are checked before the record is touched, so a bad array leaves *params as it
// was. A record made here is handed to the caller through *params.
int32_t ParseSetJobConfig(const char* text, WriterParamsRecord** params, std::string* error) {
  Frame f;
  const char* cursor = text;
  int32_t r = ReadFrame(text ? &cursor : nullptr, "SetJobConfig", kOptionArray, &f, error);
  if (r) return r;
  OptionArray* a = f.values[0]->array;
  int32_t v[14] = {};
  for (int32_t i = 0; i < 14; ++i) {
    const Element& e = kElements[i];
    int32_t got = GetArrayInt(a, i + 1, &v[i]);
    const char* what = nullptr;
    if (got == kOptionNotFound) {
      // The last element may be missing: an array of 13 gets mono code 0, which means no encoding.
      // A gap at any other place is an underflow.
      if (i == 13) {
        v[i] = 0;
        continue;
      }
      what = "underflow";
    } else if (got != kOptionOk) {
      // Messages count from 1: a resolution of 5 at index 6 gives "SetJobConfig arg 7 out of
      // range".
      what = "has invalid type";
    } else if (!(e.code && v[i] == 0) && (v[i] < e.low || v[i] > e.high)) {
      what = "out of range";
    }
    if (what) {
      *error = "SetJobConfig arg " + std::to_string(i + 1) + " " + what + "\n";
      return kParseError;
    }
  }
  WriterParamsRecord* p = *params ? *params : NewUnsetWriterParams();
  if (!p) {
    *error = "memory exhausted";
    return kParseFailure;
  }
  *params = p;
  // Set before the loop below, because ApplyCode chooses the lossless filter by this level.
  p->CompatibilityLevel = PDFCompatibility::PDF11;
  p->CompressPages = v[2];
  p->ASCII85EncodePages = v[3];
  p->SubsetFonts = v[4];
  ImageClassParams* classes[] = {&p->Color, &p->Gray, &p->Mono};
  for (int32_t i = 0; i < 3; ++i) {
    classes[i]->Resolution = v[6 + 3 * i];
    ApplyCode(classes[i], v[7 + 3 * i], i == 2, *p->CompatibilityLevel);
  }
  return kParseOk;
}

// Checks write straight into the record. On an error a record made here is deleted and *params
// stays null, while a record of the caller's keeps the fields accepted before the failure.
int32_t ParseVaprillerParams(const char** text, WriterParamsRecord** params, std::string* error) {
  Frame f;
  int32_t r = ReadFrame(text && *text ? text : nullptr, "setvaprillerparams", kOptionDict, &f, error);
  if (r) return r;
  bool made = !*params;
  WriterParamsRecord* p = made ? NewZeroWriterParams() : *params;
  if (!p) {
    *error = "memory exhausted";
    return kParseFailure;
  }
  OptionDict* d = f.values[0]->dict;
  Checker c{error};
  float version = 0;
  r = GetDictNumber(d, "/CompatibilityLevel", &version);
  // An absent level is set to PDF 1.1 even in a record that already had another one.
  if (r == kOptionNotFound) {
    p->CompatibilityLevel = PDFCompatibility::PDF11;
  } else if (r != kOptionOk) {
    c.Invalid("/CompatibilityLevel");
  } else if (std::optional<PDFCompatibility> level = CompatibilityOfOptionNumber(version)) {
    p->CompatibilityLevel = *level;
  } else {
    c.Range("/CompatibilityLevel");
  }
  c.Bool(d, "/CompressPages", &p->CompressPages);
  c.Bool(d, "/ASCII85EncodePages", &p->ASCII85EncodePages);
  c.Bool(d, "/SubsetFonts", &p->SubsetFonts);
  c.Int(d, "/MaxSubsetPct", &p->MaxSubsetPct, 0, 100);
  c.Bool(d, "/EmbedAllFonts", &p->EmbedAllFonts);
  c.Names(d, "/AlwaysEmbed", &p->AlwaysEmbed);
  c.Names(d, "/NeverEmbed", &p->NeverEmbed);
  CheckClass(&c, d, kColorImageKeys, &p->Color, false);
  CheckClass(&c, d, kGrayImageKeys, &p->Gray, false);
  CheckClass(&c, d, kMonoImageKeys, &p->Mono, true);
  c.Bool(d, "/ConvertCMYKImagesToRGB", &p->ConvertCMYKImagesToRGB);
  c.Bool(d, "/PreserveOPIComments", &p->PreserveOPIComments);
  // The count limits the names: the third transfer name is accepted for /TransferFunctionInfo but
  // not for /UCRandBGInfo.
  c.Choice(d, "/UCRandBGInfo", kTransferNames, 2, &p->UCRandBGInfo, true);
  c.Choice(d, "/TransferFunctionInfo", kTransferNames, 3, &p->TransferFunctionInfo, true);
  c.Bool(d, "/PreserveOverprintSettings", &p->PreserveOverprintSettings);
  c.Bool(d, "/PreserveHalftoneInfo", &p->PreserveHalftoneInfo);
  c.Choice(d, "/ColorConversionStrategy", kColorStrategyNames, 3, &p->ColorConversionStrategy, true);
  if (!c.failed) {
    const char* n = nullptr;
    // Only checked to be a name; its value is not stored.
    int32_t u = GetDictName(d, "/UncalibratedColorConversion", &n);
    if (u != kOptionOk && u != kOptionNotFound) c.Invalid("/UncalibratedColorConversion");
  }
  if (c.failed) {
    if (made) delete p;
    return kParseError;
  }
  FreeOptionValue(p->Dictionary);
  // The record takes over the parsed dictionary in place of its old one. The slot must be cleared,
  // or the frame's destructor would free what the record now holds.
  p->Dictionary = f.values[0];
  f.values[0] = nullptr;
  *params = p;
  return kParseOk;
}

int32_t ParseSetPageDevice(const char* text, WriterParamsRecord** params, std::string* error) {
  Frame f;
  const char* cursor = text;
  int32_t r = ReadFrame(text ? &cursor : nullptr, "setpagedevice", kOptionDict, &f, error);
  if (r) return r;
  OptionDict* d = f.values[0]->dict;
  float resolution = 0, width = 0, height = 0;
  OptionArray* a = nullptr;
  r = GetDictArray(d, "/HWResolution", &a);
  bool hasResolution = r == kOptionOk;
  // Only the first number is used: [600 300] gives 600. An empty array is reported as an invalid
  // type.
  if ((r != kOptionOk && r != kOptionNotFound) || (hasResolution && GetArrayNumber(a, 1, &resolution) != kOptionOk)) {
    *error = "/HWResolution has invalid type\n";
    return kParseError;
  }
  r = GetDictArray(d, "/PageSize", &a);
  bool hasSize = r == kOptionOk;
  if ((r != kOptionOk && r != kOptionNotFound) ||
      (hasSize && (GetArrayNumber(a, 1, &width) != kOptionOk || GetArrayNumber(a, 2, &height) != kOptionOk))) {
    *error = "/PageSize has invalid type\n";
    return kParseError;
  }
  // Reached only after both keys have passed, so an error neither creates nor changes a record.
  WriterParamsRecord* p = *params ? *params : NewZeroWriterParams();
  if (!p) {
    *error = "memory exhausted";
    return kParseFailure;
  }
  *params = p;
  if (hasResolution) p->HWResolution = Rounded(resolution);
  // An absent key leaves its fields as they were; [612 792] sets width 612 and height 792.
  if (hasSize) {
    p->PageWidth = Rounded(width);
    p->PageHeight = Rounded(height);
  }
  return kParseOk;
}
