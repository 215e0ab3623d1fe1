// Font resources: the PDF font of each registered font dictionary, the font program records they share, the hidden tag that ties a dictionary to its resource, the lookup and its two-entry cache.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/resources/pools.h"

struct EncodingResource;
struct GCState;
struct ObjHashTable;
struct VMEvent;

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
  bool (*metrics)(GlyphMapRequest* request, GlyphMetrics* out);
};

// The head every font resource kind shares.
struct FontResourceHead {
  PDFResource head;
  FontProgramRecord* program;
  PDFResource* next;  // the next resource of the same program
  const FontTextHandlers* handlers;
  int32_t variant;
  int32_t lossTold;  // a glyph of it could not be written, and the job was told
};

// A simple font: one program seen through one encoding.
struct FontResource {
  FontResourceHead font;
  EncodingResource* encoding;
  int32_t encodingChoice;  // 0 encoding, 1 alternative, else neither
  EncodingResource* alternative;
  GlyphMetrics* metricsCache;  // 256 entries, made on first use
  uint8_t metricsCacheBits[32];
  // The program seen through a private encoding that takes the glyphs
  // glyphshow names and this encoding lacks; null until one is shown.
  FontResource* overflow;
};

// Handles: the low 16 bits the resource's index, the next 15 its generation.
constexpr int32_t kFontTagIndexBits = 16;

// Class slot 1 of the output: 1 when a resource was made and tagged (the
// job's list of registrations notes it).
int32_t RegisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType);
// The same without the note: a kept font's registrations run again.
int32_t ReregisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType);
// The font's tag names a live resource of this job.
bool FontRegisteredInJob(const PSObject& font);
// The resource of a font (registered now when it has no live tag); null
// for kinds the output does not show as text. undefined without FontType.
PDFResource* FindFontResource(const PSObject& font, int32_t variant);
// The integer under the hidden key, or -1.
int32_t GetFontResourceTag(const PSObject& font);
void SetFontResourceTag(const PSObject& font, PDFResource* resource);
// The live resource a tag names in that kind's pool, or null.
PDFResource* ResourceOfTag(const PDFResourceKind* kind, int32_t tag);
// FontType 1: the program and the resource for the font's encoding.
PDFResource* MakeType1FontResource(const PSObject& key, const PSObject& font, int32_t fontType);
// FontType 42: the TrueType program and the resource for the font's encoding.
PDFResource* MakeTrueTypeFontResource(const PSObject& key, const PSObject& font);

// The cache: emptied at job start, entries of a restored level dropped.
void ResetFontResourceCache();
void RestoreFontResourceCache(const VMEvent* event);
void MarkFontResourceCache(void (*mark)(const PSObject& object, GCState* state), GCState* state);

// Kind procedures.
void FreeFontResource(PDFResource* r);
// A new resource's generation, which its tags carry.
void StampFontResourceGeneration(PDFResource* r);
// The resource leaves the lookup cache and its program's chain.
void UnlinkFontResource(PDFResource* r);

extern const FontTextHandlers kType1TextHandlers;
