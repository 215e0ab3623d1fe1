// kwtool run: the server's page loop over image files and scanner pages.
//   run [--strategy FILE|STEM] [--fake ID=KIND]... [--zones T,L,B,R;...]
//       [--output DIR/STEM [--format N,... [--res N]]] [--append] [--job-type N] [--orient F,...] [--dpi N]
//       [--stop-after N] [--dump bb|blocks|structure|chars|words|timers|pools|fonts]... [--trace-stages] IMAGE...
//       [--doc OUT.qsd] [--text OUT.txt]
// Every page of every IMAGE (a TIFF or plug-in file, or a scanner page
// "sane:DEVICE[?OPTION=VALUE&...]") goes through StartRecognitionJob, the
// page image's read (SelectReadFormat, OpenInputImage), RecognizePage and
// ResetBlackboard, as the job controller runs them.
//   --strategy  a .kwx file (a path with "/" or ending ".kwx"), or the stem
//               of one of the data folder's strategies/ (default "default")
//   --zones     the job's zones in page pixels (top, left, bottom, right)
//   --output    the document folder DIR and the output stem: the work
//               images go to DIR/STEM-5-letters + page number + ".qsi", or
//               with --append all into DIR/STEM.qsi; without it the document
//               folder is the work folder and the stem the image file's
//   --job-type  the job's processing preference 0 to 4, or 5 for a job that
//               no client gave one; default 0, the type of the server's own
//               jobs (their clients put performPref 16), so that a page is
//               prepared, deskewed above all, as the server prepares it
//   --orient    the page orientations the job allows, flags 0 (upright), 1
//               (90 degrees), 2 (270), 3 (180); default 0,1,2,3, as the
//               server's command-line jobs allow
//   --stop-after  the Nth user-stop check of each page answers as if the
//               user had stopped the job (a test aid)
//   --dpi       the resolution of images whose file gives none (else
//               they are read as 72 dpi, which the job's range refuses)
//   --dump bb   the blackboard's tree after each page (text lines with their
//               baseline, slant and sort value, graphic lines with their
//               start y,x, end y,x and width, each object's blobs under
//               it), the page's slant, grey
//               flag, raster factor, line statistics s0-s8, work image and
//               position transform with it; blocks: the page's layout
//               blocks as regions (each region's type, layout kind, kind
//               confidence, reading order and area; "none" without any);
//               structure: the page structure the layout analysis left
//               (each region's type, reading order, box and output box, its
//               lines with box and output box and each line's text);
//               chars: each text line's box, pitch and metrics and the
//               first readings of its characters, its words parted by
//               spaces, then each word's box, case class, metrics and text
//               ("?" for a character without a reading);
//               words: per text line its word-spacing criterion and each
//               word's box and results (text, kind, current and base
//               confidence, speller flag, the knowledge source that made
//               it), a split word's parts under it; texts in double quotes,
//               bytes outside printable ASCII, quotes and backslashes as \xNN;
//               pools: every pool's
//               blocks and bytes after each page; timers: the stage times at the end
//   --trace-stages  after each stage of PAGE_STRUCTURE_ANALYZER that ran, the
//               stage's name and what the page holds then (regions by type,
//               text lines, words, graphic lines and blocks, colour zones),
//               each count that the stage changed with the count before it
//   --format    at the end the document is exported (export.cpp) to DIR/STEM.EXT
//   --doc, --text  the document built from each page, and its text (rundoc.h)
// IMAGE "-" is standard input, copied to the work folder first. An IMAGE
// that is not a readable page image (a folder, a FIFO, a device, a missing
// or unreadable file, a PDF, a text file ...) is refused by name before it
// is opened for reading; the other files still run, the run then ends
// with 1. Any other status than -100 ends the run (1). A BlackboardException is
// reported, the blackboard reset and the next page run; the run then ends
// with 3. SIGINT requests the user stop (9026).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/app/fontdb.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/word.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/server/inputfile.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/pagerange.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/fakeks.h"
#include "tools/kwtool/export.h"
#include "tools/kwtool/kwtool.h"
#include "tools/kwtool/rundoc.h"

