// A recording PDF output: it installs the PDF device class and makes PDF devices that write one line per class operation and drawing procedure, numbering interpreter devices D1... and PDF devices P1....
#include "tools/pdfrecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interp/base/arith.h"
#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/image.h"
#include "interp/graphics/pages.h"
#include "interp/graphics/transfertables.h"
#include "pdfcore/md5.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/access.h"
#include "interp/fonts/showcontext.h"
#include "interp/startup.h"

namespace {

// Acts as the PDF writer behind the interpreter's PDF device class and turns what it is told into
// text. PackageInit installs kClass, whose operations make Recorded devices, choose
// g_currentPDFDevice and end or destroy devices, while the procedure table in a device takes the
// drawing calls. Fill, RectFill and Stroke write a line at once and also keep a Mark, which
// ListMarks writes out and frees when the page is output or the job ends. Numbering, the sink and
// the digests are shared through g_rec, and PDFRecordStartJob must come before devices are made,
// or creation returns null.
enum class Kind : int32_t { Form = 1, Pattern = 2, Glyph = 3, AbandonedGlyph = 4, Page = 5 };
enum class MarkKind : int32_t { Fill, EoFill, Stroke, RectFill };

// A mark kept until the page ends, as the writer's display list keeps it:
// copies of the path and the clip, the clip serial and the line state.
struct Mark {
  MarkKind kind;
  PathRecord* path;  // null for a rectangle fill
  // The path and clip are clones owned by the mark, but Mark has no destructor, so FreeMarks must
  // run before a mark is dropped from its vector.
  PathRecord* clip;
  int32_t clipSerial;
  StrokeParams line;
  FloatPoint corners[4];  // a rectangle fill's, device space
};

// A recorded PDF device: its procedures first, as every PDF device.
struct Recorded {
  // Must stay the first member: Rec and AsPDF cast between Recorded and PDFDevice without
  // adjusting the pointer.
  PDFDeviceProcs procs;
  int32_t number;
  Kind kind;
  Matrix matrix;  // device space to the content's space
  // Destroy clears this and leaves the object in g_rec.devices, so a late call can still be
  // recognised and logged instead of reading freed memory.
  bool alive;
  bool content;   // a form or pattern between its begin and its end
  // Depth of SuppressMarks calls not yet resumed. It serves the log and the check in ResumeMarks;
  // Fill, Stroke and the other procedures go on recording whatever its value.
  int32_t suppress;
  int32_t inBeginPage;
  Recorded* next;
  std::vector<Mark> marks;
};

// The charpath recording a PDF device attaches to the storage of a path.
struct CharPathClient {
  // Must stay first, since the interpreter holds a ClientRecord pointer that RetainClient,
  // ReleaseClient and ListMarks cast back to the whole object.
  ClientRecord base;
  int32_t number;
  // Starts at 1 for the slot that RecordCharPath fills; ReleaseClient deletes the object when it
  // reaches 0.
  int32_t refs;
};

struct Recorder {
  PDFRecordSink sink = nullptr;
  void* data = nullptr;
  bool active = false;
  std::vector<std::unique_ptr<Recorded>> devices;
  // Keyed by address and filled on first mention, so D numbers follow the order in which devices
  // appear in the log, not the order in which they were made.
  std::map<const DeviceRecord*, int32_t> deviceNumbers;
  int32_t formTags = 0;
  int32_t clients = 0;
  uint16_t imageSerial = 0;  // the image whose samples are being digested
  bool countsOnly = false;   // no lines but the counts at job end, no marks kept
  // Indexed by procedure slot. Cleared when a job starts, so the counts written at its end belong
  // to that job alone.
  int64_t slotCounts[17] = {};
  MD5Context imageDigest{};
};
Recorder g_rec;

// Writes one formatted line to the sink. Text beyond 511 characters is cut off. The arguments are
// evaluated even when the line is dropped, which callers such as SuppressMarks rely on to keep
// their counters right.
void Line(const char* format, ...) {
  if (g_rec.countsOnly) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_rec.sink) g_rec.sink(text, g_rec.data);
}

// Valid just for devices made by NewRecorded, as nothing here checks where the pointer came from.
Recorded* Rec(PDFDevice* d) { return reinterpret_cast<Recorded*>(d); }
PDFDevice* AsPDF(Recorded* r) { return reinterpret_cast<PDFDevice*>(r); }

// Gives a device its number, assigning the next one if it has none. The size is read before the
// insertion: with two devices known, a third gets 3.
int32_t DeviceNumber(const DeviceRecord* d) {
  auto found = g_rec.deviceNumbers.find(d);
  if (found != g_rec.deviceNumbers.end()) return found->second;
  int32_t n = static_cast<int32_t>(g_rec.deviceNumbers.size()) + 1;
  g_rec.deviceNumbers[d] = n;
  return n;
}

