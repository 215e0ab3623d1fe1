// The DSC comment parser: the parser record, the line splitter, the keyword table, the tokeniser, the value scanners and the reports.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pdfout/docstruct/opi.h"

// Declares a parser for the structuring comments of a PostScript print file. FeedDSCLine takes a
// block of comment lines from the input stream, DispatchDSCLine handles one logical line, and the
// values land in the DSCContext records linked from the parser's stack: header values, page
// defaults and the current page. The client hears of contexts, pages, warnings and errors through
// DSCClientOps and reads stored values with the two query functions. A parser comes from
// NewDSCParser, is fed block by block and goes back to ReleaseDSCParser; its state field tells
// whether it runs, has finished or was stopped.
struct StreamRecord;
struct DSCParser;
struct DSCContext;
struct DSCPageRecord;

// Keyword codes the handlers and queries use (index plus flag bits).
enum : int32_t {
  // The flags are single bits above the highest index, so code & 1023 gives the index back: 8234
  // is 42 + 8192, and 24685 is 109 + 8192 + 16384.
  kDSCFlagBegins = 1024,
  kDSCFlagPlate = 2048,
  kDSCFlagText = 4096,
  kDSCFlagAtend = 8192,
  kDSCFlagPage = 16384,
};
namespace dsc {
enum : int32_t {
  // Index 0 stands for two spellings of the 3.0 header line; DSCKeywordText(0) can give back just
  // one of them, the Tessaly one.
  PSTessaly30 = 0, PSTessaly20 = 1, PSTessalyFont = 2, FontType1 = 3, Continue = 4, Bang = 5,
  ALDImageFileName = 6 + kDSCFlagBegins, ALDImageID = 7, ALDObjectComments = 8, ALDImageDimensions = 9,
  ALDImageCropRect = 10, ALDImageCropFixed = 11, ALDImagePosition = 12, ALDImageResolution = 13,
  ALDImageColorType = 14, ALDImageColor = 15, ALDImageTint = 16, ALDImageOverprint = 17, ALDImageType = 18,
  ALDImageGrayMap = 19, ALDImageTransparency = 20,
  BeginBinary = 21 + kDSCFlagBegins, BeginCustomColor = 22 + kDSCFlagBegins, BeginData = 23 + kDSCFlagBegins,
  BeginDefaults = 24, BeginDocument = 25 + kDSCFlagBegins, BeginEmulation = 26 + kDSCFlagBegins,
  BeginExitServer = 27, BeginFeature = 28 + kDSCFlagBegins, BeginFile = 29 + kDSCFlagBegins,
  BeginFont = 30 + kDSCFlagBegins, BeginIncludedImage = 31, BeginObject = 32 + kDSCFlagBegins,
  BeginOPI = 33 + kDSCFlagBegins, BeginPageSetup = 34, BeginPreview = 35, BeginProcSet = 36 + kDSCFlagBegins,
  BeginProcessColor = 37 + kDSCFlagBegins, BeginProlog = 38, BeginResource = 39 + kDSCFlagBegins,
  BeginSeparation = 40 + kDSCFlagPlate, BeginSetup = 41, BoundingBox = 42 + kDSCFlagAtend,
  CMYKCustomColor = 43 + kDSCFlagAtend, Copyright = 44 + kDSCFlagText, CreationDate = 45 + kDSCFlagText,
  Creator = 46 + kDSCFlagText, Vaprilled = 47, DocumentCustomColors = 48 + kDSCFlagAtend, DocumentData = 49,
  DocumentFonts = 50 + kDSCFlagAtend, DocumentMedia = 51, DocumentNeededFiles = 52 + kDSCFlagAtend,
  DocumentNeededFonts = 53 + kDSCFlagAtend, DocumentNeededProcSets = 54 + kDSCFlagAtend,
  DocumentNeededResources = 55 + kDSCFlagAtend, DocumentPrinterRequired = 56,
  DocumentProcSets = 57 + kDSCFlagAtend, DocumentProcessColors = 58 + kDSCFlagAtend,
  DocumentSuppliedFiles = 59 + kDSCFlagAtend, DocumentSuppliedFonts = 60 + kDSCFlagAtend,
  DocumentSuppliedProcSets = 61 + kDSCFlagAtend, DocumentSuppliedResources = 62 + kDSCFlagAtend,
  // A plain EOF would be replaced by the macro of <cstdio>, hence the underscore. EO has a code of
  // its own but ends the document as EOF_ does.
  EO = 63, EOF_ = 64, Emulation = 65, EndBinary = 66, EndComments = 67, EndCustomColor = 68, EndData = 69,
  EndDefaults = 70, EndDocument = 71, EndEmulation = 72, EndExitServer = 73, EndFeature = 74, EndFile = 75,
  EndFont = 76, EndIncludedImage = 77, EndOPI = 78, EndObject = 79, EndPageSetup = 80, EndPreview = 81,
  EndProcSet = 82, EndProcessColor = 83, EndProlog = 84, EndResource = 85, EndResourceListQuery = 86,
  EndSetup = 87, Extensions = 88, For = 89, ImageCropRect = 90, ImageDimensions = 91, ImageFileName = 92,
  ImageInks = 93, ImageOverprint = 94, IncludeDocument = 95 + kDSCFlagBegins,
  IncludeFeature = 96 + kDSCFlagBegins, IncludeFile = 97 + kDSCFlagBegins, IncludeFont = 98 + kDSCFlagBegins,
  IncludeProcSet = 99 + kDSCFlagBegins, IncludeResource = 100 + kDSCFlagBegins,
  IncludedImageDimensions = 101, IncludedImageQuality = 102, LanguageLevel = 103, MainImage = 104,
  OperatorIntervention = 105, OperatorMessage = 106, Orientation = 107 + kDSCFlagAtend, Page = 108,
  PageBoundingBox = 109 + kDSCFlagAtend + kDSCFlagPage, PageCustomColors = 110 + kDSCFlagAtend + kDSCFlagPage,
  PageFiles = 111 + kDSCFlagAtend, PageFonts = 112 + kDSCFlagAtend, PageMedia = 113 + kDSCFlagPage,
  PageOrder = 114 + kDSCFlagAtend, PageOrientation = 115 + kDSCFlagAtend + kDSCFlagPage,
  PageProcessColors = 116 + kDSCFlagAtend + kDSCFlagPage, PageRequirements = 117 + kDSCFlagPage,
  PageResources = 118 + kDSCFlagAtend + kDSCFlagPage, PageTrailer = 119, Pages = 120 + kDSCFlagAtend,
  PlateColor = 121 + kDSCFlagPlate, PlateColor1 = 122 + kDSCFlagPlate, ProofMode = 123,
  RGBCustomColor = 124 + kDSCFlagAtend, Requirements = 125, Routing = 126, TIFFASCIITag = 127,
  Title = 128 + kDSCFlagText, Trailer = 129, VMlocation = 130, VMusage = 131, Version = 132 + kDSCFlagText,
  // Atend is the value word "(atend)"; do not mix it up with the flag bit kDSCFlagAtend.
  ViewingOrientation = 133 + kDSCFlagPage, Atend = 134,
  // value words
  ASCII = 135, Ascend = 136, Binary = 137, Black = 138, Bytes = 139, CMYK = 140, Clean7Bit = 141,
  // "EPSF-2.0" looks up as EPSF30 too, and a document declared EPSF-1.2 still gets kind 147, not
  // 148.
  Clean8Bit = 142, Composite = 143, Cyan = 144, DPS = 145, Descend = 146, EPSF30 = 147, EPSF12 = 148,
  ExitServer = 149, FileSystem = 150, Hex = 151, Intrinsic = 152, Landscape = 153, Lines = 154,
  Magenta = 155, NotifyMe = 156, Portrait = 157, Process = 158, Query = 159, ResourceFile = 160,
  ResourceFont = 161, ResourceForm = 162, ResourcePattern = 163, ResourceProcSet = 164, Separation = 165,
  Special = 166, Spot = 167, Substitute = 168, TrustMe = 169, Yellow = 170, Collate = 171, Color = 172,
  Diablo630 = 173, Encoding = 176, False = 178, File = 180, EmbeddedDocument = 181, Font = 182, Form = 183,
  FullColor = 184, Fx100 = 185, Global = 186, Hpgl = 187, Hplj = 188, Image = 189, Impress = 190,
  Lj2000 = 194, Local = 195, Monochrome = 197, PageLabel = 199, PageNumber = 200, Pattern = 201,
  ProcSet = 202, Registration = 204, Ti855 = 210, True = 211,
};
}  // namespace dsc

