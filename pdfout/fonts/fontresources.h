// Font resources: the PDF font of each registered font dictionary, the font program records they share, the hidden tag that ties a dictionary to its resource, the lookup and its two-entry cache.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/resources/pools.h"

struct EncodingResource;
struct FontProgramRecord;
struct GCState;
struct ObjHashTable;
struct VMEvent;

// A glyph's advance and box in text space (1 = one em).
struct GlyphMetrics {
  float wx, wy, llx, lly, urx, ury;
};

// What the text writer asks of a font: which resource and which code show a glyph.
struct GlyphMapRequest {
  PSObject font;           // the glyph's font dictionary
  PDFResource* resource;   // the glyph's font resource
  PDFResource* answer;     // the resource to use; null: not shown as text
  const Matrix* matrix;
  int32_t code;            // -2: none
  int32_t mappedCode;
  int32_t keyKind;         // 1: given by code
  int32_t byteCount;
  PSObject glyphName;
  PSObject glyphKey;
  int32_t lineKind;
  float lineWidth;
  // The text writer's own part.
  PDFDevice* device;
  Matrix glyphMatrix;      // glyph space to device space
  int32_t renderMode;      // 0 fill, 1 stroke; -1 unset (charpath)
  float strokeWidth;
  FloatPoint position;
  PDFBox box;
};

// One table per resource kind.
struct FontTextHandlers {
  void (*map)(GlyphMapRequest* request);
  void (*use)(PDFDevice* device, PDFResource* resource);
  const GlyphMetrics* (*metrics)(GlyphMapRequest* request);
};

// One table per program kind, in slot order.
struct FontClassTable {
  const char* (*subtype)(FontProgramRecord* program);                              // 0
  void (*use)(PDFDevice* device, FontProgramRecord* program);                      // 1
  void (*glyphShown)(FontProgramRecord* program, GlyphMapRequest* request);        // 2
  void (*prepareGlyphTable)(FontProgramRecord* program);                           // 3
  void (*computeMetrics)(FontProgramRecord* program, GlyphMapRequest* request);    // 4
  const GlyphMetrics* (*glyphMetrics)(FontProgramRecord* program, GlyphMapRequest* request);  // 5
  int32_t (*glyphAsText)(FontProgramRecord* program, GlyphMapRequest* request);    // 6
};

// Program state bits.
constexpr uint32_t kProgramSymbolic = 0x1;
constexpr uint32_t kProgramDescriptor = 0x2;
constexpr uint32_t kProgramBound = 0x4;
constexpr uint32_t kProgramAlwaysTagged = 0x8;
constexpr uint32_t kProgramMade = 0x10;
constexpr uint32_t kProgramComplete = 0x20;
constexpr uint32_t kProgramFlagsComputed = 0x40;
constexpr uint32_t kProgramXHeight = 0x80;
constexpr uint32_t kProgramCapHeight = 0x100;
constexpr uint32_t kProgramAscent = 0x200;
constexpr uint32_t kProgramDescent = 0x400;
constexpr uint32_t kProgramBoxCopy = 0x800;
constexpr uint32_t kProgramBoxKnown = 0x1000;

struct FontProgramRecord {
  PDFResource head;
  char* fontName;  // owned
  int32_t subsetStamp;
  int32_t duplicateNumber;
  int32_t xuidCount;
  int32_t* xuid;  // owned
  int32_t xuidPresent;
  Matrix fontMatrix;
  Matrix inverseMatrix;
  float fontBox[4];
  ObjHashTable* glyphTable;
  int32_t descriptorFlags;
  float stemH, stemV, italicAngle;
  int32_t xHeight, capHeight, descent, ascent;
  int32_t missingWidth;
  void* embeddingWriter;
  uint32_t state;
  PDFResource* resources;  // the chain of font resources
  EncodingResource* baseEncoding;
  const FontClassTable* fontClass;
};

// The Type 1 program: the fonts that share it, as pairs of objects.
struct Type1ProgramRecord {
  FontProgramRecord common;
  PSObject* pairs;  // owned: font dictionary, CharStrings
  int32_t pairCount;
  int32_t pairCapacity;
  uint32_t instance;  // bit 0 a Multiple Master instance
  int32_t uniqueID;
};

// The head every font resource kind shares.
struct FontResourceHead {
  PDFResource head;
  FontProgramRecord* program;
  PDFResource* next;  // the next resource of the same program
  const FontTextHandlers* handlers;
  int32_t variant;
};

// A simple font: one program seen through one encoding.
struct FontResource {
  FontResourceHead font;
  EncodingResource* encoding;
  int32_t encodingChoice;  // 0 encoding, 1 alternative, else neither
  EncodingResource* alternative;
  GlyphMetrics* metricsCache;  // 256 entries, made on first use
  uint8_t metricsCacheBits[32];
};

// Handles: the low 16 bits the resource's index, the next 15 its generation.
constexpr int32_t kFontTagIndexBits = 16;

// Class slot 1 of the output: 1 when a resource was made and tagged.
int32_t RegisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType);
// The resource of a font (registered now when it has no live tag); null
// for kinds the output does not show as text. undefined without FontType.
PDFResource* FindFontResource(const PSObject& font, int32_t variant);
// The integer under the hidden key, or -1.
int32_t GetFontResourceTag(const PSObject& font);
void SetFontResourceTag(const PSObject& font, PDFResource* resource);
// The live resource a tag names in that kind's pool, or null.
PDFResource* ResourceOfTag(const PDFResourceKind* kind, int32_t tag);
// FontType 1 (and the substitute path, -1): the program and the resource for the font's encoding.
PDFResource* MakeType1FontResource(const PSObject& key, const PSObject& font, int32_t fontType);

// The cache: emptied at job start, entries of a restored level dropped.
void ResetFontResourceCache();
void RestoreFontResourceCache(const VMEvent* event);
void MarkFontResourceCache(void (*mark)(const PSObject& object, GCState* state), GCState* state);

// The glyph table entry of a key (null when none).
const GlyphMetrics* ProgramGlyphMetrics(FontProgramRecord* program, const PSObject& key);
// Enters a glyph (the table made when missing).
void EnterProgramGlyph(FontProgramRecord* program, const PSObject& key, const GlyphMetrics& m);

// Kind procedures.
void FreeFontResource(PDFResource* r);
void RestoreType1Program(PDFResource* r, const VMEvent* event);
void CollectType1Program(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeType1Program(PDFResource* r);

extern const FontTextHandlers kType1TextHandlers;
extern const FontClassTable kType1Class;