// A point of device space in the device's content space (default user space for a page).
void ContentPoint(const Recorded* r, float x, float y, float* ux, float* uy) {
  FloatPoint p;
  TransformPoint(x, y, &r->matrix, &p);
  *ux = p.x;
  *uy = p.y;
}

// Guard called at the top of the drawing procedures. It turns a call on a destroyed device into a
// "!!" line, and the caller then returns without touching marks or counters.
bool Usable(Recorded* r, const char* slot) {
  if (r->alive) return true;
  Line("!! P%d %s after destroy", r->number, slot);
  return false;
}

// --- marks and their listing at the end of the page ----------------------------------------------

// The path the writer keeps for a mark: a flattened reference is followed once.
PathRecord* KeepPath(const PathRecord* path) {
  // For a reference the source path is cloned, so a flattened curve is listed as the original
  // curve and not as its line segments.
  const PathRecord* p = PathKind(path) == kPathKindReference && path->record ? ReferencedPath(path) : path;
  return ClonePathRecord(p);
}

// Releases the clones held by a device's marks. A rectangle fill has no path, but AddMark gives
// every mark a clip, so that is freed without a check.
void FreeMarks(Recorded* r) {
  for (Mark& m : r->marks) {
    if (m.path) FreePathRecord(m.path);
    FreePathRecord(m.clip);
  }
  r->marks.clear();
}

// Passed as the user pointer through the path walk, so that the segment callbacks know which
// device's matrix, number and indent to use.
struct SegmentLines {
  const Recorded* r;
  const char* indent;
};
// A moveto ('m') or lineto ('l') line.
void SegmentPoint(char op, float x, float y, const SegmentLines* s) {
  float ux, uy;
  ContentPoint(s->r, x, y, &ux, &uy);
  Line("P%d %s%c %.3f %.3f", s->r->number, s->indent, op, ux, uy);
}
void SegmentMove(float x, float y, void* u) { SegmentPoint('m', x, y, static_cast<SegmentLines*>(u)); }
void SegmentLine(float x, float y, void* u) { SegmentPoint('l', x, y, static_cast<SegmentLines*>(u)); }
void SegmentCurve(float x1, float y1, float x2, float y2, float x3, float y3, void* u) {
  auto* s = static_cast<SegmentLines*>(u);
  float p[6];
  ContentPoint(s->r, x1, y1, &p[0], &p[1]);
  ContentPoint(s->r, x2, y2, &p[2], &p[3]);
  ContentPoint(s->r, x3, y3, &p[4], &p[5]);
  Line("P%d %sc %.3f %.3f %.3f %.3f %.3f %.3f", s->r->number, s->indent, p[0], p[1], p[2], p[3], p[4], p[5]);
}
void SegmentClose(void* u) {
  auto* s = static_cast<SegmentLines*>(u);
  Line("P%d %sh", s->r->number, s->indent);
}

void ListSegments(const Recorded* r, const PathRecord* path, const char* indent) {
  SegmentLines s{r, indent};
  // The walk's result tells whether it delivered anything; a false result still leaves a line, so
  // that an empty path shows in the log.
  if (!EnumeratePathSegments(path, SegmentMove, SegmentLine, SegmentCurve, SegmentClose, nullptr, nullptr, &s))
    Line("P%d %s(no segments)", r->number, indent);
}

struct ClipLines {
  const Recorded* r;
  int32_t part;
};
// Lists one part of a clip and counts it in the shared ClipLines. Returning 0 lets the walk go on
// to the next part, so a path clipped twice gives "clip 0" and then "clip 1".
int32_t ListClipPart(PathRecord* part, int32_t evenOdd, void* u) {
  auto* c = static_cast<ClipLines*>(u);
  const Recorded* r = c->r;
  int32_t n = c->part++;
  float box[4];
  if (PathAsRectangle(part, box, 1)) {
    float x0, y0, x1, y1;
    ContentPoint(r, box[0], box[1], &x0, &y0);
    ContentPoint(r, box[2], box[3], &x1, &y1);
    // Device space can run downwards, which swaps the corners after mapping, so they are sorted to
    // print the lower left before the upper right. The fill rule is left out, as it makes no
    // difference to a plain rectangle.
    Line("P%d   clip %d rect %.3f %.3f %.3f %.3f", r->number, n, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
         std::max(y0, y1));
    return 0;
  }
  Line("P%d   clip %d %s", r->number, n, evenOdd ? "evenodd" : "nonzero");
  // Four spaces set a clip's segments apart from the two spaces used for those of a mark's own
  // path.
  ListSegments(r, part, "    ");
  return 0;
}

const char* MarkName(MarkKind k) {
  switch (k) {
    case MarkKind::Fill: return "fill nonzero";
    case MarkKind::EoFill: return "fill evenodd";
    case MarkKind::Stroke: return "stroke";
    default: return "rectfill";
  }
}

