// The DSC comment parser: the parser record, the line splitter, the keyword table, the tokeniser, the value scanners and the reports.
#include "pdfout/docstruct/dscparser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "interp/base/errors.h"
#include "interp/base/numconv.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdferrors.h"

namespace {

// One spelling and the code it yields. Several spellings may share a code, so text to code is many
// to one.
struct Keyword {
  const char* text;
  int32_t code;
};

// The position of a string here is the base of its code, and FlagsOf lists the same positions by
// number. Inserting or moving an entry therefore shifts the codes of those after it and misplaces
// their flags.
const char* const kTexts[] = {
    "%!PS-Tessaly-3.0", "%!PS-Tessaly-2.0", "%!PS-TessalyFont-1.0:", "%!FontType1-1.0:", "%%+", "%!",
    "%ALDImageFileName:", "%ALDImageID:", "%ALDObjectComments:", "%ALDImageDimensions:", "%ALDImageCropRect:",
    "%ALDImageCropFixed:", "%ALDImagePosition:", "%ALDImageResolution:", "%ALDImageColorType:",
    "%ALDImageColor:", "%ALDImageTint:", "%ALDImageOverprint:", "%ALDImageType:", "%ALDImageGrayMap:",
    "%ALDImageTransparency:", "%%BeginBinary:", "%%BeginCustomColor:", "%%BeginData:", "%%BeginDefaults",
    "%%BeginDocument:", "%%BeginEmulation:", "%%BeginExitServer:", "%%BeginFeature:", "%%BeginFile:",
    "%%BeginFont:", "%%BeginIncludedImage", "%%BeginObject:", "%%BeginOPI:", "%%BeginPageSetup",
    "%%BeginPreview:", "%%BeginProcSet:", "%%BeginProcessColor:", "%%BeginProlog", "%%BeginResource:",
    "%BeginSeparation:", "%%BeginSetup", "%%BoundingBox:", "%%CMYKCustomColor:", "%%Copyright:",
    "%%CreationDate:", "%%Creator:", "%%Vaprilled", "%%DocumentCustomColors:", "%%DocumentData:",
    "%%DocumentFonts:", "%%DocumentMedia:", "%%DocumentNeededFiles:", "%%DocumentNeededFonts:",
    "%%DocumentNeededProcSets:", "%%DocumentNeededResources:", "%%DocumentPrinterRequired:",
    "%%DocumentProcSets:", "%%DocumentProcessColors:", "%%DocumentSuppliedFiles:", "%%DocumentSuppliedFonts:",
    "%%DocumentSuppliedProcSets:", "%%DocumentSuppliedResources:", "%%EO", "%%EOF", "%%Emulation:",
    "%%EndBinary", "%%EndComments", "%%EndCustomColor", "%%EndData", "%%EndDefaults", "%%EndDocument",
    "%%EndEmulation", "%%EndExitServer", "%%EndFeature", "%%EndFile", "%%EndFont", "%%EndIncludedImage",
    "%%EndOPI", "%%EndObject", "%%EndPageSetup", "%%EndPreview", "%%EndProcSet", "%%EndProcessColor",
    "%%EndProlog", "%%EndResource", "%%EndResourceListQuery:", "%%EndSetup", "%%Extensions:", "%%For:",
    "%%ImageCropRect:", "%%ImageDimensions:", "%%ImageFileName:", "%%ImageInks:", "%%ImageOverprint:",
    "%%IncludeDocument:", "%%IncludeFeature:", "%%IncludeFile:", "%%IncludeFont:", "%%IncludeProcSet:",
    "%%IncludeResource:", "%%IncludedImageDimensions:", "%%IncludedImageQuality:", "%%LanguageLevel:",
    "%%MainImage:", "%%OperatorIntervention:", "%%OperatorMessage:", "%%Orientation:", "%%Page:",
    "%%PageBoundingBox:", "%%PageCustomColors:", "%%PageFiles:", "%%PageFonts:", "%%PageMedia:",
    "%%PageOrder:", "%%PageOrientation:", "%%PageProcessColors:", "%%PageRequirements:", "%%PageResources:",
    "%%PageTrailer", "%%Pages:", "%%PlateColor:", "%PlateColor:", "%%ProofMode:", "%%RGBCustomColor:",
    "%%Requirements:", "%%Routing:", "%%TIFFASCIITag:", "%%Title:", "%%Trailer", "%%VMlocation:",
    "%%VMusage:", "%%Version:", "%%ViewingOrientation:", "(atend)", "ASCII", "Ascend", "Binary", "Black",
    "Bytes", "CMYK", "Clean7Bit", "Clean8Bit", "Composite", "Cyan", "DPS", "Descend", "EPSF-3.0", "EPSF-1.2",
    "ExitServer", "FileSystem", "Hex", "Intrinsic", "Landscape", "Lines", "Magenta", "NotifyMe", "Portrait",
    "Process", "Query", "ResourceFile", "ResourceFont", "ResourceForm", "ResourcePattern", "ResourceProcSet",
    "Separation", "Special", "Spot", "Substitute", "TrustMe", "Yellow", "collate", "color", "diablo630",
    "doublegate", "duplex", "encoding", "faceup", "false", "fax", "file", "fold", "font", "form",
    "full_color", "fx100", "global", "hpgl", "hplj", "image", "impress", "jog", "leftgate", "letter",
    "lj2000", "local", "manualfeed", "monochrome", "numcopies", "pageLabel", "pageNumber", "pattern",
    "procset", "punch", "registration", "resolution", "rightgate", "rollfed", "saddle", "staple", "ti855",
    "true", "z-fold"};
constexpr int32_t kTableSize = 213;
// KeywordTable walks kTexts up to kTableSize, so a string added or removed without changing the
// constant must fail the build rather than read past the array or miss entries.
static_assert(sizeof kTexts / sizeof kTexts[0] == kTableSize);

// The header lines real files carry, beside the table's own spellings.
constexpr Keyword kPublished[] = {
    {"%!PS-Adobe-3.0", 0}, {"%!PS-Adobe-2.0", 1}, {"%!PS-AdobeFont-1.0:", 2}, {"%!PS-AdobeFont-1.0", 2},
    {"%!FontType1-1.0", 3}, {"EPSF-2.0", dsc::EPSF30}, {"Resource-File", dsc::ResourceFile},
    {"Resource-Font", dsc::ResourceFont}, {"Resource-Form", dsc::ResourceForm},
    {"Resource-Pattern", dsc::ResourcePattern}, {"Resource-ProcSet", dsc::ResourceProcSet}};

// Gathers the flag bits for one table position by testing it against five position lists. The
// lists may overlap: 42 is only in kAtend, while 109 is in both kAtend and kPage and gets both
// flags.
int32_t FlagsOf(int32_t index) {
  int32_t f = 0;
  static const int32_t kBegins[] = {6, 21, 22, 23, 25, 26, 28, 29, 30, 32, 33, 36, 37, 39, 95, 96, 97, 98, 99, 100};
  static const int32_t kPlate[] = {40, 121, 122};
  static const int32_t kText[] = {44, 45, 46, 128, 132};
  static const int32_t kAtend[] = {42, 43, 48, 50, 52, 53, 54, 55, 57, 58, 59, 60, 61, 62, 107, 109, 110,
                                   111, 112, 114, 115, 116, 118, 120, 124};
  static const int32_t kPage[] = {109, 110, 113, 115, 116, 117, 118, 133};
  for (int32_t i : kBegins) f |= i == index ? kDSCFlagBegins : 0;
  for (int32_t i : kPlate) f |= i == index ? kDSCFlagPlate : 0;
  for (int32_t i : kText) f |= i == index ? kDSCFlagText : 0;
  for (int32_t i : kAtend) f |= i == index ? kDSCFlagAtend : 0;
  for (int32_t i : kPage) f |= i == index ? kDSCFlagPage : 0;
  return f;
}

// Multiplies by 31 and adds each character, then keeps the low seven bits to match the 128
// buckets. For "%!" that is 37 * 31 + 33 = 1180, and 1180 & 127 = 28. Going through signed char
// gives bytes above 0x7F the same hash whether or not plain char is signed on the platform.
uint32_t HashOf(const char* text) {
  uint32_t h = 0;
  for (const char* c = text; *c; ++c) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
  return h & 127u;
}

// Holds the keywords twice: buckets serve the search from text to code, entries the way back from
// code to text.
struct KeywordTable {
  std::vector<Keyword> buckets[128];
  Keyword entries[kTableSize];
  KeywordTable() {
    for (int32_t i = 0; i < kTableSize; ++i) {
      // The flags are added into the code itself, so a handler can test them on the code it
      // receives without another lookup.
      entries[i] = {kTexts[i], i + FlagsOf(i)};
      buckets[HashOf(kTexts[i])].push_back(entries[i]);
    }
    // These spellings go into the buckets only. They are recognised on input, but DSCKeywordText
    // turns their shared code back into the spelling from kTexts.
    for (const Keyword& k : kPublished) buckets[HashOf(k.text)].push_back(k);
  }
};
// Built on first use and constant from then on, so the parsers share one table.
const KeywordTable& Table() {
  static const KeywordTable t;
  return t;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* t) {
  while (IsBlank(*t)) ++t;
  return t;
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Raised by DSCFatal; caught by FeedDSCLine.
struct DSCStop {};

// Reads the first keyword of a comment line into the scratch buffer.
const char* ScanDSCKeyword(DSCParser* p, const char* text, int32_t* code) {
  // Needs at least two characters in text, since both are copied unchecked; DispatchDSCLine sends
  // shorter lines elsewhere. The colon counts as part of the keyword, so "%%Pages: 3" looks up
  // "%%Pages:" and returns " 3", with the blank still in front.
  std::string& k = p->scratch;
  k.assign(text, 2);
  const char* t = text + 2;
  // "%%+" after a blank line is a line of its own with that keyword.
  if (k == "%%" && *t == '+') k.push_back(*t++);
  else
    while (IsLetter(*t) || *t == '!' || *t == '?') k.push_back(*t++);
  if (*t == ':') k.push_back(*t++);
  *code = LookupDSCKeyword(k.c_str());
  // The short spelling "%%EO" is reported as the end-of-file keyword, so handlers have one code to
  // deal with.
  if (*code == dsc::EO) *code = dsc::EOF_;
  return t;
}

// The states say what has been read since the last line end. From kAfterCR to kPercentPercent a
// finished line is still waiting in the buffer; from kLeadingBlanks on it has already been
// dispatched.
enum SplitState { kText, kAfterCR, kAfterLF, kPercent, kPercentPercent, kLeadingBlanks, kIndented, kLineStart };

constexpr int32_t kEnd = -1;

// Cuts the stream into comment lines and hands each to DispatchDSCLine. A finished line is held
// back until the start of the next one is known, because a following "%%+" continues it.
struct Splitter {
  DSCParser* p;
  StreamRecord* in;
  std::string line;
  uint32_t size = 256;  // the buffer's notional size: grows as the 16-bit buffer would

  int32_t Get() { return StreamGetChar(in); }
  void PushBack(int32_t c) {
    // End of input is a negative value and not a character, so there is nothing to return to the
    // stream. Run relies on this where one branch handles both code and end of input.
    if (c >= 0) in->procs->UngetChar(c, in);
  }
  void Dispatch() { DispatchDSCLine(p, line.c_str()); }
  // A failure while the next line is half read first drops that line's rest.
  void DispatchProtected() {
    try {
      Dispatch();
    } catch (...) {
      SkipInputLine(in);
      throw;
    }
  }
  // Adds one character, growing the notional size by half when two or fewer places are left: 256,
  // 384, 576 and so on up to 49816. Once the line holds 49814 characters the next one is fatal.
  void Append(int32_t c) {
    if (line.size() + 2 >= size) {
      // This test also keeps the cast below from losing bits: at most 40000 is multiplied, which
      // gives 60000 and fits 16 bits. DSCFatal throws, so the growth step is not reached from
      // here.
      if (size > 40000) {
        // The rest of the long line is consumed before the throw, so it isn't left in the stream
        // to be read as something else. Setting currentLine lets the report show the text gathered
        // so far.
        SkipInputLine(in);
        p->currentLine = line.c_str();
        DSCFatal(p, "Comment too long.");
      }
      size = static_cast<uint16_t>(size * 3u / 2u);
    }
    line.push_back(static_cast<char>(c));
  }
  // Null text tells the handler that the run of comments is over; DispatchDSCLine turns it into
  // code -3.
  void CodeFollows() { DispatchDSCLine(p, nullptr); }
  static bool LineEnd(int32_t c) { return c == '\n' || c == '\f' || c == '\r'; }

  // The caller has already taken the '%' and the character second from the stream, so both are put
  // back into the line here. The loop then consumes successive comment lines, not just one, until
  // code or the end of input follows.
  void Run(int32_t second) {
    line = "%";
    line.push_back(static_cast<char>(second));
    SplitState st = kText;
    for (;;) {
      int32_t c = Get();
      switch (st) {
        case kText:
          if (c == '\n' || c == '\f') st = kAfterLF;
          else if (c == '\r') st = kAfterCR;
          else if (c == kEnd) { Dispatch(); CodeFollows(); return; }
          else Append(c);
          break;
        case kAfterCR:
        case kAfterLF:
          // CR LF counts as one line end. Moving to kAfterLF means that a further LF is taken as a
          // blank line, which ends any chance of continuation.
          if (st == kAfterCR && c == '\n') st = kAfterLF;
          else if (IsBlank(static_cast<char>(c)) && c != kEnd) { Dispatch(); st = kLeadingBlanks; }
          else if (LineEnd(c)) { Dispatch(); st = kLineStart; }
          else if (c == '%') st = kPercent;
          else if (c == kEnd) { Dispatch(); CodeFollows(); return; }
          else { PushBack(c); Dispatch(); CodeFollows(); return; }
          break;
        case kPercent:
        case kPercentPercent: {
          const char* mark = st == kPercent ? "%" : "%%";
          if (st == kPercent && c == '%') st = kPercentPercent;
          else if (st == kPercentPercent && c == '+') {
            // A continuation joins the waiting line with a blank in place of its "%%+". "%%Title:
            // a" followed by "%%+ b" becomes "%%Title: a  b", with two blanks, since the one after
            // the plus is kept too.
            line.push_back(' ');
            st = kText;
          } else if (c == '\n' || c == '\f' || c == '\r') {
            // The next line was just "%" or "%%" and its end has been read, so no rest needs
            // dropping if this dispatch throws. That short line now becomes the waiting one.
            Dispatch();
            line = mark;
            size = 256;
            st = c == '\r' ? kAfterCR : kAfterLF;
          } else if (c == kEnd) {
            // Two lines are due at the end of input: the one that was waiting and the bare mark
            // after it.
            Dispatch();
            line = mark;
            Dispatch();
            CodeFollows();
            return;
          } else {
            DispatchProtected();
            // The one or two percent signs were consumed while looking for a continuation, so they
            // are restored as the start of the new line, followed by the character that ruled it
            // out.
            line = mark;
            size = 256;
            line.push_back(static_cast<char>(c));
            st = kText;
          }
          break;
        }
        case kLeadingBlanks:
          if (c == ' ' || c == '\t') break;
          if (LineEnd(c)) st = kLineStart;
          else if (c == '%') st = kIndented;
          else { PushBack(c); CodeFollows(); return; }
          break;
        case kIndented:
          if (LineEnd(c)) st = kLineStart;
          else if (c == kEnd) { CodeFollows(); return; }
          break;
        case kLineStart:
          if (c == ' ' || c == '\t') st = kLeadingBlanks;
          else if (LineEnd(c)) break;
          else if (c == '%') { line = "%"; size = 256; st = kText; }
          else { PushBack(c); CodeFollows(); return; }
          break;
      }
    }
  }
};

// Unlinks each context before deleting it, from the innermost outwards, and leaves the stack
// empty.
void ReleaseContexts(DSCParser* p) {
  while (p->stack) {
    DSCContext* c = p->stack;
    p->stack = c->outer;
    delete c;
  }
}

}  // namespace

DSCParser* NewDSCParser() {
  auto* p = new (std::nothrow) DSCParser();
  if (!p) PDFRaiseLimitCheck();
  return p;
}

// Accepts null. While FeedDSCLine is running, a handler may ask for the release, but the parser is
// still in use up the call chain; the request is only noted and FeedDSCLine carries it out at the
// end.
void ReleaseDSCParser(DSCParser* p) {
  if (!p) return;
  if (p->busy) {
    p->releasePending = 1;
    return;
  }
  ReleaseContexts(p);
  delete p;
}

// Runs the splitter over one run of comment lines. Failures don't leave this function: a false
// result from RunProtected or an exception puts the parser in state 3, and later calls then just
// skip their line. The parser may be gone on return if a handler released it.
void FeedDSCLine(DSCParser* p, DSCClientOps* ops, StreamRecord* input, int32_t second, void* client) {
  if (!p || !ops || p->state >= 2) {
    SkipInputLine(input);
    return;
  }
  p->ops = ops;
  p->client = client;
  p->input = input;
  p->busy = 1;
  p->releasePending = 0;
  Splitter s{p, input, {}};
  HandlerFrame f;
  bool stopped = false;
  try {
    if (!RunProtected(f, [&] { s.Run(second); })) stopped = true;
  } catch (...) {
    stopped = true;
  }
  if (stopped) p->state = 3;
  // currentLine may point into the splitter's buffer, which dies with this call.
  p->currentLine = nullptr;
  p->busy = 0;
  if (p->releasePending) {
    // Both busy and releasePending are cleared first; with busy still set, ReleaseDSCParser would
    // only note the request again.
    p->releasePending = 0;
    ReleaseDSCParser(p);
  }
}

// Returns -1 for null text and -2 for an unknown word. The match is exact, including case and a
// trailing colon.
int32_t LookupDSCKeyword(const char* text) {
  if (!text) return -1;
  for (const Keyword& k : Table().buckets[HashOf(text)])
    if (std::strcmp(k.text, text) == 0) return k.code;
  return -2;
}

// The code must include its flags, exactly as the lookup returned it, because whole codes are
// compared. Negative and unknown codes give null.
const char* DSCKeywordText(int32_t code) {
  if (code < 0) return nullptr;
  for (const Keyword& k : Table().entries)
    if (k.code == code) return k.text;
  return nullptr;
}

namespace {

// A byte a plain token may not hold: outside the printable ASCII range.
bool IsNonprintable(unsigned char ch) { return ch < 0x21 || ch > 0x7E; }

void WarnNonprintable(DSCParser* p, unsigned char ch) {
  char msg[64];
  std::snprintf(msg, sizeof msg, "Nonprintable character \\%x in text", ch);
  DSCWarning(p, msg);
}

// Where a value begins: past the blanks, and past the bytes no value may
// hold (each warned).
const char* SkipToValue(DSCParser* p, const char* t) {
  t = SkipBlanks(t);
  while (*t && IsNonprintable(static_cast<unsigned char>(*t))) {
    WarnNonprintable(p, static_cast<unsigned char>(*t));
    t = SkipBlanks(t + 1);
  }
  return t;
}

}  // namespace

// Every call on a text with anything but blanks left moves past at least one
// byte, so the loops over a line's tokens end with the line.
const char* ScanDSCToken(DSCParser* p, const char* text, std::string* buffer, int32_t* code) {
  // Without a buffer the token lands in the parser's scratch string and lasts only until the next
  // scan that uses it.
  std::string& out = buffer ? *buffer : p->scratch;
  out.clear();
  const char* t = SkipToValue(p, text);
  int32_t c = -2;
  if (*t == '\0') {
    c = -1;
  } else if (*t == '(') {
    // A parenthesised token keeps its outer parentheses and may nest: "(a(b)c)" is one token,
    // ended when depth returns to 0. Escaped parentheses take the branch below and don't touch
    // depth.
    int32_t depth = 0;
    bool closed = false;
    while (*t) {
      char ch = *t;
      if (ch == '\\') {
        ++t;
        if (*t == '\0') {
          DSCWarning(p, "Escape-character (\\) at end of string");
          break;
        }
        auto octal = [](char d) { return d >= '0' && d <= '7'; };
        if (octal(t[0])) {
          if (t[1] && t[2] && octal(t[1]) && octal(t[2])) {
            // Three octal digits make one byte: \101 is 64 + 0 + 1 = 65, the letter A. The mask
            // cuts values above 255, such as \777, to their low eight bits.
            out.push_back(static_cast<char>(((t[0] - '0') * 64 + (t[1] - '0') * 8 + (t[2] - '0')) & 0xFF));
          } else {
            DSCWarning(p, "Need 3 octal digits in \\ooo");
            out.push_back('?');
          }
          // Up to three characters are passed over whether or not they were octal, so \12x yields
          // one '?' and the x is lost with it. The test on *t keeps the step inside the text.
          for (int32_t i = 0; i < 3 && *t; ++i) ++t;
        } else {
          out.push_back(*t++);
        }
        continue;
      }
      out.push_back(ch);
      ++t;
      if (ch == '(') ++depth;
      else if (ch == ')' && --depth == 0) {
        closed = true;
        break;
      }
    }
    if (!closed) DSCWarning(p, "Unbalanced parentheses");
    t = SkipBlanks(t);
    c = out == "(atend)" ? dsc::Atend : -2;
  } else {
    while (*t && *t != ' ') {
      unsigned char ch = static_cast<unsigned char>(*t);
      if (ch == '(') {
        DSCWarning(p, "Parenthesis in mid-text");
        // The parenthesis stays unread and opens the next token. The loop can't stop here with
        // nothing consumed, because a token starting with '(' took the branch above.
        break;
      }
      if (IsNonprintable(ch)) {
        // It ends the token and goes with it: the next token starts after it.
        WarnNonprintable(p, ch);
        ++t;
        break;
      }
      out.push_back(*t++);
    }
    t = SkipBlanks(t);
    c = LookupDSCKeyword(out.c_str());
  }
  if (code) *code = c;
  return t;
}

// Reads decimal digits and stops right after them, so "12.5" gives 12 and leaves ".5". Without
// digits the result is 0 with a warning. Larger values wrap modulo 2^32: 4294967297 gives 1.
const char* ScanDSCUInt(DSCParser* p, const char* text, uint32_t* out) {
  const char* t = SkipToValue(p, text);
  uint32_t v = 0;
  bool any = false;
  while (*t >= '0' && *t <= '9') {
    v = v * 10u + static_cast<uint32_t>(*t++ - '0');
    any = true;
  }
  if (!any) DSCWarning(p, "Missing uint");
  *out = v;
  return t;
}

const char* ScanDSCInt(DSCParser* p, const char* text, int32_t* out) {
  const char* t = SkipToValue(p, text);
  bool negative = false;
  if (*t == '+' || *t == '-') negative = *t++ == '-';
  uint32_t v = 0;
  bool any = false;
  while (*t >= '0' && *t <= '9') {
    v = v * 10u + static_cast<uint32_t>(*t++ - '0');
    any = true;
  }
  // Negating in unsigned arithmetic avoids signed overflow, so -2147483648 comes out correctly: 0
  // - 0x80000000 is 0x80000000 again.
  if (!any) DSCWarning(p, "Missing int");
  *out = static_cast<int32_t>(negative ? 0u - v : v);
  return t;
}

const char* ScanDSCReal(DSCParser* p, const char* text, float* out) {
  const char* t = SkipToValue(p, text);
  // Sign, digits with an optional point, optional exponent; never the locale.
  const char* s = t;
  std::string n;
  if (*s == '+' || *s == '-') n.push_back(*s++);
  bool digits = false;
  while (*s >= '0' && *s <= '9') { n.push_back(*s++); digits = true; }
  if (*s == '.') {
    n.push_back(*s++);
    while (*s >= '0' && *s <= '9') { n.push_back(*s++); digits = true; }
  }
  // The exponent is taken only if at least one digit follows it. For "12e" the number is 12 and
  // the stray letter is passed over with the rest of the word.
  if (digits && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    std::string ex = "e";
    if (*e == '+' || *e == '-') ex.push_back(*e++);
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ex.push_back(*e++);
      n += ex;
      s = e;
    }
  }
  // A lone sign or point ends up here. The returned position is the start of the value, so the
  // unread text is still there for the next scan.
  if (!digits) {
    DSCWarning(p, "Missing real, using 0.0");
    *out = 0.0f;
    return t;
  }
  // Never the locale; beyond the float range the value saturates.
  double v = ParseReal(n);
  const double kMax = std::numeric_limits<float>::max();
  *out = static_cast<float>(v > kMax ? kMax : v < -kMax ? -kMax : v);
  while (*s && *s != ' ') ++s;
  return s;
}