namespace {

constexpr const char* kRunGroup = "run";

// Stage timers of the page loop.
constexpr int32_t kTimerInitBlackboard = 68;
constexpr int32_t kTimerOpeningImage = 70;
constexpr int32_t kTimerFlushBlackboard = 65;

// Every orientation allowed: the default of a run, as of the server's command-line jobs.
OrientOptions AllOrientations() {
  OrientOptions o;
  for (int32_t i = 0; i < 4; ++i) o.Set(i, true);
  return o;
}

struct Options {
  std::string strategy = "default";
  std::vector<std::string> fakes;
  struct Zone {
    int16_t top, left, bottom, right;
  };
  std::vector<Zone> zones;
  std::string output;
  bool append = false;
  bool dumpBlackboard = false;
  bool dumpTimers = false;
  bool dumpPools = false;
  bool dumpBlocks = false;
  bool dumpStructure = false;
  bool dumpFonts = false;
  bool dumpChars = false;
  bool dumpWords = false;
  bool traceStages = false;
  int32_t jobType = 0;
  OrientOptions orient = AllOrientations();
  int32_t stopAfter = 0;
  int32_t dpi = 0;
  std::vector<std::string> images;
  ExportOptions exports;
  RunDocument document;
};

bool ReadCoordinate(const std::string& text, int16_t* out) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

// "T,L,B,R;T,L,B,R..." with each top above its bottom and each left left of its right.
bool ReadZones(const std::string& text, std::vector<Options::Zone>* zones) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int16_t v[4];
    size_t at = 0;
    for (int32_t i = 0; i < 4; ++i) {
      size_t comma = i < 3 ? one.find(',', at) : one.size();
      if (comma == std::string::npos || !ReadCoordinate(one.substr(at, comma - at), &v[i])) return false;
      at = comma + 1;
    }
    if (at <= one.size() || v[0] >= v[2] || v[1] >= v[3]) return false;
    zones->push_back({v[0], v[1], v[2], v[3]});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// A whole number from low to high.
bool ReadNumberIn(const char* text, int32_t low, int32_t high, int32_t* out) {
  if (!text || !*text || std::strlen(text) > 9) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  long v = std::strtol(text, nullptr, 10);
  if (v < low || v > high) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// "F,F,..." with each flag 0 to 3: those flags set, the others clear.
bool ReadOrientations(const std::string& text, OrientOptions* out) {
  OrientOptions o;
  for (int32_t i = 0; i < 4; ++i) o.Set(i, false);
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int32_t flag = 0;
    if (!ReadNumberIn(one.c_str(), 0, 3, &flag)) return false;
    o.Set(flag, true);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = o;
  return true;
}

// 0 read; otherwise the usage error's exit status in *code.
bool ReadOptions(int argc, char** argv, Options* o, int* code) {
  auto value = [&](int& i, const char* what) -> const char* {
    if (i + 1 >= argc) {
      *code = UsageError(kRunGroup, what);
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    if (std::strcmp(a, "--strategy") == 0) {
      if (!(v = value(i, "--strategy needs a FILE or STEM"))) return false;
      o->strategy = v;
    } else if (std::strcmp(a, "--fake") == 0) {
      if (!(v = value(i, "--fake needs ID=KIND"))) return false;
      o->fakes.push_back(v);
    } else if (std::strcmp(a, "--zones") == 0) {
      if (!(v = value(i, "--zones needs T,L,B,R;..."))) return false;
      if (!ReadZones(v, &o->zones)) {
        *code = UsageError(kRunGroup, "--zones needs T,L,B,R;... (0 to 32767, top above bottom, left of right): ", v);
        return false;
      }
    } else if (std::strcmp(a, "--output") == 0) {
      if (!(v = value(i, "--output needs DIR/STEM"))) return false;
      o->output = v;
    } else if (std::strcmp(a, "--append") == 0) {
      o->append = true;
    } else if (std::strcmp(a, "--job-type") == 0) {
      if (!(v = value(i, "--job-type needs 0 to 5"))) return false;
      if (!ReadNumberIn(v, 0, 5, &o->jobType)) {
        *code = UsageError(kRunGroup, "--job-type needs 0 to 5: ", v);
        return false;
      }
    } else if (std::strcmp(a, "--orient") == 0) {
      if (!(v = value(i, "--orient needs flags 0 to 3, separated by commas"))) return false;
      if (!ReadOrientations(v, &o->orient)) {
        *code = UsageError(kRunGroup, "--orient needs flags 0 to 3, separated by commas: ", v);
        return false;
      }
    } else if (std::strcmp(a, "--stop-after") == 0) {
      if (!(v = value(i, "--stop-after needs a count from 1"))) return false;
      if (!ReadNumberIn(v, 1, 1000000, &o->stopAfter)) {
        *code = UsageError(kRunGroup, "--stop-after needs a count from 1: ", v);
        return false;
      }
    } else if (std::strcmp(a, "--dpi") == 0) {
      if (!(v = value(i, "--dpi needs a resolution 1 to 32767"))) return false;
      if (!ReadNumberIn(v, 1, 32767, &o->dpi)) {
        *code = UsageError(kRunGroup, "--dpi needs a resolution 1 to 32767: ", v);
        return false;
      }
    } else if (std::strcmp(a, "--trace-stages") == 0) {
      o->traceStages = true;
    } else if (std::strcmp(a, "--dump") == 0) {
      if (!(v = value(i, "--dump needs bb, blocks, structure, chars, words, timers, pools or fonts"))) return false;
      if (std::strcmp(v, "bb") == 0)
        o->dumpBlackboard = true;
      else if (std::strcmp(v, "timers") == 0)
        o->dumpTimers = true;
      else if (std::strcmp(v, "pools") == 0)
        o->dumpPools = true;
      else if (std::strcmp(v, "blocks") == 0)
        o->dumpBlocks = true;
      else if (std::strcmp(v, "structure") == 0)
        o->dumpStructure = true;
      else if (std::strcmp(v, "fonts") == 0)
        o->dumpFonts = true;
      else if (std::strcmp(v, "chars") == 0)
        o->dumpChars = true;
      else if (std::strcmp(v, "words") == 0)
        o->dumpWords = true;
      else {
        *code = UsageError(kRunGroup, "--dump needs bb, blocks, structure, chars, words, timers, pools or fonts: ", v);
        return false;
      }
    } else if (ReadExportOption(kRunGroup, argc, argv, &i, &o->exports, code) || *code != kExitOk) {
      if (*code != kExitOk) return false;
    } else if (int r = ReadRunDocOption(argc, argv, &i, &o->document, code); r != 0) {
      if (r < 0) return false;
    } else if (a[0] == '-' && a[1] != '\0') {
      *code = UsageError(kRunGroup, "unknown option: ", a);
      return false;
    } else {
      o->images.push_back(a);
    }
  }
  if (!CheckExportOptions(kRunGroup, o->exports, o->output, code)) return false;
  if (o->images.empty()) {
    *code = UsageError(kRunGroup, "run: no image");
    return false;
  }
  if (o->strategy.empty()) {
    *code = UsageError(kRunGroup, "--strategy needs a FILE or STEM");
    return false;
  }
  // The export is of the document the pages are built into.
  o->document.exported = !o->exports.formats.empty();
  *code = CheckRunDocOptions(o->document, o->images.size(), o->append);
  return *code == kExitOk;
}

bool EndsWith(const std::string& text, const char* end) {
  size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Folder and stem of a path ("DIR/STEM", the stem without ".kwx" or another extension when asked).
void SplitPath(const std::string& path, bool dropExtension, std::string* folder, std::string* stem) {
  std::string full = AbsolutePath(path);
  size_t slash = full.rfind('/');
  *folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  *stem = slash == std::string::npos ? full : full.substr(slash + 1);
  size_t dot = stem->rfind('.');
  if (dropExtension && dot != std::string::npos && dot > 0) stem->erase(dot);
}

// The job's strategy file: a path, or a stem of the data folder's strategies.
void SetStrategy(kwJobInfo& job, const std::string& strategy) {
  std::string folder, stem;
  if (strategy.find('/') != std::string::npos || EndsWith(strategy, ".kwx")) {
    SplitPath(strategy, EndsWith(strategy, ".kwx"), &folder, &stem);
  } else {
    folder = StrategyFolder();
    stem = strategy;
  }
  job.strategyFile.Set(stem.c_str(), kStrategyFileKind, 0, folder.c_str());
}

void PrintRect(std::ostringstream& out, const kwRect& r) {
  out << "(t,b; l,r)=(" << r.top << "," << r.bottom << "; " << r.left << "," << r.right << ")";
}

// The page's position transform (the scanned image to the working image).
void DumpTransform(std::ostringstream& out, const kwPosTransform& t) {
  out << " transform rot=" << (t.noRotation ? 0 : 1) << " orient=" << static_cast<int32_t>(t.orientationSet) << ","
      << t.orientationType << " skew " << t.skew.run << "," << t.skew.rise << " sin " << t.sine << " cos "
      << t.cosine << " centre " << t.centreX << "," << t.centreY << " offset " << t.offsetX << "," << t.offsetY
      << " limit " << t.limitX << "," << t.limitY << " slope " << t.pageSlope.run << "," << t.pageSlope.rise;
}

// What page preparation left on the page: slant, grey flag, the working
// raster's factor and line statistics, the work image's depth and size,
// and the position transform.
void DumpPagePreparation(std::ostringstream& out, kwPageBBO& page, kwImageHandle work) {
  const kwPageRaster* raster = page.BlackRaster();
  // A page that page preparation has not seen has nothing of it but a
  // transform another knowledge source turned.
  if (!raster) {
    if (!page.Transform().IsIdentity()) DumpTransform(out, page.Transform());
    return;
  }
  const kwSlope& slant = page.Slant();
  out << " slant " << slant.run << "," << slant.rise << " flags grey=" << (page.IsGreyPage() ? 1 : 0);
  out << " factor " << raster->factor << " s0-s8";
  for (int16_t v : raster->statistics.lines) out << " " << v;
  kwBitmapInfo info;
  if (BGetInfo(work, &info) == kStatusOk)
    out << " working " << static_cast<int32_t>(info.depth) << "bit " << info.rect.right - info.rect.left << "x"
        << info.rect.bottom - info.rect.top;
  DumpTransform(out, page.Transform());
}

// One line an object, its children indented under it.
void DumpBBO(std::ostringstream& out, kwBBO& bbo, int32_t depth) {
  out << std::string(2 * static_cast<size_t>(depth), ' ') << bbo.GetTypeName() << " " << bbo.GetSerial() << " ";
  PrintRect(out, bbo.Position());
  if (auto* page = dynamic_cast<kwPageBBO*>(&bbo)) {
    kwImageHandle scan = page->GetResolution(kScannedImage);
    kwImageHandle work = page->GetResolution(kWorkImage);
    out << " image " << scan << " " << BGetXRes(scan) << "x" << BGetYRes(scan) << " dpi";
    if (work != scan)
      out << " work " << work << " " << BGetXRes(work) << "x" << BGetYRes(work) << " dpi";
    else
      out << " work none";
    DumpPagePreparation(out, *page, work);
  }
  if (auto* region = dynamic_cast<kwRegion*>(&bbo)) {
    kwImageHandle image = region->GetRegionImage();
    out << " zone " << region->GetZoneNumber() << " image " << image;
    if (image > 0) out << " of " << (image & ~0xFF);
  }
  if (auto* zone = dynamic_cast<kwZone*>(&bbo); zone && bbo.GetType() == BBO_COLOR_ZONE) {
    // Colours as RRGGBB (the zone keeps red in the low byte).
    auto rgb = [](int32_t c) {
      char text[8];
      std::snprintf(text, sizeof text, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      return std::string(text);
    };
    out << " kind " << zone->kind << " colour " << rgb(zone->colour) << " second " << rgb(zone->zoneValue);
    if (kwRectSet* location = zone->GetLocation()) out << " rects " << location->GetCount();
  }
  if (auto* line = dynamic_cast<kwTextLine*>(&bbo))
    out << " baseline " << line->GetBaseLine() << " slant " << line->GetSlant().run << "/" << line->GetSlant().rise
        << " sort " << line->GetSortValue();
  if (auto* line = dynamic_cast<kwGrLine*>(&bbo))
    out << " start " << line->GetStart().y << "," << line->GetStart().x << " end " << line->GetEnd().y << ","
        << line->GetEnd().x << " width " << line->GetWidth();
  if (kwKSTableEntry* best = bbo.FirstKSEntry()) out << " result " << best->GetConfidence();
  out << "\n";
  if (!bbo.HasChildList()) return;
  for (const kwBBOList::Node* n = bbo.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    DumpBBO(out, *n->object, depth + 1);
}

void DumpBlackboard(int32_t page, const std::string& where) {
  std::ostringstream out;
  out << "blackboard after page " << page << " (" << where << ")\n";
  kwBBOList* roots = TheBlackboard().GetRootList();
  if (roots)
    for (const kwBBOList::Node* n = roots->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      DumpBBO(out, *n->object, 1);
  std::fputs(out.str().c_str(), stdout);
}

// The layout blocks the page holds as region objects, in the page's order.
void DumpBlocksOf(std::ostringstream& out, kwBBO& bbo, int32_t* count) {
  if (!bbo.HasChildList()) return;
  for (const kwBBOList::Node* n = bbo.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO& child = *n->object;
    if (auto* region = dynamic_cast<kwRegion*>(&child)) {
      ++*count;
      out << "  block " << child.GetSerial() << " " << child.GetTypeName() << " kind " << region->kind
          << " confidence " << region->confidence << " order " << region->readingOrder << " area";
      const kwRectSet* area = region->GetArea();
      const int32_t rects = area ? area->Count() : 0;
      out << " " << rects << (area && area->IsInclusive() ? " inclusive" : "");
      for (int32_t i = 0; i < rects; ++i) {
        out << " ";
        PrintRect(out, *area->GetAt(i));
      }
      out << "\n";
    }
    DumpBlocksOf(out, child, count);
  }
}

void DumpBlocks(int32_t page, const std::string& where) {
  std::ostringstream out;
  out << "layout blocks after page " << page << " (" << where << ")\n";
  int32_t count = 0;
  kwBBOList* roots = TheBlackboard().GetRootList();
  if (roots)
    for (const kwBBOList::Node* n = roots->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      DumpBlocksOf(out, *n->object, &count);
  if (count == 0) out << "  none\n";
  std::fputs(out.str().c_str(), stdout);
}

// A line's text: its words' best results, one space apart.
std::string LineText(kwBBO& line) {
  std::string text;
  for (const kwBBOList::Node* n = line.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* result = dynamic_cast<kwWordResult*>(n->object->FirstKSEntry());
    if (!result) continue;
    if (!text.empty()) text += ' ';
    text += result->GetString().GetText();
  }
  return text;
}

void DumpStructure(int32_t page, const std::string& where) {
  std::ostringstream out;
  out << "page structure after page " << page << " (" << where << ")\n";
  kwBBOList* roots = TheBlackboard().GetRootList();
  if (roots)
    for (const kwBBOList::Node* p = roots->FirstNode(); p != kwBBOList::EndNode(); p = p->forward[0]) {
      if (auto* pg = dynamic_cast<kwPageBBO*>(p->object)) {
        out << "  page box ";
        PrintRect(out, pg->Position());
        out << " output ";
        PrintRect(out, pg->outputBox);
        out << "\n";
      }
      for (const kwBBOList::Node* n = p->object->GetChildren().FirstNode(); n != kwBBOList::EndNode();
           n = n->forward[0]) {
        auto* region = dynamic_cast<kwRegion*>(n->object);
        if (!region) continue;
        out << "  region " << n->object->GetTypeName() << " order " << region->readingOrder << " box ";
        PrintRect(out, n->object->Position());
        out << " output ";
        PrintRect(out, region->GetLocationRect());
        out << "\n";
        for (const kwBBOList::Node* l = n->object->GetChildren().FirstNode(); l != kwBBOList::EndNode();
             l = l->forward[0]) {
          auto* line = dynamic_cast<kwTextLine*>(l->object);
          if (!line) continue;
          out << "    line box ";
          PrintRect(out, l->object->Position());
          out << " output ";
          PrintRect(out, line->GetLocationRect());
          out << " baseline " << line->GetBaselineUnits() << " text \"" << LineText(*l->object) << "\"\n";
        }
      }
    }
  std::fputs(out.str().c_str(), stdout);
}

// Each current font of the document: samples, stems (pixels: lower case,
// capitals), slant (mean degrees), face, size and style.
// The words of the tree below the object, by font index (-1 none) in the map.
void CountWordsByFont(kwBBO& object, std::map<int32_t, int32_t>& words, std::string* lines) {
  if (auto* w = dynamic_cast<KW_WORD*>(&object); w && object.GetType() == BBO_WORD) {
    ++words[w->GetFontId()];
    if (lines) {
      const kwKSTableEntry* e = w->GetKSTable() ? w->GetKSEntry(0) : nullptr;
      const auto* r = dynamic_cast<const kwWordResult*>(e);
      *lines += "    word " + std::to_string(w->GetFontId()) + " " + (r ? r->GetString().GetText() : "") + "\n";
    }
    return;
  }
  for (const kwBBOList::Node* n = object.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    CountWordsByFont(*n->object, words, lines);
}

void DumpFonts(int32_t page) {
  std::ostringstream out;
  out << "fonts after page " << page << "\n";
  std::map<int32_t, int32_t> words;
  std::string lines;
  if (kwBBOList* roots = TheBlackboard().GetRootList())
    for (const kwBBOList::Node* p = roots->FirstNode(); p != kwBBOList::EndNode(); p = p->forward[0])
      CountWordsByFont(*p->object, words, &lines);
  for (kwFontRecord* f = DocumentFontTable().FirstCurrentFont(); f; f = f->NextCurrentFont()) {
    char line[256];
    const double lower = f->h2.NumberOfValues() ? f->h2.Mean() / 8.0 : -1.0;
    const double upper = f->h1.NumberOfValues() ? f->h1.Mean() / 8.0 : -1.0;
    const double slant = f->s[5].count > 0 ? f->s[5].mean : 0.0;
    std::snprintf(line, sizeof line,
                  "  font %d words %d samples %d stems %.2f %.2f slant %.1f face \"%s\" size %d style %d%s\n",
                  f->index, words[f->index], static_cast<int>(f->sampleCount), lower, upper, slant, f->faceName,
                  f->pointSize, static_cast<int>(f->style), f->flagB ? " default" : "");
    out << line;
  }
  out << "  no font: words " << words[-1] << "\n" << lines;
  std::fputs(out.str().c_str(), stdout);
}

// A word's text: the first reading of each character ("?" for none), cp1252.
std::string WordText(kwBBO& word) {
  std::string text;
  for (const kwBBOList::Node* n = word.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (n->object->GetType() != BBO_CHAR) continue;
    auto* r = dynamic_cast<kwCharResult*>(n->object->FirstKSEntry());
    bool any = false;
    for (int16_t i = 0; r && i < r->GetCount(); ++i)
      if (int32_t c = ClassIndexToChar(r->GetShapes()[i]); c > 0) {
        text += static_cast<char>(c);
        any = true;
      }
    if (!any) text += '?';
  }
  return text;
}

void PrintMetrics(std::ostringstream& out, int32_t x, int32_t cap, int32_t desc, int32_t ew) {
  out << " x " << x << " cap " << cap << " desc " << desc << " ew " << ew;
}

void DumpCharLines(std::ostringstream& out, kwBBO& object) {
  for (const kwBBOList::Node* n = object.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* line = n->object->GetType() == BBO_TEXT_LINE ? dynamic_cast<kwTextLine*>(n->object) : nullptr;
    if (!line) {
      if (n->object->GetType() < BBO_TEXT_LINE) DumpCharLines(out, *n->object);
      continue;
    }
    std::ostringstream words;
    std::string text;
    for (const kwBBOList::Node* w = line->GetChildren().FirstNode(); w != kwBBOList::EndNode(); w = w->forward[0]) {
      auto* word = w->object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(w->object) : nullptr;
      if (!word) continue;
      const std::string wt = WordText(*word);
      if (!text.empty()) text += ' ';
      text += wt;
      words << "    word ";
      PrintRect(words, word->Position());
      words << " case " << word->caseFlag;
      PrintMetrics(words, word->GetXHeight(), word->GetCapHeight(), word->GetDescender(), word->GetEWidth());
      words << " text \"" << wt << "\"\n";
    }
    out << "  line ";
    PrintRect(out, line->Position());
    out << " pitch " << line->pitch << " mono " << static_cast<int32_t>(line->monoSpacing);
    PrintMetrics(out, line->xHeight, line->capHeight, line->descender, line->eWidth);
    out << " text \"" << text << "\"\n" << words.str();
  }
}

void DumpChars(int32_t page, const std::string& where) {
  std::ostringstream out;
  out << "chars after page " << page << " (" << where << ")\n";
  if (kwBBOList* roots = TheBlackboard().GetRootList())
    for (const kwBBOList::Node* p = roots->FirstNode(); p != kwBBOList::EndNode(); p = p->forward[0])
      DumpCharLines(out, *p->object);
  std::fputs(out.str().c_str(), stdout);
}

// A word text in double quotes, unprintable bytes, quotes and backslashes as \xNN.
void PrintQuoted(std::ostringstream& out, const char* text) {
  out << '"';
  for (const char* c = text; *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u >= 0x7F || u == '"' || u == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out << hex;
    } else {
      out << *c;
    }
  }
  out << '"';
}

void DumpWord(std::ostringstream& out, kwBBO& word, int32_t depth) {
  const std::string indent(static_cast<size_t>(2 * depth), ' ');
  out << indent << "word " << word.GetSerial() << " box ";
  PrintRect(out, word.Position());
  out << "\n";
  for (int32_t i = 0; kwKSTableEntry* entry = word.GetKSEntry(i); ++i) {
    auto* r = dynamic_cast<kwWordResult*>(entry);
    if (!r) continue;
    const char* ks = FindNameById(kKSNames, r->GetKSId());
    out << indent << "  ";
    PrintQuoted(out, r->GetString().GetText());
    out << " kind " << r->GetKind() << " confidence " << r->GetConfidence() << " base " << r->GetBaseConfidence()
        << " spells " << static_cast<int>(r->GetWordSpellsValue()) << " ks " << (ks ? ks : "?") << "\n";
  }
  for (const kwBBOList::Node* n = word.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (n->object->GetType() == BBO_WORD) DumpWord(out, *n->object, depth + 1);
}

void DumpWordsOf(std::ostringstream& out, kwBBO& bbo) {
  if (auto* line = dynamic_cast<kwTextLine*>(&bbo)) {
    out << "  line " << bbo.GetSerial() << " box ";
    PrintRect(out, bbo.Position());
    out << " criterion " << line->wordSpacingCriteria << "\n";
    for (const kwBBOList::Node* n = bbo.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == BBO_WORD) DumpWord(out, *n->object, 2);
  }
  if (bbo.GetType() >= BBO_WORD || !bbo.HasChildList()) return;
  for (const kwBBOList::Node* n = bbo.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    DumpWordsOf(out, *n->object);
}

void DumpWords(int32_t page, const std::string& where) {
  std::ostringstream out;
  out << "words after page " << page << " (" << where << ")\n";
  kwBBOList* roots = TheBlackboard().GetRootList();
  if (roots)
    for (const kwBBOList::Node* n = roots->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      DumpWordsOf(out, *n->object);
  std::fputs(out.str().c_str(), stdout);
}

// The page's objects counted by what --trace-stages shows.
struct StageCounts {
  static constexpr int kKinds = 9;
  int32_t n[kKinds] = {};
};

const char* const kStageCountNames[StageCounts::kKinds] = {"text regions", "image regions", "graphic regions",
                                                           "other regions", "text lines",  "words",
                                                           "graphic lines", "graphic blocks", "colour zones"};

void CountForTrace(kwBBO& bbo, StageCounts& c) {
  switch (bbo.GetType()) {
    case BBO_TEXT_REGION: ++c.n[0]; break;
    case BBO_IMAGE_REGION: ++c.n[1]; break;
    case BBO_GRAPHIC_REGION: ++c.n[2]; break;
    case BBO_UNKNOWN_REGION: ++c.n[3]; break;
    case BBO_TEXT_LINE: ++c.n[4]; break;
    case BBO_WORD: ++c.n[5]; return;  // characters are not counted
    case BBO_GRAPHIC_LINE: ++c.n[6]; break;
    case BBO_GRAPHIC_BLOCK: ++c.n[7]; break;
    case BBO_COLOR_ZONE: ++c.n[8]; break;
    default: break;
  }
  for (const kwBBOList::Node* n = bbo.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    CountForTrace(*n->object, c);
}

StageCounts& LastStageCounts() {
  static StageCounts counts;
  return counts;
}

void TraceStructureStage(uint32_t stage, kwPageBBO& page) {
  StageCounts now;
  CountForTrace(page, now);
  const char* name = PageStructureStageName(stage);
  std::ostringstream out;
  out << "stage " << (name ? name : "?") << ":";
  const StageCounts& before = LastStageCounts();
  for (int k = 0; k < StageCounts::kKinds; ++k) {
    out << (k ? ", " : " ") << kStageCountNames[k] << " " << now.n[k];
    if (stage != 0 && now.n[k] != before.n[k]) out << " (was " << before.n[k] << ")";
  }
  out << "\n";
  LastStageCounts() = now;
  std::fputs(out.str().c_str(), stdout);
}

void DumpPools(int32_t page) {
  std::printf("pools after page %d\n", page);
  for (Pool* p = PoolWalkFirst(); p; p = PoolWalkNext(p)) {
    const char* name = p == PoolGlobals().defaultPool ? "default" : FindPoolName(p);
    std::printf("  %-12s %8d blocks %12lld bytes\n", name, PoolBlockCount(p), static_cast<long long>(PoolByteCount(p)));
  }
}

// The subject of a page's report: the file, and the page when it has several.
std::string PageSubject(const std::string& image, int16_t page, int16_t pages) {
  return pages > 1 ? image + ", page " + std::to_string(page + 1) : image;
}

struct RecognitionRun {
  Options& options;
  kwJobInfo& job;
  int32_t documentPage = 0;
  bool exception = false;

  // One page as the job controller runs it; -100 or the page's status.
  Status Page(const std::string& image, int16_t index, int16_t pages) {
    std::string subject = PageSubject(image, index, pages);
    job.documentPageNumber = static_cast<int16_t>(++documentPage);
    SwitchStageTimer(kTimerInitBlackboard, nullptr, true);
    Status status = StartRecognitionJob(&job, nullptr);
    SetLastStatus(BFreeAll(0));
    if (status != kStatusOk) {
      std::string file = job.strategyFile.GetPath();
      if (status == kStatusNoMemory) ExplainMissingKS(file.c_str());
      ReportStatus(status, file.c_str());
      ResetBlackboard();
      return status;
    }
    PushStageTimer();
    SwitchStageTimer(kTimerOpeningImage, nullptr, true);
    kwInputImageRequest request;
    job.inputPage.halfLines = false;
    status = BeginRunPage(options.document, job, image, index);
    if (status != kStatusOk) {
    } else if (image.size() >= sizeof request.path) {
      status = RecordError(kStatusWrongObject);
    } else {
      std::memcpy(request.path, image.c_str(), image.size() + 1);
      request.page = index;
      // Pages of any resolution from 100 dpi: page preparation reduces the
      // finest 1-bit ones and reads fine grey and colour pages as they are;
      // pages below 200 dpi and standard faxes are read on a copy at 300 dpi.
      SetJobResolutionRange(request);
      request.maxResolution1Bit = -1;
      request.maxResolutionDeep = -1;
      status = NameImageReadFailure(OpenInputImage(request), image.c_str());
    }
    PopStageTimer();
    if (status == kStatusOk) {
      job.inputPage.bitmap = request.bitmap;
      job.inputPage.halfLines = request.rowsDoubled != 0 || request.columnsDoubled != 0;
      status = BGetInfo(request.bitmap, &job.inputPage.imageInfo);
      BitmapHandle working = -1;
      if (status == kStatusOk)
        status = BringPageIntoRange(request.bitmap, request.rowsDoubled != 0, request.columnsDoubled != 0, &working,
                                    false);
      if (working > 0) job.inputPage.bitmap = working;
      kwBitmapInfo info;
      if (status == kStatusOk) status = BGetInfo(job.inputPage.bitmap, &info);
      job.inputPage.pageRect = info.rect;
    }
    if (status == kStatusOk && options.document.Wanted() && IsScannerPath(image.c_str()))
      status = KeepScannedPage(job, request.bitmap);
    if (request.bitmap > 0 && request.bitmap != job.inputPage.bitmap) FreeBitmapHandle(request.bitmap);
    bool pageException = false;
    if (status == kStatusOk) {
      try {
        SetUserStopAfter(options.stopAfter);
        status = RecognizePage(&job);
        if (status == kStatusOk) status = GetLastStatus();
        if (options.dumpBlackboard) DumpBlackboard(documentPage, subject);
        if (options.dumpBlocks) DumpBlocks(documentPage, subject);
        if (options.dumpStructure) DumpStructure(documentPage, subject);
        if (options.dumpFonts) DumpFonts(documentPage);
        if (options.dumpChars) DumpChars(documentPage, subject);
        if (options.dumpWords) DumpWords(documentPage, subject);
        if (options.dumpPools) DumpPools(documentPage);
      } catch (const BlackboardException& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kwtool: %s: %s\n", subject.c_str(), e.what());
        exception = pageException = true;
        status = kStatusOk;
      }
    }
    if (job.inputPage.bitmap > 0) FreeBitmapHandle(job.inputPage.bitmap);
    job.inputPage.bitmap = -1;
    if (status == kStatusOk && !pageException) status = SaveRunPage(options.document, job);
    SwitchStageTimer(kTimerFlushBlackboard, nullptr, true);
    ResetBlackboard();
    if (status != kStatusOk) ReportStatus(status, subject.c_str());
    if (status == kStatusBadResolution && ImageInputGlobals().pageWithoutResolution)
      std::fprintf(stderr, "kwtool: %s has no resolution: give it with --dpi N\n", subject.c_str());
    return status;
  }

  // Every page of the file; the first page's status that is not -100 ends it.
  // A file that is not a page image is refused by name (*refused set)
  // before anything reads it; "-" is standard input, copied first.
  Status File(const std::string& given, int32_t number, bool* refused) {
    const bool standardInput = given == "-";
    const char* shown = standardInput ? kStandardInputName : given.c_str();
    std::string image = IsScannerPath(given.c_str()) ? given : AbsolutePath(given);
    Status input = kStatusOk;
    if (standardInput) {
      char copy[kHostPathChars];
      input = CopyStandardInput(GetWorkTempFolder(), number, [] { return CheckUserStop(false); }, copy, sizeof copy);
      if (input == kStatusOk) image = copy;
    }
    if (input == kStatusOk) input = CheckInputFile(image.c_str(), shown);
    if (input != kStatusOk) {
      *refused = input != kStatusUserStop;
      return ReportStatus(input, shown) == kExitOk ? kStatusOk : input;
    }
    if (options.output.empty()) {
      std::string folder, stem;
      if (IsScannerPath(given.c_str()))
        stem = "scan";
      else
        SplitPath(image, true, &folder, &stem);
      job.documentFile.Set(stem.c_str(), kDocumentFileKind, 0, GetWorkTempFolder());
    }
    int16_t pages = SelectReadFormat(image.c_str(), -1);
    if (pages <= 0) {
      std::fprintf(stderr, "kwtool: %s: no image input format of this installation reads it\n", shown);
      return kStatusBadFormat;
    }
    for (int16_t i = 0; i < pages; ++i) {
      Status status = Page(image, i, pages);
      if (status != kStatusOk) return status;
    }
    return kStatusOk;
  }
};

}  // namespace

int RunCommand(int argc, char** argv) {
  Options options;
  int code = kExitOk;
  if (!ReadOptions(argc, argv, &options, &code)) return code;

  StartRecognizer();
  SetGivenResolution(static_cast<int16_t>(options.dpi));
  if (options.traceStages) SetPageStructureStageTrace(TraceStructureStage);
  for (const std::string& f : options.fakes)
    if (!RegisterFakeKSArgument(f)) {
      StopRecognizer();
      return UsageError(kRunGroup, "bad --fake (ID=KIND, ID a KS name or number that has a class): ", f.c_str());
    }
  Status status = BuildFileTables();
  if (status == kStatusOk) status = FillFileKindTable();
  if (status == kStatusOk) status = StartImageInput();
  if (status == kStatusOk) status = BStartup();
  const char* workFolder = GetWorkTempFolder();
  if (status == kStatusOk && workFolder[0] == '\0') status = kStatusFileFailed;
  if (status != kStatusOk) {
    ReportStatus(status, "the recognizer could not start");
    StopImageInput();
    while (BStartCount() > 0) BShutdown();
    StopRecognizer();
    return kExitNoStart;
  }

  // Pages read without the font database fail later with a bare 9019; name
  // the missing file now.
  if (Status fonts = LoadFontDatabase(); fonts != kStatusOk)
    std::fprintf(stderr, "kwtool: warning: the font database %s/font_tt.fdb cannot be read (status %d); "
                 "the build's fontdatabase target makes it\n", GetModuleFolderText(), static_cast<int>(fonts));

  kwJobInfo* job = new kwJobInfo();
  SetStrategy(*job, options.strategy);
  for (const Options::Zone& z : options.zones) {
    if (job->AddZone(z.top, z.bottom, z.left, z.right) != kStatusOk) status = kStatusNoMemory;
  }
  if (!options.output.empty()) {
    std::string folder, stem;
    SplitPath(options.output, false, &folder, &stem);
    job->documentFile.Set(stem.c_str(), kDocumentFileKind, 0, folder.c_str());
    job->outBaseName.AssignText(stem.c_str());
    job->outPath.AssignText(folder.c_str());
  }
  job->appendPages = options.append ? 1 : 0;
  job->jobType = options.jobType;
  job->orientOptions.CopyFrom(options.orient);

  std::optional<InterruptStops> interrupts(std::in_place);
  StartStageTimers();
  RecognitionRun run{options, *job, 0, false};
  bool anyRefused = false;
  int32_t number = 0;
  if (status != kStatusOk) {
    code = ReportStatus(status, "--zones");
  } else {
    // A refused file fails the run, but the other files still run and what
    // was made of theirs is exported.
    for (const std::string& image : options.images) {
      bool refused = false;
      status = run.File(image, ++number, &refused);
      anyRefused = anyRefused || refused;
      if (status != kStatusOk && !refused) {
        code = kExitStatus;
        break;
      }
    }
  }
  if (code == kExitOk && run.exception) code = kExitException;
  const bool nothingMade = anyRefused && run.documentPage == 0;
  if (code == kExitOk && !nothingMade) code = ExportJobDocument(*job, options.exports, code);
  code = FinishRunDocument(options.document, nothingMade ? kExitStatus : code);
  if (code == kExitOk && anyRefused) code = kExitStatus;
  std::fflush(stdout);
  interrupts.reset();

  ClearBlackboardForJob();
  if (options.dumpTimers) {
    std::ostringstream out;
    ReportStageTimes(out);
    std::fputs(out.str().c_str(), stdout);
  }
  delete job;
  StopImageInput();
  while (BStartCount() > 0) BShutdown();
  StopRecognizer();
  return code;
}