// Every mark of the page, enumerated now from the copies kept at the calls.
void ListMarks(Recorded* r) {
  int32_t n = 0;
  for (Mark& m : r->marks) {
    Line("P%d mark %d %s", r->number, ++n, MarkName(m.kind));
    // A null path is how AddMark flags a rectangle fill, whose corners are listed instead.
    if (m.path) {
      ListSegments(r, m.path, "  ");
      // The clone carries the client data of its source, which ties a mark to the charpath
      // recording logged earlier under the same C number.
      if (ClientRecord* client = GetPathClientData(m.path))
        Line("P%d   charpath C%d", r->number, reinterpret_cast<CharPathClient*>(client)->number);
    } else {
      float p[8];
      // Corner i fills p[2i] and p[2i + 1], so corner 2 lands in p[4] and p[5].
      for (int i = 0; i < 4; ++i) ContentPoint(r, m.corners[i].x, m.corners[i].y, &p[2 * i], &p[2 * i + 1]);
      Line("P%d   quad %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f", r->number, p[0], p[1], p[2], p[3], p[4], p[5], p[6],
           p[7]);
    }
    Line("P%d   clip serial %d", r->number, m.clipSerial);
    ClipLines c{r, 0};
    if (IsClipPathEmpty(m.clip)) {
      Line("P%d   clip empty", r->number);
    } else {
      ForEachClipPart(m.clip, ListClipPart, &c);
    }
    // AddMark fills the line state for strokes alone; for other kinds it is still zeroed.
    if (m.kind != MarkKind::Stroke) continue;
    const StrokeParams& l = m.line;
    std::string dash;
    for (int32_t i = 0; i < l.dashCount; ++i) {
      char v[32];
      std::snprintf(v, sizeof v, "%s%.3f", i ? " " : "", l.dash[i]);
      dash += v;
    }
    // Cap and join share one flags word. The join is shifted down after masking, so 2 setlinejoin
    // prints as "join 2".
    Line("P%d   line width %.3f miter %.3f cap %u join %u adjust %d dash [%s] %.3f", r->number, l.lineWidth,
         l.miterLimit, l.flags & kStrokeCapMask, (l.flags & kStrokeJoinMask) >> kStrokeJoinShift,
         (l.flags & kStrokeAdjust) ? 1 : 0, dash.c_str(), l.dashOffset);
  }
  // Listing uses the marks up: a second showpage with nothing painted in between lists none, and
  // freeing them may release a charpath recording, whose line then follows the last mark.
  FreeMarks(r);
}

// Keeps what is needed to list a mark later. Everything that the program can change after painting
// is copied here, because listing waits until the page ends. Corners are given for rectangle fills
// and null otherwise, and paint->line is read for strokes alone.
void AddMark(Recorded* r, MarkKind kind, const PDFPaintOperands* paint, const FloatPoint* corners) {
  if (g_rec.countsOnly) return;
  Mark m{};
  m.kind = kind;
  if (!corners) m.path = KeepPath(paint->path);
  m.clip = ClonePathRecord(paint->clip);
  m.clipSerial = paint->clipSerial;
  if (kind == MarkKind::Stroke) m.line = *paint->line;
  if (corners)
    for (int i = 0; i < 4; ++i) m.corners[i] = corners[i];
  // Copies the raw pointers, so from here the vector's element is their owner and the local must
  // not free them.
  r->marks.push_back(m);
}

void RetainClient(ClientRecord* c) { ++reinterpret_cast<CharPathClient*>(c)->refs; }
void ReleaseClient(ClientRecord* c) {
  auto* client = reinterpret_cast<CharPathClient*>(c);
  // Each holder of the path storage has one reference; the last one to let go logs the release and
  // deletes the object, after which the pointer is dead.
  if (--client->refs > 0) return;
  Line("C%d released", client->number);
  delete client;
}

// --- drawing procedures ------------------------------------------------------------------------

// The page device's size, resolution and orientation as the PDF output reads them.
std::string PageDeviceText(const DeviceRecord* device) {
  if (!DeviceHasPageDict(device)) return "";
  std::string text;
  HandlerFrame f;
  // An error raised inside ends the block early. The text is declared outside it, so the parts
  // already appended still reach the showpage line.
  RunProtected(f, [&] {
    char part[96];
    float w, h, x, y;
    int32_t o;
    if (GetDevicePageSize(device, &w, &h)) {
      std::snprintf(part, sizeof part, " size %g %g", static_cast<double>(w), static_cast<double>(h));
      text += part;
    }
    GetDeviceResolution(device, &x, &y);
    std::snprintf(part, sizeof part, " res %g %g", static_cast<double>(x), static_cast<double>(y));
    text += part;
    if (GetDeviceOrientation(device, &o)) {
      std::snprintf(part, sizeof part, " orientation %d", o);
      text += part;
    }
  });
  return text;
}

