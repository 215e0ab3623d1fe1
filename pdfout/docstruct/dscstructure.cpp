// The DSC document structure: the parse states of a document, nested contexts, the recorded header and page values and the queries.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pdfout/docstruct/dscparser.h"

namespace {

using namespace dsc;

// Only space and tab count as blank. The terminating NUL does not, so DscSkipBlanks stops at the
// end of a string without a length check; it needs a non-null, terminated argument.
bool DscIsBlank(char c) { return c == ' ' || c == '\t'; }
const char* DscSkipBlanks(const char* t) {
  while (DscIsBlank(*t)) ++t;
  return t;
}

// --- contexts -------------------------------------------------------------------

DSCContext* PushContext(DSCParser* p, int32_t cls, int32_t kind, DSCHandler handler, int32_t opening, int32_t end) {
  auto* c = new DSCContext();
  c->cls = cls;
  c->kind = kind;
  c->handler = handler;
  c->openingCode = opening;
  c->endCode = end;
  c->outer = p->stack;
  p->stack = c;
  return c;
}

// The ops table and each of its entries are optional; a missing one means the event is silently
// dropped. The same holds for the other notification helpers below.
void DscContextBegins(DSCParser* p, DSCContext* c) {
  if (p->ops && p->ops->contextBegins) p->ops->contextBegins(p->ops, p, c->cls, c->kind, p->client);
}
void DscContextEnds(DSCParser* p, DSCContext* c) {
  if (p->ops && p->ops->contextEnds) p->ops->contextEnds(p->ops, p, c->cls, c->kind, p->client);
}
void HeaderEnded(DSCParser* p) {
  if (p->ops && p->ops->headerEnded) p->ops->headerEnded(p->ops, p, p->client);
}
void PrologEnded(DSCParser* p) {
  if (p->ops && p->ops->prologEnded) p->ops->prologEnded(p->ops, p, p->client);
}

// Context ends, then pop; the client may have released the parser meanwhile.
void CloseInnermost(DSCParser* p) {
  if (!p->stack) return;
  // The callback runs while the context is still on the stack, so the client can still read its
  // values.
  DscContextEnds(p, p->stack);
  PopDSCContext(p);
}

// --- values -------------------------------------------------------------------

enum DscMode { kDscNormal, kDscDefaults, kDscTrailer };

// A keyword's flag; the codes below 0 (code follows, an unknown comment, no
// text) are no keyword's and have none, whatever their bits.
bool Flagged(int32_t code, int32_t flag) { return code >= 0 && (code & flag) != 0; }

// The word must stand alone: blanks may surround it, but any other text after it makes the whole
// argument an ordinary value.
bool IsAtend(const char* rest) {
  const char* t = DscSkipBlanks(rest);
  if (std::strncmp(t, "(atend)", 7) != 0) return false;
  return *DscSkipBlanks(t + 7) == '\0';
}

// Whether a value of code is to be taken now; "(atend)" marks it deferred.
bool TakeValue(DSCValues& v, int32_t code, const char* rest, DscMode mode) {
  // A code without the atend flag cannot be deferred, so a trailer never supplies it, and
  // elsewhere a repeat is ignored once a value has been recorded.
  if (!Flagged(code, kDSCFlagAtend)) return mode != kDscTrailer && !v.seen.count(code);
  bool atend = IsAtend(rest);
  if (mode == kDscTrailer) {
    // A trailer value counts only if the header or page start said "(atend)" for the same code.
    // Another "(atend)" here leaves the deferral open for a later line.
    if (atend || !v.deferred.count(code)) return false;
    // The deferral is used up here, before the value is parsed. The caller sets the seen mark
    // again only if parsing succeeds; after a failure a further trailer line is refused, since
    // nothing is deferred any more.
    v.deferred.erase(code);
    v.seen.erase(code);
    return true;
  }
  if (mode == kDscDefaults) return !atend && !v.seen.count(code);
  // The first statement decides, whether it was a value or a deferral. After "(atend)" a real
  // value in the same section is ignored and only the trailer can supply it.
  if (v.seen.count(code) || v.deferred.count(code)) return false;
  if (atend) {
    v.deferred.insert(code);
    return false;
  }
  return true;
}

// Saturates at the int32_t range; not-a-number gives 0.
int32_t RoundHalfAway(float f) {
  double r = f < 0 ? std::ceil(static_cast<double>(f) - 0.5) : std::floor(static_cast<double>(f) + 0.5);
  // Only not-a-number differs from itself. It has to be caught before the range tests, which it
  // would pass, because casting it to an integer is undefined.
  if (!(r == r)) return 0;
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// Stores four rounded coordinates in the order read. Each scan continues where the previous one
// stopped. There is no failure path, so the caller always marks the value as seen.
bool Box(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  std::vector<int32_t> box(4);
  for (int32_t i = 0; i < 4; ++i) {
    float f;
    rest = ScanDSCReal(p, rest, &f);
    box[i] = RoundHalfAway(f);
  }
  v.numbers[code] = box;
  return true;
}

// Names are added in front: the list holds them newest first.
bool NameList(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  // The entry is created even if no name follows, so QueryDSCPage can look up a seen font list
  // without checking that it exists.
  auto& list = v.lists[code];
  std::string token;
  for (;;) {
    int32_t c;
    rest = ScanDSCToken(p, rest, &token, &c);
    if (c == -1) break;
    list.insert(list.begin(), CopyDSCText(token));
  }
  return true;
}

// Keeps only the bytes from 0x21 to 0x7E and warns at most once per name. The result is never
// empty: a name with nothing left, or no token at all, becomes Courier.
std::string FontName(DSCParser* p, const std::string& token) {
  std::string name;
  bool warned = false;
  for (char ch : token) {
    if (static_cast<unsigned char>(ch) > 0x20 && static_cast<unsigned char>(ch) < 0x7F) name.push_back(ch);
    else if (!warned) {
      DSCWarning(p, "Ignoring nonprintable character in fontname");
      warned = true;
    }
  }
  if (name.empty()) {
    DSCWarning(p, "Missing fontname, using Courier");
    name = "Courier";
  }
  return name;
}

bool ProcSetList(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  auto& list = v.lists[code];
  std::string token;
  for (;;) {
    int32_t c;
    rest = ScanDSCToken(p, rest, &token, &c);
    if (c == -1) break;
    float version;
    uint32_t revision;
    // Each name is followed by a version and a revision. They are read only to move past them;
    // otherwise the next round would take them for names.
    rest = ScanDSCReal(p, rest, &version);
    rest = ScanDSCUInt(p, rest, &revision);
    list.insert(list.begin(), CopyDSCText(token));
  }
  return true;
}

bool IsResourceType(int32_t c) {
  return c == Encoding || c == File || c == Font || c == Form || c == Pattern || c == ProcSet;
}

// A type word applies to all names after it until the next type word. With the types Font and
// ProcSet, the line "font A B procset P 1.0 0" gives three entries, newest first: P under the
// procset type, then B and A under the font type.
bool ResourceList(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  auto& list = v.lists[code];
  std::string token;
  int32_t type = -1;
  for (;;) {
    int32_t c;
    rest = ScanDSCToken(p, rest, &token, &c);
    if (c == -1) break;
    if (IsResourceType(c)) {
      type = c;
      continue;
    }
    // A name before any type word is dropped, and so is a token that is itself a known keyword but
    // no resource type. The current type stays in force for the names that follow.
    if (type < 0 || c >= 0) {
      DSCWarning(p, "Ignoring unknown resource type");
      continue;
    }
    std::string name = type == Font ? FontName(p, token) : CopyDSCText(token);
    // Only procset names carry a version and revision here; they are skipped so that they do not
    // become resource names.
    if (type == ProcSet) {
      float version;
      uint32_t revision;
      rest = ScanDSCReal(p, rest, &version);
      rest = ScanDSCUInt(p, rest, &revision);
    }
    list.insert(list.begin(), std::string(DSCKeywordText(type)) + " " + name);
  }
  return true;
}

// Packs the colours into one number: cyan 1, magenta 2, yellow 4, black 8. "Cyan Black" is stored
// as 9. Unknown words only warn, and a line without any known colour is still recorded, as 0.
bool ProcessColors(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  int32_t bits = 0;
  std::string token;
  for (;;) {
    int32_t c;
    rest = ScanDSCToken(p, rest, &token, &c);
    if (c == -1) break;
    if (c == Cyan) bits |= 1;
    else if (c == Magenta) bits |= 2;
    else if (c == Yellow) bits |= 4;
    else if (c == Black) bits |= 8;
    else DSCWarning(p, "Unknown process color");
  }
  v.numbers[code] = {bits};
  return true;
}

// Reads entries made of a fixed number of components and then a colour name: four components for
// CMYK, three for RGB. Only the names are kept, newest first; the components are just checked for
// the range 0 to 1.
bool CustomColors(DSCParser* p, DSCValues& v, int32_t code, const char* rest, int32_t components) {
  auto& list = v.lists[code];
  std::string token;
  while (*DscSkipBlanks(rest)) {
    bool ok = true;
    for (int32_t i = 0; i < components; ++i) {
      float f;
      rest = ScanDSCReal(p, rest, &f);
      if (f < 0 || f > 1) ok = false;
    }
    int32_t c;
    // The name is read even when a component was out of range, so that the next entry starts at
    // the right place. Only the bad entry is lost.
    rest = ScanDSCToken(p, rest, &token, &c);
    if (!ok) DSCWarning(p, "Color values must be between 0 and 1");
    else if (c != -1) list.insert(list.begin(), CopyDSCText(token));
    // Numbers without a name after them end the list.
    if (c == -1) break;
  }
  return true;
}

// One word out of a set; false (and the warning) for any other.
bool Word(DSCParser* p, DSCValues& v, int32_t code, const char* rest, std::initializer_list<int32_t> allowed,
          const char* warning) {
  int32_t c;
  std::string token;
  // Only the first token is examined; anything after it is ignored. What gets stored is the
  // keyword's code, not its text. On false nothing is stored and the caller leaves the code
  // unseen, so a later comment can still supply it.
  ScanDSCToken(p, rest, &token, &c);
  for (int32_t a : allowed)
    if (a == c) {
      v.numbers[code] = {c};
      return true;
    }
  DSCWarning(p, warning);
  return false;
}

// Takes four integers, each -1, 0 or 1, with or without an opening bracket. They are collected in
// a local vector and stored only when all four pass, so a bad line leaves an earlier value
// untouched.
bool ParseViewingOrientation(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  const char* t = DscSkipBlanks(rest);
  if (*t == '[') ++t;
  std::vector<int32_t> m(4);
  for (int32_t i = 0; i < 4; ++i) {
    t = ScanDSCInt(p, t, &m[i]);
    if (m[i] < -1 || m[i] > 1) {
      DSCWarning(p, "Illegal value for %%ViewingOrientation");
      return false;
    }
  }
  v.numbers[code] = m;
  return true;
}

bool ParseRequirements(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  static const char* const kWords[] = {"collate", "color", "duplex", "faceup", "fax", "fold", "jog",
                                       "manualfeed", "numcopies", "punch", "resolution", "rollfed", "staple"};
  auto& list = v.lists[code];
  // Each call replaces the list instead of adding to it, unlike the other list parsers. The
  // entries are kept in the order of the line.
  list.clear();
  const char* t = rest;
  auto graphic = [](char ch) { return static_cast<unsigned char>(ch) > 0x20 && static_cast<unsigned char>(ch) < 0x7F; };
  for (;;) {
    while (*t && !graphic(*t)) {
      if (!DscIsBlank(*t)) DSCWarning(p, "Ignoring nongraphic character in Requirements list");
      ++t;
    }
    if (!*t) break;
    // A word ends at a blank or its value; other bytes outside the graphic
    // class are dropped from it.
    std::string word;
    for (; *t && !DscIsBlank(*t) && *t != '('; ++t) {
      if (graphic(*t)) word.push_back(*t);
      else DSCWarning(p, "Ignoring nonprintable character in name");
    }
    std::string value;
    if (*t == '(') {
      while (*t && *t != ')') value.push_back(*t++);
      if (*t == ')') ++t;
      value.erase(0, 1);
    }
    bool known = false;
    for (const char* w : kWords) known |= word == w;
    if (!known) {
      // An unknown word is dropped together with its value. This also covers a parenthesis with no
      // word before it: its value has already been consumed, so the loop still moves forward.
      DSCWarning(p, "Unknown requirement name");
      continue;
    }
    auto unsignedValue = [&] { return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos; };
    // These checks only warn; a known word with a doubtful value is still added to the list below.
    if (word == "fold" && value.empty()) DSCWarning(p, "Fold requires a style");
    else if (word == "numcopies" && !unsignedValue()) DSCWarning(p, "numcopies requires an unsigned number");
    else if (word == "punch" && !value.empty() && !unsignedValue()) DSCWarning(p, "punch requires an unsigned integer");
    else if (word == "resolution" && value.find(',') == std::string::npos)
      DSCWarning(p, "resolution requires (x,y) values");
    else if ((word == "color" && !value.empty() && value != "separation") ||
             (word == "duplex" && !value.empty() && value != "tumble"))
      DSCWarning(p, "Unknown style name");
    else if (word == "staple" && !value.empty() && value.find_first_not_of("positionrt ") != std::string::npos)
      DSCWarning(p, "Unknown style name for staple");
    // The entry is put together again from the filtered word and its value. Empty parentheses
    // disappear, so "duplex()" is stored as "duplex".
    list.push_back(value.empty() ? word : word + "(" + value + ")");
  }
  return true;
}

bool Text(DSCParser* p, DSCValues& v, int32_t code, const char* rest) {
  ScanDSCTextArg(p, rest, &v.texts[code]);
  return true;
}

// Records a value of a page-level comment into a page record.
void RecordPage(DSCParser* p, DSCContext* doc, DSCPageRecord& page, int32_t code, const char* rest, DscMode mode) {
  DSCValues& v = page.v;
  if (!TakeValue(v, code, rest, mode)) return;
  bool ok = true;
  switch (code) {
    case PageBoundingBox: ok = Box(p, v, code, rest); break;
    case PageCustomColors:
    case PageFiles:
    case PageFonts: ok = NameList(p, v, code, rest); break;
    case PageMedia: {
      std::string token;
      ScanDSCToken(p, rest, &token, nullptr);
      token = CopyDSCText(token);
      // The name is compared with the media names in the document header. An undeclared one brings
      // a warning but is stored all the same.
      const auto& media = doc->header.lists[DocumentMedia];
      bool declared = false;
      for (const std::string& m : media) declared |= m == token;
      if (!declared) DSCWarning(p, "Page media not declared for the document");
      v.texts[code] = token;
      break;
    }
    case PageOrientation: ok = Word(p, v, code, rest, {Portrait, Landscape}, "Unknown Orientation"); break;
    case PageProcessColors: ok = ProcessColors(p, v, code, rest); break;
    case PageRequirements: ok = ParseRequirements(p, v, code, rest); break;
    case PageResources: ok = ResourceList(p, v, code, rest); break;
    case ViewingOrientation: ok = ParseViewingOrientation(p, v, code, rest); break;
    // Codes without a case here return before the seen mark is set. That mark promises a stored
    // value, and the queries rely on it.
    default: return;
  }
  if (ok) {
    v.seen.insert(code);
    // The page now has a value of its own, so the one copied from the defaults no longer counts as
    // inherited.
    v.inherited.erase(code);
  }
}

// Stores the plate colour in the document's current page; the first one on a page wins. The
// document can be null, because Generic looks it up from whatever context is innermost.
void RecordPlate(DSCParser* p, DSCContext* doc, const char* rest) {
  if (!doc) return;
  DSCValues& v = doc->page.v;
  if (v.seen.count(PlateColor)) return;
  std::string token;
  ScanDSCToken(p, rest, &token, nullptr);
  v.texts[PlateColor] = CopyDSCText(token);
  v.seen.insert(PlateColor);
  v.inherited.erase(PlateColor);
}

// Decides which codes the header and trailer states pass to RecordHeader. The two lists must stay
// in step: a code added only here would reach the default case there and be dropped without a
// warning.
bool IsHeaderComment(int32_t code) {
  switch (code) {
    case BoundingBox: case CMYKCustomColor: case RGBCustomColor: case DocumentCustomColors: case DocumentFonts:
    case DocumentNeededFiles: case DocumentNeededFonts: case DocumentSuppliedFiles: case DocumentSuppliedFonts:
    case DocumentNeededProcSets: case DocumentProcSets: case DocumentSuppliedProcSets:
    case DocumentNeededResources: case DocumentSuppliedResources: case DocumentProcessColors: case DocumentData:
    case DocumentMedia: case DocumentPrinterRequired: case Emulation: case Extensions: case For: case Routing:
    case OperatorMessage: case OperatorIntervention: case LanguageLevel: case Orientation: case PageOrder:
    case Pages: case ProofMode: case Requirements: case Copyright: case CreationDate: case Creator: case Title:
    case Version:
      return true;
    default:
      return false;
  }
}

// Records a header value of a document (also from its trailer).
void RecordHeader(DSCParser* p, DSCContext* doc, int32_t code, const char* rest, DscMode mode) {
  DSCValues& v = doc->header;
  if (code == Requirements) {
    // Requirements bypass TakeValue: the last line wins, because the parser clears the list each
    // time, and a trailer line is ignored.
    if (mode == kDscNormal) ParseRequirements(p, v, code, rest), v.seen.insert(code);
    return;
  }
  if (!TakeValue(v, code, rest, mode)) return;
  bool ok = true;
  switch (code) {
    case BoundingBox: ok = Box(p, v, code, rest); break;
    case CMYKCustomColor: ok = CustomColors(p, v, code, rest, 4); break;
    case RGBCustomColor: ok = CustomColors(p, v, code, rest, 3); break;
    case DocumentCustomColors: case DocumentFonts: case DocumentNeededFiles: case DocumentNeededFonts:
    case DocumentSuppliedFiles: case DocumentSuppliedFonts:
      ok = NameList(p, v, code, rest);
      break;
    case DocumentNeededProcSets: case DocumentProcSets: case DocumentSuppliedProcSets:
      ok = ProcSetList(p, v, code, rest);
      break;
    case DocumentNeededResources: case DocumentSuppliedResources: ok = ResourceList(p, v, code, rest); break;
    case DocumentProcessColors: ok = ProcessColors(p, v, code, rest); break;
    case DocumentData:
      ok = Word(p, v, code, rest, {Clean7Bit, Clean8Bit, Binary}, "Unknown DocumentData type");
      break;
    case DocumentMedia: {
      // name width height weight colour type, one entry after another
      auto& names = v.lists[code];
      std::string token;
      for (;;) {
        int32_t c;
        rest = ScanDSCToken(p, rest, &token, &c);
        if (c == -1) break;
        // Only the medium's name is kept, and in the order of the line, not newest first. The
        // three numbers and two words after it are read to reach the next name. RecordPage checks
        // page media against this list.
        names.push_back(CopyDSCText(token));
        float f;
        for (int32_t i = 0; i < 3; ++i) rest = ScanDSCReal(p, rest, &f);
        rest = ScanDSCToken(p, rest, &token, nullptr);
        rest = ScanDSCToken(p, rest, &token, nullptr);
      }
      break;
    }
    case DocumentPrinterRequired: {
      std::string a, b;
      rest = ScanDSCToken(p, rest, &a, nullptr);
      rest = ScanDSCToken(p, rest, &b, nullptr);
      v.texts[code] = a + " " + b;
      break;
    }
    case Emulation:
      ok = Word(p, v, code, rest, {Diablo630, Fx100, Hpgl, Hplj, Impress, Lj2000, Ti855}, "Unknown emulation");
      break;
    case Extensions: {
      std::string token;
      // One bit per extension: CMYK 1, Composite 2, DPS 4, FileSystem 8. "DPS CMYK" gives 5. An
      // unknown word warns and adds no bit.
      int32_t bits = 0;
      for (;;) {
        int32_t c;
        rest = ScanDSCToken(p, rest, &token, &c);
        if (c == -1) break;
        if (c == CMYK) bits |= 1;
        else if (c == Composite) bits |= 2;
        else if (c == DPS) bits |= 4;
        else if (c == FileSystem) bits |= 8;
        else DSCWarning(p, "Unknown extension");
      }
      v.numbers[code] = {bits};
      break;
    }
    case For: case Routing: case OperatorMessage: case Copyright: case CreationDate: case Creator: case Title:
      ok = Text(p, v, code, rest);
      break;
    case OperatorIntervention:
      // With no text after the keyword nothing is recorded, and the code stays open for a later
      // comment.
      ok = *DscSkipBlanks(rest) != '\0' && Text(p, v, code, rest);
      break;
    case LanguageLevel:
    case Pages: {
      uint32_t n;
      ScanDSCUInt(p, rest, &n);
      v.numbers[code] = {static_cast<int32_t>(n)};
      break;
    }
    case Orientation: ok = Word(p, v, code, rest, {Portrait, Landscape}, "Unknown Orientation"); break;
    case PageOrder: ok = Word(p, v, code, rest, {Ascend, Descend, Special}, "Unknown PageOrder"); break;
    case ProofMode:
      ok = Word(p, v, code, rest, {TrustMe, Substitute, NotifyMe}, "Unknown value for ProofMode");
      break;
    case Version: {
      float f;
      uint32_t r;
      rest = ScanDSCReal(p, rest, &f);
      ScanDSCUInt(p, rest, &r);
      // The version goes into the reals and the revision into the numbers under the same code.
      // QueryDSCDocument hands out only the numbers, so it reports the revision.
      v.reals[code] = f;
      v.numbers[code] = {static_cast<int32_t>(r)};
      break;
    }
    default: return;
  }
  // The mark is set only after the value has been stored. QueryDSCDocument tests it and then uses
  // at(), which throws if the entry is missing.
  if (ok) v.seen.insert(code);
}

// Text comments of a document's or resource's header.
bool RecordTexts(DSCParser* p, DSCContext* c, int32_t code, const char* rest) {
  // A code with the atend bit set is at least as large as that flag, so the numeric bound keeps
  // deferrable comments out.
  if (!Flagged(code, kDSCFlagText) || code >= kDSCFlagAtend) return false;
  if (c->header.seen.count(code)) return true;
  if (code == Version) {
    RecordHeader(p, c, code, rest, kDscNormal);
  } else {
    ScanDSCTextArg(p, rest, &c->header.texts[code]);
    c->header.seen.insert(code);
  }
  return true;
}

// Looks at the raw line, since the code -2 alone does not tell "% text" from an unknown "%%Name".
// A lone comment sign or one followed by a blank is an ordinary comment, and that ends a header.
bool OrdinaryComment(DSCParser* p) {
  const char* line = p->currentLine;
  return line && (line[1] == '\0' || DscIsBlank(line[1]));
}

bool IsPageLevel(int32_t code) { return Flagged(code, kDSCFlagPage); }
// Besides the page-level codes that may be deferred, this accepts PageFiles and PageFonts whatever
// their flags. Header uses it to ignore such comments, PageTrailer_ to pick those it records.
bool IsPageAtendOnly(int32_t code) {
  return code == PageFiles || code == PageFonts || (Flagged(code, kDSCFlagPage) && Flagged(code, kDSCFlagAtend));
}

// --- handlers ------------------------------------------------------------------

void Header(DSCParser*, int32_t, const char*);
void AfterHeader(DSCParser*, int32_t, const char*);
void Defaults(DSCParser*, int32_t, const char*);
void BeforeProlog(DSCParser*, int32_t, const char*);
void Prolog(DSCParser*, int32_t, const char*);
void AfterProlog(DSCParser*, int32_t, const char*);
void Setup(DSCParser*, int32_t, const char*);
void BetweenPages(DSCParser*, int32_t, const char*);
void PageStart(DSCParser*, int32_t, const char*);
void PageSetup(DSCParser*, int32_t, const char*);
void PageBody(DSCParser*, int32_t, const char*);
void PageTrailer_(DSCParser*, int32_t, const char*);
void DocTrailer(DSCParser*, int32_t, const char*);
void ResourceHeader(DSCParser*, int32_t, const char*);
void ResourceBody(DSCParser*, int32_t, const char*);
void Generic(DSCParser*, int32_t, const char*);

// The handler stored in a context is its parse state. A nested context therefore has a state of
// its own, and when it is popped the outer one goes on where it stood.
void SetState(DSCParser* p, DSCHandler h) {
  if (p->stack) p->stack->handler = h;
}
// Goes to a state that handles the same code at once.
void Hand(DSCParser* p, DSCHandler h, int32_t code, const char* rest) {
  // The state is set before the call because the handler may itself move on or close the context.
  // Setting it afterwards would undo that.
  SetState(p, h);
  h(p, code, rest);
}

DSCContext* Doc(DSCParser* p) { return FindDocumentContext(p->stack); }

// Deals with a code that the current state has no use for. If it ends the innermost context, that
// context is closed early; if it ends an outer one, everything down to and including that one is
// closed. Otherwise the comment is reported as misplaced and the stack stays as it is.
void EndCodeSearch(DSCParser* p, int32_t code) {
  DSCContext* c = p->stack;
  if (!c) return;
  if (code >= 0 && c->endCode == code) {
    DSCWarning(p, "Premature end of context reached");
    CloseInnermost(p);
    return;
  }
  int32_t n = 1;
  for (DSCContext* o = c->outer; o; o = o->outer) {
    // Counts the innermost context as 1. With a feature inside a resource inside a document, an
    // EndResource matches at n = 2, so the feature and the resource are closed and the document
    // remains.
    ++n;
    if (code < 0 || o->endCode != code) continue;
    char msg[64];
    std::snprintf(msg, sizeof msg, "%d context-layers terminated prematurely", n);
    DSCWarning(p, msg);
    // The stack is tested in each round because a callback may have emptied it.
    for (int32_t i = 0; i < n && p->stack; ++i) CloseInnermost(p);
    return;
  }
  DSCWarning(p, "Misplaced DSC comment");
}

// State of a context whose content is not interpreted: code and unknown comments pass by, and only
// its own end comment closes it normally. Any other known comment goes to the search through the
// outer contexts.
void SkipToEnd(DSCParser* p, int32_t code, const char* rest) {
  if (code == -3 || code == -2) return;
  if (p->stack && code == p->stack->endCode) {
    CheckDSCLineEnd(p, rest);
    CloseInnermost(p);
    return;
  }
  EndCodeSearch(p, code);
}

void Header(DSCParser* p, int32_t code, const char* rest) {
  // The document is remembered so that, after the callback below, the code can tell whether it is
  // still the innermost context.
  DSCContext* doc = p->stack;
  if (IsHeaderComment(code)) {
    RecordHeader(p, doc, code, rest, kDscNormal);
  } else if (code == EndComments) {
    CheckDSCLineEnd(p, rest);
    SetState(p, AfterHeader);
    HeaderEnded(p);
  } else if (code == -2) {
    // An unknown "%%" comment is skipped and the header goes on; an ordinary comment ends it.
    if (OrdinaryComment(p)) {
      SetState(p, AfterHeader);
      HeaderEnded(p);
    }
  } else if (IsPageAtendOnly(code)) {
    // page-level values are not taken in the header
  } else {
    // Anything else ends the header without an EndComments. The line itself still has to be
    // handled, so it goes on to the next state, but only if the client left this document on top
    // of the stack.
    SetState(p, AfterHeader);
    HeaderEnded(p);
    if (p->stack == doc) AfterHeader(p, code, rest);
  }
}

// Optional sections between header and prolog. A preview becomes a nested context and leaves this
// state in place, so defaults may follow it. The first line that belongs to neither moves on and
// is handled again as the start of the prolog.
void AfterHeader(DSCParser* p, int32_t code, const char* rest) {
  if (code == BeginDefaults) {
    CheckDSCLineEnd(p, rest);
    SetState(p, Defaults);
  } else if (code == BeginPreview) {
    // DSCDocumentStart gives both EPSF versions the kind EPSF30, so this one comparison covers
    // them.
    if (p->stack->kind != EPSF30) DSCWarning(p, "Previews should appear only in EPS files.");
    DSCContext* c = PushContext(p, kDSCClassSimple, kDSCSimplePreview, SkipToEnd, code, EndPreview);
    for (int32_t i = 0; i < 2; ++i) c->values[i] = "";
    DscContextBegins(p, c);
  } else if (code == EndComments || code == -2) {
  } else {
    Hand(p, BeforeProlog, code, rest);
  }
}

// Fills the record that StartPage copies into every new page. Only EndDefaults moves on to the
// prolog; code or a comment that is not page-level brings a warning and the section continues.
void Defaults(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (IsPageLevel(code)) RecordPage(p, doc, doc->defaults, code, rest, kDscDefaults);
  else if (code == EndDefaults) {
    CheckDSCLineEnd(p, rest);
    SetState(p, BeforeProlog);
  } else if (code != -2) DSCWarning(p, "Unknown default-page comment");
}

void BeforeProlog(DSCParser* p, int32_t code, const char* rest) {
  if (code == BeginProlog) {
    CheckDSCLineEnd(p, rest);
    SetState(p, Prolog);
  } else if (code == -3) {
    DSCWarning(p, "PostScript code in the prolog should be in the procset resources");
    SetState(p, Prolog);
  } else if (code != -2) {
    DSCWarning(p, "Missing %%BeginProlog comment");
    // A missing section is passed through, not treated as an error. If a Page comment follows the
    // header directly, it travels from AfterHeader through here and Prolog to BetweenPages, with
    // one warning for the missing BeginProlog and one for the missing EndProlog, and then opens
    // the page.
    Hand(p, Prolog, code, rest);
  }
}

void PushResource(DSCParser* p, int32_t code, const char* rest);

void Prolog(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (code == EndProlog) {
    CheckDSCLineEnd(p, rest);
    SetState(p, AfterProlog);
    PrologEnded(p);
  } else if (code == BeginSetup) {
    DSCWarning(p, "%%EndProlog comment is missing.");
    SetState(p, Setup);
    // The client gets the end of the prolog whether or not the comment for it was present. The
    // state is changed first, so that the callback already finds the new one.
    PrologEnded(p);
  } else if (code == Page) {
    DSCWarning(p, "%%EndProlog comment is missing.");
    SetState(p, BetweenPages);
    PrologEnded(p);
    if (p->stack == doc) BetweenPages(p, code, rest);
  } else if (code == BeginFile || code == BeginProcSet || code == BeginResource) {
    // These are pushed directly and do not go through Generic, which would warn that a procset is
    // allowed only in the prolog.
    PushResource(p, code, rest);
  } else if (code == -3 || code == -2) {
  } else {
    Generic(p, code, rest);
  }
}

// Code between prolog and setup warns and changes nothing. A document without a setup section goes
// straight on to its pages, and the line is handled again there.
void AfterProlog(DSCParser* p, int32_t code, const char* rest) {
  if (code == -3) DSCWarning(p, "PostScript code after the Prolog but before the Setup");
  else if (code == BeginSetup) {
    CheckDSCLineEnd(p, rest);
    SetState(p, Setup);
  } else if (code != -2) Hand(p, BetweenPages, code, rest);
}

void Setup(DSCParser* p, int32_t code, const char* rest) {
  if (code == EndSetup) {
    CheckDSCLineEnd(p, rest);
    SetState(p, BetweenPages);
  } else if (code != -3 && code != -2) Generic(p, code, rest);
}

// The new page begins as a copy of the defaults, and their seen marks become inherited marks. If
// the defaults set an orientation, queries return it until the page gives its own.
void StartPage(DSCContext* doc, const std::string& label, uint32_t ordinal) {
  doc->page = doc->defaults;
  DSCValues& v = doc->page.v;
  v.inherited = v.seen;
  // Without this, TakeValue would treat the page's own comments as repeats of the defaults and
  // ignore them.
  v.seen.clear();
  v.deferred.clear();
  doc->pageLabel = label;
  doc->pageOrdinal = ordinal;
}

void PageContentBegins(DSCParser* p, DSCContext* doc) {
  if (p->ops && p->ops->pageContentBegins) p->ops->pageContentBegins(p->ops, p, &doc->page, p->client);
}
void PageEnds(DSCParser* p, DSCContext* doc) {
  if (p->ops && p->ops->pageEnds) p->ops->pageEnds(p->ops, p, &doc->page, p->client);
}

void BetweenPages(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (code == Page) {
    std::string label;
    rest = ScanDSCToken(p, rest, &label, nullptr);
    uint32_t ordinal;
    rest = ScanDSCUInt(p, rest, &ordinal);
    CheckDSCLineEnd(p, rest);
    StartPage(doc, CopyDSCText(label), ordinal);
    SetState(p, PageStart);
  } else if (code == -3) {
    if (doc->kind == 0) DSCWarning(p, "PostScript code after the Setup but not on any page");
    // Code without a Page comment opens a page with an empty label and the number 1. The warning
    // is limited to plain documents; an EPS file usually holds a single picture and no page
    // comments.
    StartPage(doc, "", 1);
    SetState(p, PageStart);
  } else if (code != -2) {
    Generic(p, code, rest);
  }
}

// Collects the comments directly after Page. Unknown comments do not end this part; a page setup
// or anything else does.
void PageStart(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (IsPageLevel(code) || code == PageFiles || code == PageFonts) {
    RecordPage(p, doc, doc->page, code, rest, kDscNormal);
  } else if (code == BeginPageSetup) {
    CheckDSCLineEnd(p, rest);
    SetState(p, PageSetup);
  } else if (Flagged(code, kDSCFlagPlate)) {
    RecordPlate(p, doc, rest);
  } else if (code != -2) {
    SetState(p, PageBody);
    // The client is told before the line is handled in the body, so it sees the page's values
    // before any content or nested context.
    PageContentBegins(p, doc);
    if (p->stack == doc) PageBody(p, code, rest);
  }
}

void PageSetup(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (code == EndPageSetup) {
    CheckDSCLineEnd(p, rest);
    // With a setup section the content begins only here, after its end, and not at the first line
    // following the page comments.
    SetState(p, PageBody);
    PageContentBegins(p, doc);
  } else if (code != -3 && code != -2) {
    Generic(p, code, rest);
  }
}

// Four comments end a page. PageTrailer and Trailer are used up here, while Page and EOF_ also
// mean something to the next state and are handed on; that state then checks the rest of the line
// itself.
void PageBody(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  DSCHandler next = nullptr;
  bool again = false;
  if (code == Page) next = BetweenPages, again = true;
  else if (code == PageTrailer) next = PageTrailer_;
  else if (code == Trailer) next = DocTrailer;
  else if (code == EOF_) next = DocTrailer, again = true;
  else if (code == -3 || code == -2) return;
  else return Generic(p, code, rest);
  if (!again) CheckDSCLineEnd(p, rest);
  SetState(p, next);
  // The state is already the next one when the client hears of the end. After a PageTrailer
  // comment this comes before the deferred values are read.
  PageEnds(p, doc);
  if (again && p->stack == doc) next(p, code, rest);
}

// Deferred values go into the same page record, which stays in place until the next StartPage. The
// end of the page was already reported by PageBody, so it is not reported again.
void PageTrailer_(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (IsPageAtendOnly(code)) RecordPage(p, doc, doc->page, code, rest, kDscTrailer);
  else if (code == Page) Hand(p, BetweenPages, code, rest);
  else if (code == EOF_) Hand(p, DocTrailer, code, rest);
  else if (code == Trailer) SetState(p, DocTrailer);
  else if (code != -3 && code != -2) Generic(p, code, rest);
}

// Supplies only header values that the header had marked "(atend)"; TakeValue refuses the rest.
// EOF_ closes the document, and if it was the outermost context the stack is then empty.
void DocTrailer(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* doc = p->stack;
  if (Flagged(code, kDSCFlagAtend) && IsHeaderComment(code)) {
    RecordHeader(p, doc, code, rest, kDscTrailer);
  } else if (code == EOF_) {
    CheckDSCLineEnd(p, rest);
    CloseInnermost(p);
  } else if (code != -3) {
    EndCodeSearch(p, code);
  }
}

// Shared by nested resources and by whole files that declare themselves a resource, since
// DSCDocumentStart chooses the same state for those. The first line that is not a header comment
// ends the header and is handled as body, so an end comment closes even a resource without
// content.
void ResourceHeader(DSCParser* p, int32_t code, const char* rest) {
  DSCContext* c = p->stack;
  if (RecordTexts(p, c, code, rest)) return;
  if (code == VMlocation) {
    int32_t w;
    std::string token;
    ScanDSCToken(p, rest, &token, &w);
    if (w != Global && w != Local) DSCWarning(p, "Unknown VMlocation value");
    else c->header.numbers[code] = {w};
  } else if (code == VMusage) {
    uint32_t a, b;
    rest = ScanDSCUInt(p, rest, &a);
    ScanDSCUInt(p, rest, &b);
    c->header.numbers[code] = {static_cast<int32_t>(a), static_cast<int32_t>(b)};
  } else if (code == -2) {
    if (OrdinaryComment(p)) {
      SetState(p, ResourceBody);
      HeaderEnded(p);
    }
  } else {
    SetState(p, ResourceBody);
    HeaderEnded(p);
    if (p->stack == c) ResourceBody(p, code, rest);
  }
}

// Also the state of BeginObject contexts. Unlike SkipToEnd it passes other comments to Generic, so
// further contexts can open inside.
void ResourceBody(DSCParser* p, int32_t code, const char* rest) {
  if (code == -3 || code == -2) return;
  if (p->stack && code == p->stack->endCode) {
    CheckDSCLineEnd(p, rest);
    CloseInnermost(p);
    return;
  }
  Generic(p, code, rest);
}

// Pairs an opening comment with the one that closes its context. The result is kept as the
// context's end code, which SkipToEnd, ResourceBody and EndCodeSearch compare with each incoming
// code.
int32_t EndOf(int32_t code) {
  switch (code) {
    case BeginBinary: return EndBinary;
    case BeginCustomColor: return EndCustomColor;
    case BeginData: return EndData;
    case BeginEmulation: return EndEmulation;
    case BeginFeature: return EndFeature;
    case BeginObject: return EndObject;
    case BeginProcessColor: return EndProcessColor;
    case BeginDocument: return EndDocument;
    case BeginFile: return EndFile;
    case BeginFont: return EndFont;
    case BeginProcSet: return EndProcSet;
    case BeginResource: return EndResource;
    default: return 0;
  }
}

// Resource contexts (also the one-line Include comments).
void PushResource(DSCParser* p, int32_t code, const char* rest) {
  bool oneLine = code == IncludeFile || code == IncludeFont || code == IncludeProcSet || code == IncludeResource;
  // The kind stays 0 for an unknown resource type. The context is pushed all the same, so that its
  // end comment finds a match.
  int32_t kind = 0;
  std::string token;
  int32_t c;
  if (code == BeginResource || code == IncludeResource) {
    rest = ScanDSCToken(p, rest, &token, &c);
    if (IsResourceType(c)) kind = c;
    else DSCWarning(p, "Ignoring unknown resource type");
  } else if (code == BeginFile || code == IncludeFile) {
    kind = File;
  } else if (code == BeginFont || code == IncludeFont) {
    kind = Font;
  } else if (code == BeginProcSet || code == IncludeProcSet) {
    kind = ProcSet;
  } else if (code == BeginDocument) {
    kind = EmbeddedDocument;
  }
  // An embedded document gets two contexts. This resource context waits for EndDocument; its first
  // state is DSCDocumentStart, which reads the inner document's first line and pushes a document
  // context that ends at EOF_.
  DSCHandler handler = code == BeginDocument ? DSCDocumentStart : ResourceHeader;
  DSCContext* ctx = PushContext(p, kDSCClassResource, kind, handler, code, oneLine ? 0 : EndOf(code));
  rest = ScanDSCToken(p, rest, &token, &c);
  ctx->name = kind == Font ? FontName(p, token) : CopyDSCText(token);
  if (kind == ProcSet || kind == EmbeddedDocument) {
    if (*DscSkipBlanks(rest)) {
      float version;
      rest = ScanDSCReal(p, rest, &version);
      // Stored without a seen mark, so a Version comment in the resource's own header is still
      // accepted and replaces it.
      ctx->header.reals[Version] = version;
      if (kind == ProcSet) {
        uint32_t revision;
        ScanDSCUInt(p, rest, &revision);
      } else {
        ScanDSCToken(p, rest, &token, nullptr);
        ctx->values[0] = CopyDSCText(token);
      }
    }
  }
  if (oneLine) {
    if (p->ops && p->ops->oneLineContext) p->ops->oneLineContext(p->ops, p, ctx->cls, ctx->kind, p->client);
    // An Include comment has no end comment, so its context lives only for this one callback. It
    // is popped only if it is still on top, because the client may have changed the stack.
    if (p->stack == ctx) PopDSCContext(p);
    return;
  }
  DscContextBegins(p, ctx);
}

// Opens a context that keeps at most two arguments as text. For BeginData, "1024 Hex Bytes" leaves
// "1024" and "Hex" in the values; the unit is only checked.
void PushSimple(DSCParser* p, int32_t code, const char* rest) {
  int32_t kind = 0;
  DSCHandler handler = SkipToEnd;
  std::string a, b;
  int32_t c;
  switch (code) {
    case BeginBinary: {
      kind = kDSCSimpleBinary;
      uint32_t n;
      ScanDSCUInt(p, rest, &n);
      a = std::to_string(n);
      break;
    }
    case BeginCustomColor:
      kind = kDSCSimpleCustomColor;
      ScanDSCToken(p, rest, &a, nullptr);
      break;
    case BeginData: {
      kind = kDSCSimpleData;
      uint32_t n;
      rest = ScanDSCUInt(p, rest, &n);
      a = std::to_string(n);
      if (*DscSkipBlanks(rest)) {
        rest = ScanDSCToken(p, rest, &b, &c);
        // The warning does not alter the stored text: an unknown type word stays in the second
        // value as written.
        if (c != Hex && c != Binary && c != ASCII) DSCWarning(p, "Unknown data type. Assuming Binary.");
        if (*DscSkipBlanks(rest)) {
          std::string unit;
          ScanDSCToken(p, rest, &unit, &c);
          if (c != Bytes && c != Lines) DSCWarning(p, "Unknown data unit. Assuming Bytes.");
        }
      }
      break;
    }
    case BeginEmulation:
      kind = kDSCSimpleEmulation;
      ScanDSCToken(p, rest, &a, &c);
      if (c != Diablo630 && c != Fx100 && c != Hpgl && c != Hplj && c != Impress && c != Lj2000 && c != Ti855)
        DSCWarning(p, "Unknown emulation");
      break;
    case BeginFeature:
      kind = kDSCSimpleFeature;
      rest = ScanDSCToken(p, rest, &a, nullptr);
      ScanDSCToken(p, rest, &b, nullptr);
      break;
    case BeginObject:
      kind = kDSCSimpleObject;
      // Objects may contain other contexts, so their content is examined; the other kinds here are
      // skipped up to their end comment.
      handler = ResourceBody;
      rest = ScanDSCToken(p, rest, &a, nullptr);
      ScanDSCToken(p, rest, &b, nullptr);
      break;
    case BeginProcessColor:
      kind = kDSCSimpleProcessColor;
      ScanDSCToken(p, rest, &a, &c);
      if (c != Cyan && c != Magenta && c != Yellow && c != Black) DSCWarning(p, "Unknown process color");
      break;
  }
  DSCContext* ctx = PushContext(p, kDSCClassSimple, kind, handler, code, EndOf(code));
  // The values have to be in place before the client is told about the context.
  ctx->values[0] = a;
  ctx->values[1] = b;
  DscContextBegins(p, ctx);
}

// Handles comments that mean the same in several states, mostly those that open a nested context.
// The state handlers call it after sorting out their own codes; what is left over is a plate
// comment or goes to EndCodeSearch.
void Generic(DSCParser* p, int32_t code, const char* rest) {
  switch (code) {
    case BeginBinary: case BeginCustomColor: case BeginData: case BeginEmulation: case BeginFeature:
    case BeginObject: case BeginProcessColor:
      PushSimple(p, code, rest);
      return;
    case BeginProcSet:
      DSCWarning(p, "Procset resources are permitted only in the prolog");
      PushResource(p, code, rest);
      return;
    case BeginDocument: case BeginFile: case BeginFont: case BeginResource: case IncludeFile: case IncludeFont:
    case IncludeProcSet: case IncludeResource:
      PushResource(p, code, rest);
      return;
    case IncludeDocument: case IncludeFeature:
      DSCWarning(p, "Ignoring unknown context type");
      return;
    case ALDImageFileName: DSCOpenOPI13(p, rest); return;
    case BeginOPI: DSCOpenOPI20(p, rest); return;
    case -2: return;
    default:
      if (code >= 0 && (code & kDSCFlagPlate)) {
        // The innermost context may be a resource, so the colour goes to the nearest enclosing
        // document, whose page record holds it.
        RecordPlate(p, Doc(p), rest);
        return;
      }
      EndCodeSearch(p, code);
  }
}

}  // namespace

// Reads the first line of a document, outermost or embedded, and picks kind and first state from
// it. A version line without a type word gives a plain document of kind 0, and the resource types
// start in ResourceHeader instead of Header.
void DSCDocumentStart(DSCParser* p, int32_t code, const char* rest) {
  int32_t kind = 0;
  DSCHandler handler = Header;
  if (code == PSTessaly30 || code == PSTessaly20) {
    std::string token;
    int32_t c;
    ScanDSCToken(p, rest, &token, &c);
    if (c == -1) kind = 0;
    else if (c == EPSF30 || c == EPSF12) kind = EPSF30;
    else if (c == ExitServer) kind = ExitServer;
    else if (c >= ResourceFile && c <= ResourceProcSet) kind = c, handler = ResourceHeader;
    else if (c == Query) DSCFatal(p, "Query jobs not yet implemented");
    else DSCFatal(p, "Unrecognized document type");
  } else if (code == PSTessalyFont || code == FontType1) {
    kind = ResourceFont;
    handler = ResourceHeader;
  } else if (code == Bang) {
    DSCFatal(p, "The file declares that it does not conform to DSC");
  } else {
    DSCFatal(p, "Unrecognized document type");
  }
  // For an embedded document the enclosing context is now finished with its own start. Once the
  // inner document is popped, it should only wait for its end comment. This must happen before the
  // push, while that context is still on top.
  if (p->stack) p->stack->handler = SkipToEnd;
  DSCContext* doc = PushContext(p, kDSCClassDocument, kind, handler, code, EOF_);
  p->state = 1;
  DscContextBegins(p, doc);
}

// Removes the innermost context without telling the client; CloseInnermost does both. Popping the
// last one sets the parser state to 2. An empty stack is left alone.
void PopDSCContext(DSCParser* p) {
  DSCContext* c = p->stack;
  if (!c) return;
  p->stack = c->outer;
  if (!p->stack) p->state = 2;
  // Clears the parser's second pointer to this context, which would otherwise dangle after the
  // delete.
  if (p->opiContext == c) p->opiContext = nullptr;
  delete c;
}

// Searches from the given context outwards, that context included, and returns null if none is a
// document.
DSCContext* FindDocumentContext(DSCContext* c) {
  for (; c; c = c->outer)
    if (c->cls == kDSCClassDocument) return c;
  return nullptr;
}

// Goes through the whole chain and keeps the last match, so from inside an embedded document it
// returns the one that encloses all others.
DSCContext* OutermostDocumentContext(DSCContext* c) {
  DSCContext* last = nullptr;
  for (; c; c = c->outer)
    if (c->cls == kDSCClassDocument) last = c;
  return last;
}

// Returns 1 if the header holds a value that can be queried here, else 0. A value still deferred
// to the trailer is not marked seen and gives 0. Either output pointer may be null, and the one
// that does not fit the code is left untouched.
int32_t QueryDSCDocument(DSCContext* doc, int32_t code, std::vector<int32_t>* numbers, std::string* text) {
  if (!doc || !doc->header.seen.count(code)) return 0;
  const DSCValues& v = doc->header;
  switch (code) {
    case For: case Copyright: case Creator: case Title:
      if (text) *text = v.texts.at(code);
      return 1;
    case Version: case BoundingBox: case Orientation:
      if (numbers) *numbers = v.numbers.at(code);
      return 1;
    default:
      return 0;
  }
}

// Label and number are available for any non-null document. Other values come from the page itself
// or from the defaults it was started with, and 1 or 0 tells whether there was one.
int32_t QueryDSCPage(DSCContext* doc, int32_t code, std::vector<int32_t>* numbers, std::string* text) {
  if (!doc) return 0;
  if (code == PageLabel) {
    if (text) *text = doc->pageLabel;
    return 1;
  }
  if (code == PageNumber) {
    if (numbers) *numbers = {static_cast<int32_t>(doc->pageOrdinal)};
    return 1;
  }
  const DSCValues& v = doc->page.v;
  // Callers may ask for the box under the document's code; on a page it is stored under the page's
  // own.
  int32_t key = code == BoundingBox ? PageBoundingBox : code;
  // A deferred value does not count until the trailer supplies it. Meanwhile a default for the
  // same code is still marked inherited and is returned.
  bool available = (v.seen.count(key) && !v.deferred.count(key)) || v.inherited.count(key);
  if (!available) {
    // A page without an orientation, its own or inherited, takes the one from the document header.
    if (code == PageOrientation) return QueryDSCDocument(doc, Orientation, numbers, text);
    return 0;
  }
  switch (key) {
    case PlateColor:
      if (text) *text = v.texts.at(key);
      return 1;
    case PageFonts: {
      if (text) {
        text->clear();
        // The names are joined by single spaces in list order, which is newest first: a comment
        // naming A and then B is returned as "B A".
        for (const std::string& s : v.lists.at(key)) *text += (text->empty() ? "" : " ") + s;
      }
      return 1;
    }
    case PageBoundingBox: case ViewingOrientation: case PageOrientation:
      if (numbers) *numbers = v.numbers.at(key);
      return 1;
    default:
      return 0;
  }
}
