// Stand-ins for the rasterizer, font, clip, fill, stroke, halftone, transfer and CIE entry points that the built parts call, until those subsystems exist.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"

struct CIEParams;
struct DeviceRecord;
struct GState;
struct TransferTables;

// --- glyph rasterizers -------------------------------------------------------------------

// A rasterizer's procedure table: sixteen procedure slots and a version word.
struct FontEngineProcs {
  void* procs[16];
  uint32_t version;
};

// The TrueType rasterizer's configuration: nine words, zero but for the
// allocation procedure.
struct TrueTypeConfig {
  void* (*allocate)(uint32_t size);
  uint32_t words[8];
};

// Answer 0 and leave the table empty (no rasterizer is built in yet).
int32_t RegisterType1Rasterizer(FontEngineProcs* table);
int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig* config, int32_t zero);

// --- the graphics package ----------------------------------------------------------------------

// The graphics package's init: reason 0 registers the graphics statics, then
// every reason runs the inits of the graphics modules in their order (the
// user-path, halftone, transfer and work-table inits join later).
void InitGraphicsPackage(InitReason reason);

// --- fonts --------------------------------------------------------------------------------------

// Font technologies: nothing is registered.
void RegisterType1Fonts(FontEngineProcs* table);
void RegisterType42Fonts(FontEngineProcs* table);

struct MadeFont;
struct ReadyFont;
// A glyph to be shown: its font, ready font, character code and key.
struct GlyphRef {
  Ref font;
  Ref readyFont;
  int32_t code;
  uint32_t key;  // bits 0-7 the code's byte count
};
static_assert(sizeof(GlyphRef) == 16);
// Mode 0 adds the state's font references, 1 drops both, 2 drops the ready
// font and clears it. There are no font instances yet: nothing to count.
void UpdateGStateFontRefs(GState* state, int32_t mode);

// --- paths -------------------------------------------------------------------------------------------

// initclip: the clip becomes the device's initial clip box as a rectangle
// path with its one-trapezoid region, serial 0.
void InitClip();
// rectclip; nothing calls it yet (forms and patterns come later): fatal.
void RectClipOperator();
// Context creation: the user-path cache's word of the chain is 5000.
void InitUserPathContext();

// charpath's show of the string (the fonts): invalidfont until fonts exist.
// A test may install a procedure that runs instead.
void CharPathShow(const PSObject& text, int32_t stroke);
using CharPathShowHook = void (*)(const PSObject& text, int32_t stroke);
void SetCharPathShowHookForTest(CharPathShowHook hook);

// Moves the source's segments to the end of the destination: a fatal error
// until the fill and stroke front ends exist.
void AppendPathToPath(PathRecord* destination, PathRecord* source);

// --- fill sinks -----------------------------------------------------------------------------------------

// Reason 0: the device fill sink, its 64-trapezoid buffer node and its table.
void InitDeviceFillSink(InitReason reason);
FillSink* DeviceFillSink();
// The region module's start-up (0 on success): nothing to set up.
int32_t StartRegionModule();

// Records each call. While the chain's collector is on, a real collector
// copies the chain; this one keeps what the tests look at.
void CollectRegion(const RegionList* chain, const RegionList* clip);
struct CollectedRegion {
  uint32_t kind;
  int16_t count;
  RegionBox box;
  const RegionList* clip;
  bool collecting;  // the chain's collector was on
};
int32_t CollectedRegionCount();
const CollectedRegion* CollectedRegionAt(int32_t index);
void ClearCollectedRegions();

// --- halftones and transfer functions ------------------------------------------------------------------

// The halftone a graphics state points to. None is made yet.
struct HalftoneComponent {
  float angleOrWidth;
  float frequencyOrHeight;
  PSObject spot;  // spot function or thresholds
  PSObject transfer;
  uint32_t colorant;
  uint8_t deviceComponent;
};
struct HalftoneRecord {
  void* screen;
  PSObject dict;  // null when set by setscreen or setcolorscreen
  uint32_t refCount;
  uint32_t id;
  uint32_t kindSize;  // low byte the kind, then the component count
  HalftoneComponent* components;
  HalftoneRecord* next;
};
// At the last reference; unreachable until halftones exist.
void FreeHalftoneRecord(HalftoneRecord* halftone);
// The device's halftone cell (unit set: the 1 x 1 cell of a raster device);
// unreachable until halftones exist.
void* MakeHalftoneCellFor(DeviceRecord* device, const void* request, int32_t unit);