// Ends a page: one line for the output itself, then the listing of the marks kept since the page
// before. Copies are reported as a number on that line, not as repeated listings.
int32_t OutputPage(PDFDevice* d, DeviceRecord* device, int32_t copypage, int32_t copies) {
  Recorded* r = Rec(d);
  if (!Usable(r, "output")) return 0;
  Line("P%d %s D%d copies %d%s", r->number, copypage ? "copypage" : "showpage", DeviceNumber(device), copies,
       PageDeviceText(device).c_str());
  ListMarks(r);
  return 0;
}
void ErasePage(PDFDevice* d) {
  if (Usable(Rec(d), "erase")) Line("P%d erasepage", Rec(d)->number);
}
void EnterBeginPage(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "beginpage")) return;
  ++r->inBeginPage;
  Line("P%d beginpage enter", r->number);
}
void LeaveBeginPage(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "beginpage")) return;
  // An unmatched leave is reported and the depth stays at 0, so that one stray call does not make
  // the later pairs look wrong.
  if (r->inBeginPage <= 0) {
    Line("!! P%d beginpage leave without enter", r->number);
    return;
  }
  --r->inBeginPage;
  Line("P%d beginpage leave", r->number);
}
void Fill(PDFDevice* d, int32_t evenOdd, const PDFPaintOperands* paint) {
  Recorded* r = Rec(d);
  if (!Usable(r, "fill")) return;
  float box[4] = {0, 0, 0, 0};
  // An empty path has no box to copy, so the zeros stand and are mapped like any other point.
  if (!IsPathEmpty(paint->path)) CopyPathBBox(paint->path, box);
  float x0, y0, x1, y1;
  ContentPoint(r, box[0], box[1], &x0, &y0);
  ContentPoint(r, box[2], box[3], &x1, &y1);
  // The two corners are printed as mapped, without sorting, unlike the rectangles in a clip
  // listing.
  Line("P%d fill %s box %.3f %.3f %.3f %.3f", r->number, evenOdd ? "evenodd" : "nonzero", x0, y0, x1, y1);
  AddMark(r, evenOdd ? MarkKind::EoFill : MarkKind::Fill, paint, nullptr);
}
void RectFill(PDFDevice* d, float x, float y, float w, float h, const PDFPaintOperands* paint) {
  Recorded* r = Rec(d);
  if (!Usable(r, "rectfill")) return;
  const Matrix* m = paint->ctm;
  FloatPoint a, b;
  TransformPoint(x, y, m, &a);
  // Two opposite corners are enough for this summary line, though under a rotated matrix they do
  // not describe the shape; the four corners kept below do.
  TransformPoint(x + w, y + h, m, &b);
  float x0, y0, x1, y1;
  ContentPoint(r, a.x, a.y, &x0, &y0);
  ContentPoint(r, b.x, b.y, &x1, &y1);
  Line("P%d rectfill %.3f %.3f %.3f %.3f", r->number, x0, y0, x1, y1);
  // Taken in order around the rectangle, so a negative size simply turns it over: 10 20 -5 -6
  // gives 10 20, 5 20, 5 14, 10 14.
  FloatPoint corners[4];
  TransformPoint(x, y, m, &corners[0]);
  TransformPoint(x + w, y, m, &corners[1]);
  TransformPoint(x + w, y + h, m, &corners[2]);
  TransformPoint(x, y + h, m, &corners[3]);
  AddMark(r, MarkKind::RectFill, paint, corners);
}
void Stroke(PDFDevice* d, const PDFPaintOperands* paint) {
  Recorded* r = Rec(d);
  if (!Usable(r, "stroke")) return;
  Line("P%d stroke width %.3f", r->number, paint->line->lineWidth);
  AddMark(r, MarkKind::Stroke, paint, nullptr);
}
// A glyph as "/name font /F" or "cid N font /F".
std::string GlyphText(const GlyphRef* g) {
  std::string text;
  PSObject key, font, fontName;
  GetGlyphKeyObject(g, &key);
  if (ObjType(key) == PSObjectType::Name) {
    NameRecord* n = NameOf(key);
    text = "/" + std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  } else {
    // A key that is not a name is read as an integer, the character's number in its font.
    text = "cid " + std::to_string(ObjInt(key));
  }
  GetGlyphFontObject(g, &font);
  std::string fname = "?";
  // The name stays "?" when the font is no dictionary or its FontName is absent or not a name.
  if (ObjType(font) == PSObjectType::Dictionary && DictFind(font, LiteralNameFromText("FontName"), &fontName) &&
      ObjType(fontName) == PSObjectType::Name) {
    NameRecord* n = NameOf(fontName);
    fname = "/" + std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  }
  return text + " font " + fname;
}