// Removes one outer pair of parentheses, as left on by ScanDSCToken. An unclosed "(ab" and a
// single "(" come back unchanged.
std::string CopyDSCText(const std::string& token) {
  if (token.size() >= 2 && token.front() == '(' && token.back() == ')') return token.substr(1, token.size() - 2);
  return token;
}

// Takes the whole remaining line as one value and returns its end. Text in parentheses is decoded
// as a token and anything after it is warned about and ignored; other text is copied as it stands,
// trailing blanks included.
const char* ScanDSCTextArg(DSCParser* p, const char* text, std::string* out) {
  const char* t = SkipBlanks(text);
  if (*t == '(') {
    std::string token;
    t = ScanDSCToken(p, t, &token, nullptr);
    CheckDSCLineEnd(p, t);
    *out = CopyDSCText(token);
    return t + std::strlen(t);
  }
  *out = t;
  return t + std::strlen(t);
}

void CheckDSCLineEnd(DSCParser* p, const char* rest) {
  if (*SkipBlanks(rest) != '\0') DSCWarning(p, "Ignoring extraneous information");
}

// Reports at most 50 times per parser: the first 49 warnings in full, the 50th as the limit
// notice, later ones not at all. Without a warning callback nothing is counted.
void DSCWarning(DSCParser* p, const char* message) {
  if (!p->ops || !p->ops->warning) return;
  ++p->warningCount;
  if (p->warningCount < 50) {
    p->ops->warning(p->ops, p, p->currentLine ? p->currentLine : "", message, p->client);
  } else if (p->warningCount == 50) {
    p->ops->warning(p->ops, p, "", "[Warning limit exceeded]", p->client);
  } else {
    p->warningCount = 51;  // stays past the limit, never wraps back
  }
}