// The procedures of transfer, black generation and undercolor removal. None
// is made yet.
struct TransferRecord {
  uint32_t flags;  // bit 0 installed (rendered and current)
  uint32_t refCount;
  uint32_t id;
  TransferTables* tables;
  PSObject defaultProc;
  PSObject gray, red, green, blue;
  PSObject undercolorRemoval, blackGeneration;
  void* extra;
};
constexpr uint32_t kTransferInstalled = 0x1;
// Renders the operators' record into the state's rendered one: nothing to
// render while none exists.
void RenderTransfer(TransferRecord* operators);
// Drops a reference; unreachable until transfer records exist.
void ReleaseTransfer(TransferRecord* transfer);
// The same record, or both present with equal procedures.
bool TransferRecordsEqual(const TransferRecord* a, const TransferRecord* b);

// --- CIE-based colour -------------------------------------------------------------------------------

// A parsed colour-rendering dictionary.
struct ColorRenderingBlock;
// setcolorrendering's reader and the CIE colour-space dictionary reader
// (kind -4 to -7) answer unregistered until CIE colour exists.
ColorRenderingBlock* ParseColorRendering(const PSObject& dict);
void FreeColorRenderingBlock(ColorRenderingBlock* block);
void ReadCIESpaceDict(int32_t kind, const PSObject& dict, CIEParams* out);
// Conversions for the PDF writers; unreachable until CIE colour exists.
void ConvertCIEColorsCore(const CIEParams* space, int32_t target, int32_t count, const float* in, float* out);
void ConvertCIESamplesCore(const CIEParams* space, int32_t target, int32_t count, const uint8_t* in, uint8_t* out);

// --- the PDF output's document structure (pdfmark and the DSC client) ---------------------------
// Until pdfmark and the DSC client exist no pdfmark is kept, so each of these
// answers what a job without pdfmarks and DSC comments gives.

struct ObjHashTable;

// pdfmark's two dispatchers: the gathered operands (a dictionary of the
// pairs, or an array for the positional kinds) are dropped.
void DispatchPdfmark(const PSObject& operands, const PSObject& kind);
void DispatchPdfmarkArray(const PSObject& operands, const PSObject& kind);
// The object number pdfmark reserved for a named object ("Catalog",
// "DocInfo", "Page%d", or a name object); 0: none.
int32_t NamedObjectNumber(const char* text);
int32_t NamedObjectNumberOf(const PSObject& name);
// Writes the entries of the named object's dictionary when it is defined.
void WriteNamedDictEntries(const char* text);
void WriteNamedDictEntriesOf(const PSObject& name);
// Writes the pdfmark values of a table that holds entries (property lists,
// pdfmark stream dictionaries); fatal until pdfmark values exist.
void WritePdfmarkDictEntries(ObjHashTable* entries);
// The DOCVIEW open action and page mode in the Catalog.
void WriteDocViewEntries();
// The document crop box set by the PAGES pdfmark; false when none.
bool PdfmarkDocumentCropBox(int32_t box[4]);
// The top objects of the outline tree, the article threads, the name tree
// and the Dests dictionary, written at file end; 0 when there is none.
int32_t WriteOutlines();
int32_t WriteThreads();
int32_t WriteNameTree();
int32_t WriteDestsDictionary();
// The named objects still pending at file end, and pdfmark's per-file state.
void WritePendingNamedObjects();
void ResetPdfmarkState();
// The header texts of the DSC client (0 Author, 1 Creator, 2 Title), handed
// over to the caller (who frees them with PDFFree); null when empty.
char* TakeDSCInfoText(int32_t which);
// The job-wide page rotation under automatic rotation of all pages (quarter turns).
int32_t DocumentRotation();