int32_t GlyphAsText(PDFDevice* d, const GlyphRef* g, int32_t first, const PDFPaintOperands*) {
  if (Usable(Rec(d), "glyphastext"))
    Line("P%d glyphastext %s code %d first %d", Rec(d)->number, GlyphText(g).c_str(), g->code, first);
  return 0;
}
void ShowGlyph(PDFDevice* d, const GlyphRef* g, float x, float y, int32_t first, int32_t wmode,
               const PDFGlyphOperands*) {
  Recorded* r = Rec(d);
  if (!Usable(r, "glyph")) return;
  float ux, uy;
  ContentPoint(r, x, y, &ux, &uy);
  Line("P%d glyph %s code %d at %.3f %.3f first %d wmode %d", r->number, GlyphText(g).c_str(), g->code, ux, uy, first,
       wmode);
}
void ShowNamedGlyph(PDFDevice* d, const GlyphRef* g, const PSObject&, int32_t code) {
  if (Usable(Rec(d), "namedglyph")) Line("P%d namedglyph %s code %d", Rec(d)->number, GlyphText(g).c_str(), code);
}
// The gray transfer at full intensity: 255 without a rendered transfer.
int32_t TransferAtOne(const PDFPaintOperands* paint) {
  const TransferTables* t = paint->transferTables;
  return t && t->gray ? t->gray[255] : 255;
}

void Image(PDFDevice* d, ImageRecord* image, int32_t total, int32_t rowsDone, const Matrix*,
           const PDFPaintOperands* paint) {
  if (!Usable(Rec(d), "image")) return;
  const ImageSamples* s = image->samples;
  MD5Context md5;
  MD5Init(&md5, true);
  // An image can arrive in several chunks. The running digest restarts when the serial changes and
  // otherwise goes on, while md5 covers this chunk alone.
  if (g_rec.imageSerial != s->serial) {
    g_rec.imageSerial = s->serial;
    MD5Init(&g_rec.imageDigest, true);
  }
  for (int32_t i = 0; i < s->sources; ++i) {
    MD5Update(&md5, s->rows[i], s->sourceBytes[i]);
    MD5Update(&g_rec.imageDigest, s->rows[i], s->sourceBytes[i]);
  }
  MD5Final(&md5);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32], hence the 33 bytes.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md5.digest[i]);
  // The whole image's digest with its last chunk.
  char whole[33] = "";
  // Without the more-rows flag this is the last chunk, so the running digest is closed. Clearing
  // the serial makes the next image start a digest of its own.
  if (!(s->flags & kImageMoreRows)) {
    MD5Final(&g_rec.imageDigest);
    for (int i = 0; i < 16; ++i) std::snprintf(whole + 2 * i, 3, "%02x", g_rec.imageDigest.digest[i]);
    g_rec.imageSerial = 0;
  }
  Line("P%d image %dx%d bits %d comps %d mask %d polarity %d chunk %d-%d rows %d total %d space %d atone %d md5 %s",
       Rec(d)->number, image->width, total, s->bits, s->components, image->maskFlag, image->polarity,
       image->chunkFirstRow, image->chunkEndRow, rowsDone, total, s->spaceKind, TransferAtOne(paint), hex);
  if (whole[0]) Line("P%d image end md5 %s", Rec(d)->number, whole);
  if (!image->colorFunction) return;
  std::string colors;
  // Samples of one bit have the two values 0 and 1; for deeper samples the first four values are
  // probed as a sample of the colour mapping.
  const int32_t values = s->bits >= 2 ? 4 : 2;
  for (int32_t v = 0; v < values; ++v) {
    uint8_t bytes[4];
    image->colorFunction(v, bytes, image, 0);
    char part[48];
    std::snprintf(part, sizeof part, "%s%d: %d %d %d %d", v ? "; " : "", v, bytes[0], bytes[1], bytes[2], bytes[3]);
    colors += part;
  }
  Line("P%d image colors %s", Rec(d)->number, colors.c_str());
}
void ExecForm(PDFDevice* d, PDFFormRef form, const PDFPaintOperands*) {
  // The reference is no real pointer but the small number that EndForm put into one, so it is
  // printed and must not be dereferenced.
  if (Usable(Rec(d), "execform"))
    Line("P%d execform F%d", Rec(d)->number, static_cast<int32_t>(reinterpret_cast<intptr_t>(form)));
}
PDFDevice* SuppressMarks(PDFDevice* d) {
  Recorded* r = Rec(d);
  // The increment happens inside the call's arguments and takes effect even when Line drops the
  // text, so ResumeMarks stays balanced in counts-only mode.
  if (Usable(r, "suppress")) Line("P%d suppress %d", r->number, ++r->suppress);
  return d;
}
void ResumeMarks(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "resume")) return;
  // Checked before the decrement so that the depth cannot fall below zero.
  if (r->suppress <= 0) {
    Line("!! P%d resume without suppress", r->number);
    return;
  }
  Line("P%d resume %d", r->number, --r->suppress);
}
void RecordCharPath(PDFDevice* d, void** slot) {
  *slot = nullptr;
  if (!Usable(Rec(d), "charpath")) return;
  // The single initial reference belongs to whoever receives the slot. A destroyed device returns
  // above with the slot null, so nothing is attached.
  auto* client = new CharPathClient{{RetainClient, ReleaseClient}, ++g_rec.clients, 1};
  *slot = &client->base;
  Line("P%d charpath C%d", Rec(d)->number, client->number);
}
void SetScreen(PDFDevice* d, int32_t id, double frequency, double angle, const PSObject&) {
  if (Usable(Rec(d), "setscreen")) Line("P%d setscreen %d %.3f %.3f", Rec(d)->number, id, frequency, angle);
}