// The user's nine operations; an empty slot is skipped.
struct DSCClientOps {
  void (*contextBegins)(DSCClientOps* ops, DSCParser* p, int32_t cls, int32_t kind, void* client);
  // Runs while the ending context is still on the stack, so its values and the OPI record can be
  // read here; whatever must outlive the call has to be copied.
  void (*contextEnds)(DSCClientOps* ops, DSCParser* p, int32_t cls, int32_t kind, void* client);
  void (*prologEnded)(DSCClientOps* ops, DSCParser* p, void* client);
  // Called for a resource's header as well as a document's. A PostScript error raised inside the
  // callback stops the parser (state 3).
  void (*headerEnded)(DSCClientOps* ops, DSCParser* p, void* client);
  void (*oneLineContext)(DSCClientOps* ops, DSCParser* p, int32_t cls, int32_t kind, void* client);
  void (*pageContentBegins)(DSCClientOps* ops, DSCParser* p, DSCPageRecord* page, void* client);
  void (*pageEnds)(DSCClientOps* ops, DSCParser* p, DSCPageRecord* page, void* client);
  // line is the comment being handled, or an empty string when the report concerns code rather
  // than a comment.
  void (*warning)(DSCClientOps* ops, DSCParser* p, const char* line, const char* message, void* client);
  void (*error)(DSCClientOps* ops, DSCParser* p, const char* line, const char* message, void* client);
};