// Does not return, so callers need no code for the case after it. The report comes first, while
// currentLine still points to a live line.
void DSCFatal(DSCParser* p, const char* message) {
  if (p->ops && p->ops->error) p->ops->error(p->ops, p, p->currentLine ? p->currentLine : "", message, p->client);
  throw DSCStop{};
}

void SkipInputLine(StreamRecord* s) {
  for (;;) {
    int32_t c = StreamGetChar(s);
    if (c < 0 || c == '\n' || c == '\f') return;
    // A lone CR is a line end too. One more character must be read to see whether an LF belongs to
    // it, and any other character is put back.
    if (c == '\r') {
      int32_t d = StreamGetChar(s);
      if (d >= 0 && d != '\n') s->procs->UngetChar(d, s);
      return;
    }
  }
}

// In state 0 each line goes to DSCDocumentStart, afterwards to the innermost context's handler;
// with no handler it is dropped. The handler gets a keyword code, or -2 for an unknown or too
// short line, or -3 when text is null.
void DispatchDSCLine(DSCParser* p, const char* text) {
  DSCHandler handler = nullptr;
  if (p->state == 0) handler = DSCDocumentStart;
  else if (p->stack) handler = p->stack->handler;
  if (!handler) return;
  p->currentLine = text;
  int32_t code;
  const char* rest;
  if (!text) {
    code = -3;
    rest = "";
  } else if (std::strlen(text) < 2) {
    code = -2;
    rest = text;
  } else if (text[1] == '!') {
    // Header words such as "%!PS-Adobe-3.0" contain digits and hyphens, where ScanDSCKeyword would
    // stop. ScanDSCToken reads up to the space instead.
    rest = ScanDSCToken(p, text, nullptr, &code);
  } else {
    rest = ScanDSCKeyword(p, text, &code);
  }
  p->currentCode = code;
  // The handler may reuse the scratch buffer: give it its own copy of the rest.
  std::string own = rest;
  handler(p, code, own.c_str());
}

// Follows the outer links from the innermost context to the last one; an empty stack gives null.
DSCContext* OutermostDSCContext(DSCParser* p) {
  DSCContext* c = p->stack;
  while (c && c->outer) c = c->outer;
  return c;
}