// Each drawing procedure counts its calls.
template <int Slot, auto Proc>
struct Counted;
// Deduces the signature from the procedure itself, so Call has exactly the type its table entry
// needs and a new procedure needs no wrapper of its own.
template <int Slot, typename R, typename... A, R (*Proc)(A...)>
struct Counted<Slot, Proc> {
  static R Call(A... a) {
    // Counted before the procedure runs, so calls on a destroyed device and calls whose lines are
    // dropped count as well.
    ++g_rec.slotCounts[Slot];
    return Proc(a...);
  }
};

// The slot numbers must match the positions in PDFDeviceProcs and in kSlotNames, or calls are
// counted under the wrong name. Slot 14 has no procedure here, so its count stays 0.
const PDFDeviceProcs kPageProcs = {
    Counted<0, OutputPage>::Call,    Counted<1, ErasePage>::Call,      Counted<2, EnterBeginPage>::Call,
    Counted<3, LeaveBeginPage>::Call, Counted<4, Fill>::Call,          Counted<5, RectFill>::Call,
    Counted<6, Stroke>::Call,        Counted<7, GlyphAsText>::Call,    Counted<8, ShowGlyph>::Call,
    Counted<9, ShowNamedGlyph>::Call, Counted<10, Image>::Call,        Counted<11, ExecForm>::Call,
    Counted<12, SuppressMarks>::Call, Counted<13, ResumeMarks>::Call,  nullptr,
    Counted<15, RecordCharPath>::Call, Counted<16, SetScreen>::Call};
// Forms, patterns and glyphs never output, erase or see BeginPage.
const PDFDeviceProcs kContentProcs = {
    nullptr, nullptr, nullptr, nullptr, Counted<4, Fill>::Call, Counted<5, RectFill>::Call, Counted<6, Stroke>::Call,
    Counted<7, GlyphAsText>::Call,   Counted<8, ShowGlyph>::Call,     Counted<9, ShowNamedGlyph>::Call,
    Counted<10, Image>::Call,        Counted<11, ExecForm>::Call,     Counted<12, SuppressMarks>::Call,
    Counted<13, ResumeMarks>::Call,  nullptr,                         Counted<15, RecordCharPath>::Call,
    Counted<16, SetScreen>::Call};

// Indexed like slotCounts when PDFRecordEndJob prints the totals.
const char* const kSlotNames[17] = {"output",     "erase",  "beginpage enter", "beginpage leave", "fill",
                                    "rectfill",   "stroke", "glyph as text",   "show glyph",      "named glyph",
                                    "image",      "execform", "suppress",      "resume",          "dsc",
                                    "charpath",   "setscreen"};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Form: return "form";
    case Kind::Pattern: return "pattern";
    case Kind::Glyph:
    case Kind::AbandonedGlyph: return "glyph";
    default: return "page";
  }
}

// Makes a device that g_rec.devices owns. Entries are not removed until ResetPDFRecorder, so size
// plus one is a fresh number and the returned pointer stays valid after Destroy.
Recorded* NewRecorded(Kind kind, const Matrix& matrix) {
  auto r = std::make_unique<Recorded>();
  r->procs = kind == Kind::Page ? kPageProcs : kContentProcs;
  r->number = static_cast<int32_t>(g_rec.devices.size()) + 1;
  r->kind = kind;
  r->matrix = matrix;
  r->alive = true;
  r->content = kind != Kind::Page;
  g_rec.devices.push_back(std::move(r));
  return g_rec.devices.back().get();
}

// The inverse of a matrix, identity when it has none.
Matrix InverseOrIdentity(const Matrix* m) {
  Matrix inv = kIdentityMatrix;
  HandlerFrame f;
  // Inversion raises an error for a singular matrix. The identity is assigned again on failure to
  // discard anything written before the error.
  if (!RunProtected(f, [&] { InvertMatrix(m, &inv); })) inv = kIdentityMatrix;
  return inv;
}

// --- class operations ------------------------------------------------------------------------------

int32_t IsActive() {
  Line("active %d", g_rec.active ? 1 : 0);
  return g_rec.active ? 1 : 0;
}