using DSCHandler = void (*)(DSCParser* p, int32_t code, const char* rest);

// Recorded values keyed by keyword code, each with its marks.
struct DSCValues {
  std::set<int32_t> seen, deferred, inherited;
  std::map<int32_t, std::string> texts;             // texts and names (For, Title, PageMedia, PlateColor ...)
  // Fonts, procsets and resources come newest first, but DocumentMedia and Requirements keep the
  // order of the file.
  std::map<int32_t, std::vector<std::string>> lists; // name and resource lists, newest first
  // Boxes are read as reals and rounded to the nearest integer, halves away from zero: 1.5 gives 2
  // and -2.5 gives -3. Out-of-range values saturate.
  std::map<int32_t, std::vector<int32_t>> numbers;   // boxes, codes, counts, orientations
  std::map<int32_t, float> reals;                    // versions
};

struct DSCPageRecord {
  DSCValues v;
};

enum : int32_t { kDSCClassDocument = 1, kDSCClassResource = 2, kDSCClassSimple = 3 };
// Simple context kinds.
enum : int32_t {
  kDSCSimpleBinary = 0, kDSCSimpleCustomColor = 1, kDSCSimpleData = 2, kDSCSimpleEmulation = 3,
  kDSCSimpleFeature = 4, kDSCSimpleIncludedImage = 5, kDSCSimpleObject = 6, kDSCSimpleOPI = 7,
  kDSCSimplePreview = 8, kDSCSimpleProcessColor = 9,
};

struct DSCContext {
  int32_t cls = 0;
  // Its meaning depends on cls: a document has 0 or a code such as 147, a resource a code such as
  // 182, a simple context one of the kDSCSimple values. Compare cls first, since the ranges
  // overlap.
  int32_t kind = 0;
  DSCHandler handler = nullptr;
  // Tells apart contexts of one kind: OPI 1.3 and 2.0 blocks are both kDSCSimpleOPI, but a 1.3
  // block is opened by ALDImageFileName.
  int32_t openingCode = 0;
  int32_t endCode = 0;
  // The next context outward, null for the outermost one; walking it from the parser's stack
  // visits the open contexts from the inside out.
  DSCContext* outer = nullptr;
  // Document and resource contexts: the text fields of the header.
  DSCValues header;
  std::string name;          // resource, font, file or document name
  // Document contexts.
  DSCPageRecord defaults;
  // There is room for one page only, so page queries answer for the latest %%Page, not for earlier
  // ones.
  DSCPageRecord page;
  std::string pageLabel;
  // For "%%Page: (b) 7" the label is "b" and the ordinal 7. A page implied by code without a
  // %%Page comment has an empty label and ordinal 1.
  uint32_t pageOrdinal = 0;
  // Simple contexts: the opening-line values.
  std::string values[2];
  // OPI contexts that own the block's record.
  std::unique_ptr<OPIInfo, void (*)(OPIInfo*)> opi{nullptr, nullptr};
};