int32_t RegisterFont(const PSObject& key, const PSObject&, int32_t fontType) {
  std::string name = "?";
  if (ObjType(key) == PSObjectType::Name) {
    NameRecord* n = NameOf(key);
    name.assign(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  }
  Line("font /%s type %d", name.c_str(), fontType);
  return 0;
}

void ClearCurrent(DeviceRecord* device) {
  Line("clear D%d", DeviceNumber(device));
  g_currentPDFDevice = nullptr;
}

// Makes the device's PDF device current, or none when it has none; the line then ends after the D
// number, as it does for nulldevice.
void Select(DeviceRecord* device) {
  PDFDevice* pdf = device->pdfDevice;
  if (!pdf) {
    Line("select D%d", DeviceNumber(device));
    g_currentPDFDevice = nullptr;
    return;
  }
  Recorded* r = Rec(pdf);
  Line("select D%d P%d", DeviceNumber(device), r->number);
  if (!r->next && g_currentPDFDevice != pdf) r->next = Rec(g_currentPDFDevice);
  g_currentPDFDevice = pdf;
}

PDFDevice* CreatePage(DeviceRecord* device) {
  // Outside a job no PDF device is made, so the interpreter's device carries none and a later
  // Select leaves nothing current.
  if (!g_rec.active) {
    Line("page D%d none", DeviceNumber(device));
    return nullptr;
  }
  // The default matrix leads from default user space to the device; its inverse is kept, so that
  // drawing coordinates can be logged in default user space.
  Matrix m;
  DeviceDefaultMatrix(device, &m);
  Recorded* r = NewRecorded(Kind::Page, InverseOrIdentity(&m));
  int32_t box[4];
  DeviceInitialClip(device, box);
  // The box holds both x limits before both y limits, so width is box[1] - box[0] and height
  // box[3] - box[2], in device pixels.
  Line("page D%d P%d size %d %d", DeviceNumber(device), r->number, box[1] - box[0], box[3] - box[2]);
  return AsPDF(r);
}

// Shared start of forms and patterns. Null is returned when no PDF device is current or no job is
// running, which leaves the caller without a device to draw on.
PDFDevice* BeginContent(Kind kind, const Matrix& matrix) {
  if (!g_currentPDFDevice || !g_rec.active) {
    Line("%s begin none", KindName(kind));
    return nullptr;
  }
  Recorded* r = NewRecorded(kind, matrix);
  Line("%s begin P%d", KindName(kind), r->number);
  return AsPDF(r);
}

bool EndContent(PDFDevice* d, Kind kind, const char* what) {
  Recorded* r = Rec(d);
  // The kind is compared too, so ending a pattern as a form is reported. Clearing content below
  // makes a second end or an abort after the end fail here.
  if (!r->alive || r->kind != kind || !r->content) {
    Line("!! %s %s of P%d without begin", KindName(kind), what, r->number);
    return false;
  }
  r->content = false;
  Line("%s %s P%d", KindName(kind), what, r->number);
  return true;
}

PDFDevice* BeginForm(const PSObject&, const Matrix* m) { return BeginContent(Kind::Form, InverseOrIdentity(m)); }
PDFFormRef EndForm(PDFDevice* d, const PSObject&) {
  if (!EndContent(d, Kind::Form, "end")) return nullptr;
  // Tags are counted from 1, so a finished form never yields null, which is the answer for a
  // failed end.
  return reinterpret_cast<PDFFormRef>(static_cast<intptr_t>(++g_rec.formTags));
}
void AbortForm(PDFDevice* d) { EndContent(d, Kind::Form, "abort"); }
// The second matrix is stored as given, without the inversion that BeginForm applies to its own.
PDFDevice* BeginPattern(const PSObject&, const Matrix*, const Matrix* m) { return BeginContent(Kind::Pattern, *m); }
PDFPatternRef EndPattern(PDFDevice* d, const PSObject&) {
  // The device itself serves as the pattern's reference, unlike a form, which gets a separate tag.
  return EndContent(d, Kind::Pattern, "end") ? d : nullptr;
}
void AbortPattern(PDFDevice* d) { EndContent(d, Kind::Pattern, "abort"); }

// Describes a Type 3 glyph whose cache device has just been made. The selector is a character code
// or a name and is logged with the ten metrics even when no PDF device results.
PDFDevice* BeginGlyph(DeviceRecord* cache, const PDFType3GlyphInfo* glyph) {
  std::string values;
  for (int i = 0; i < 10; ++i) {
    char v[24];
    std::snprintf(v, sizeof v, " %.3f", static_cast<double>(glyph->metrics[i]));
    values += v;
  }
  std::string selector = "?";
  if (ObjType(glyph->selector) == PSObjectType::Integer) {
    selector = std::to_string(ObjInt(glyph->selector));
  } else if (ObjType(glyph->selector) == PSObjectType::Name) {
    NameRecord* n = NameOf(glyph->selector);
    selector = "/" + std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  }
  if (!g_currentPDFDevice || !g_rec.active) {
    Line("glyph begin D%d none %s metrics%s two %d", DeviceNumber(cache), selector.c_str(), values.c_str(),
         glyph->setCacheDevice2);
    return nullptr;
  }
  Matrix m;
  DeviceDefaultMatrix(cache, &m);
  Recorded* r = NewRecorded(Kind::Glyph, InverseOrIdentity(&m));
  Line("glyph begin D%d P%d %s metrics%s two %d", DeviceNumber(cache), r->number, selector.c_str(), values.c_str(),
       glyph->setCacheDevice2);
  return AsPDF(r);
}

void EndGlyph(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!r->alive || r->kind != Kind::Glyph) {
    Line("!! glyph abandon of P%d without begin", r->number);
    return;
  }
  // The changed kind makes a second call fail the check above, while KindName still prints "glyph"
  // for it.
  r->kind = Kind::AbandonedGlyph;
  r->content = false;
  Line("glyph abandon P%d", r->number);
}

void Destroy(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!r->alive) {
    Line("!! P%d destroyed twice", r->number);
    return;
  }
  // Marks still waiting for a page are freed without being listed. The current pointer is cleared
  // as well if it is this device, so that no drawing goes to it afterwards.
  r->alive = false;
  r->content = false;
  FreeMarks(r);
  if (g_currentPDFDevice == d) g_currentPDFDevice = nullptr;
  Line("destroy P%d", r->number);
}

const PDFDeviceClass kClass = {IsActive,     RegisterFont, ClearCurrent, Select,     CreatePage,
                               BeginForm,    EndForm,      AbortForm,    BeginPattern, EndPattern,
                               AbortPattern, BeginGlyph,   EndGlyph,     Destroy};

// --- attachment ---------------------------------------------------------------------------------------

void PopPairOperator() {
  PopOperator();
  PopOperator();
}

// The PDF output's operator sets (package 6) are registered here too, so that
// the image serves the recorder: pdfmark takes its operands, the output
// controls do nothing.
void PackageInit(InitReason reason) {
  // Statics are reset before operators are registered in their own call, and this is where the
  // recorder becomes the PDF device class of the interpreter.
  if (reason == InitReason::ResetStatics) {
    g_pdfDeviceClass = &kClass;
    g_currentPDFDevice = nullptr;
  } else if (reason == InitReason::RegisterOperators) {
    const OperatorHandler pdfmark[] = {ClearToMarkOperator};
    RegisterOperatorSet(pdfmark, 1, kOpSetPdfmark);
    // The entries keep their positions in the operator set: the first is left without a handler,
    // the second drops two operands and the third one.
    const OperatorHandler controls[] = {nullptr, PopPairOperator, PopOperator};
    RegisterOperatorSet(controls, 3, kOpSetPDFOutput);
  }
}

void RegisterPackage(int32_t) { AddPackageInit(PackageInit); }
void RuntimeInit(AttachResult*) {}

AttachResult g_attach = {RuntimeInit, RegisterPackage};

}  // namespace

// Deletes the device objects, so no PDFDevice obtained earlier may be used afterwards.
// g_currentPDFDevice is not touched and is the caller's to clear.
void ResetPDFRecorder(PDFRecordSink sink, void* data) {
  g_rec.devices.clear();
  g_rec.deviceNumbers.clear();
  g_rec.sink = sink;
  g_rec.data = data;
  g_rec.active = false;
  g_rec.formTags = 0;
  g_rec.clients = 0;
  g_rec.countsOnly = false;
}

AttachResult* PDFRecordAttach(const DirectoryList*, void (*)(const uint8_t*, int32_t, void*), FontDatabaseRecord*,
                              void*, void*) {
  return &g_attach;
}

void SetPDFRecordCountsOnly(bool countsOnly) { g_rec.countsOnly = countsOnly; }

// Starts fresh counts and allows devices to be made. Device, form and charpath numbers run on from
// job to job; ResetPDFRecorder is what restarts them.
void PDFRecordStartJob() {
  for (int64_t& n : g_rec.slotCounts) n = 0;
  g_rec.active = true;
  Line("job begin");
}

void PDFRecordEndJob() {
  for (const auto& r : g_rec.devices) {
    // Page devices may outlive the job, so just the other kinds are reported here.
    if (r->alive && r->kind != Kind::Page) Line("!! P%d (%s) alive at job end", r->number, KindName(r->kind));
    if (r->marks.empty()) continue;
    Line("P%d marks at job end", r->number);
    ListMarks(r.get());
  }
  g_rec.active = false;
  if (g_rec.countsOnly) {
    // Switched off for a moment so that Line lets the totals through, then on again before "job
    // end", which is therefore left out in this mode.
    g_rec.countsOnly = false;
    for (int i = 0; i < 17; ++i)
      if (g_rec.slotCounts[i]) Line("count %d %s %lld", i, kSlotNames[i], static_cast<long long>(g_rec.slotCounts[i]));
    g_rec.countsOnly = true;
  }
  Line("job end");
}