struct DSCParser {
  DSCClientOps* ops = nullptr;
  void* client = nullptr;
  StreamRecord* input = nullptr;
  const char* currentLine = nullptr;
  int32_t currentCode = 0;
  DSCContext* stack = nullptr;
  // The context that owns the OPI record being filled, null outside OPI blocks. It need not be the
  // top of the stack: a 1.3 block inside a 2.0 block fills the outer block's record.
  DSCContext* opiContext = nullptr;
  int32_t busy = 0;
  int32_t releasePending = 0;
  uint16_t warningCount = 0;
  // In state 3 comment lines are still taken off the input, so they do not reach the interpreter
  // as code.
  int32_t state = 0;  // 0 not started, 1 running, 2 finished, 3 stopped
  std::string scratch;  // the keyword and copied tokens; as long as the longest line
};

DSCParser* NewDSCParser();
// Accepts null.
void ReleaseDSCParser(DSCParser* p);
// Reads and handles the comment block starting with "%" and second; leaves
// the input at the first character that is not part of it.
void FeedDSCLine(DSCParser* p, DSCClientOps* ops, StreamRecord* input, int32_t second, void* client);

// Answers -1 for null and -2 for an unknown word. The colon belongs to the keyword, so "%%Pages:"
// is found and "%%Pages" is not.
int32_t LookupDSCKeyword(const char* text);
// Takes codes with or without their flag bits and answers null for a code outside the table, such
// as -3.
const char* DSCKeywordText(int32_t code);
// The token is left in p->scratch (or buffer when given); answers the
// position after it and the blanks behind it.
const char* ScanDSCToken(DSCParser* p, const char* text, std::string* buffer, int32_t* code);
const char* ScanDSCUInt(DSCParser* p, const char* text, uint32_t* out);
const char* ScanDSCInt(DSCParser* p, const char* text, int32_t* out);
// A missing number is read as 0.0 with a warning, so "1 2 3" for a box gives 1 2 3 0.
const char* ScanDSCReal(DSCParser* p, const char* text, float* out);
std::string CopyDSCText(const std::string& token);
const char* ScanDSCTextArg(DSCParser* p, const char* text, std::string* out);
void CheckDSCLineEnd(DSCParser* p, const char* rest);
// Reports at most 50 times per parser; the fiftieth report is the notice that the limit was
// exceeded, and later ones are dropped.
void DSCWarning(DSCParser* p, const char* message);
// Does not return, so cleanup has to happen before the call. The parser ends in state 3 and
// FeedDSCLine still comes back to its caller.
[[noreturn]] void DSCFatal(DSCParser* p, const char* message);
void SkipInputLine(StreamRecord* s);

// Dispatches one logical line (null: code follows).
void DispatchDSCLine(DSCParser* p, const char* text);

// --- the document structure ---------------------------------------------------
void DSCDocumentStart(DSCParser* p, int32_t code, const char* rest);
void PopDSCContext(DSCParser* p);
DSCContext* FindDocumentContext(DSCContext* c);
DSCContext* OutermostDocumentContext(DSCContext* c);
inline DSCContext* InnermostDSCContext(DSCParser* p) { return p->stack; }
DSCContext* OutermostDSCContext(DSCParser* p);
// Queries: 0 when the value is not available.
int32_t QueryDSCDocument(DSCContext* doc, int32_t code, std::vector<int32_t>* numbers, std::string* text);
// Falls back from the page to the defaults and then to the document, so PageOrientation can be
// answered by the header's Orientation. Pass null for the output that is not wanted.
int32_t QueryDSCPage(DSCContext* doc, int32_t code, std::vector<int32_t>* numbers, std::string* text);

// --- OPI ---------------------------------------------------------------------
void DSCOpenOPI13(DSCParser* p, const char* rest);
void DSCOpenOPI20(DSCParser* p, const char* rest);
// The copy is independent of the context and must be given to FreeOPIInfo.
OPIInfo* CopyOPIInfo(const OPIInfo* r);
void FreeOPIInfo(OPIInfo* r);
