// The recognized document: three pages of 2,000 words each (2 regions of 50
// lines of 20 words) built from the blackboard and saved page by page into a
// .qsd file, then read back page by page and exported as "ASCII Text".
//   build/bin/recdoc [runs]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/docbb/docbb.h"
#include "recognizer/image/textwriter.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Measures the path of a recognized page from the blackboard to a saved document and back out as
// text. For each page, Run has FillBlackboard make a synthetic object tree, builds a kwDocBB from
// it, and saves and releases that page before the next tree replaces this one. It then opens the
// saved file as a kwDoc, counts the words it finds and passes the pages to a kwTextWriter. Once
// setup is done, an ok flag carries a failure past the remaining steps to the common cleanup. main
// turns the summed times into per-page medians.
constexpr int32_t kPages = 3;
constexpr int32_t kRegions = 2;
constexpr int32_t kLines = 50;
constexpr int32_t kWords = 20;

struct Times {
  double blackboard = 0, build = 0, save = 0, read = 0, text = 0;
  int64_t fileBytes = 0, textBytes = 0;
  int32_t wordsRead = 0;
};

int16_t S(int32_t v) { return static_cast<int16_t>(v); }
// Pixels at 300 dpi in document units.
int16_t U(int32_t v) { return static_cast<int16_t>(v * 4); }
// One pixel becomes 4 units, so the largest edge passed in, a region bottom of 2800, becomes 11200
// and still fits 16 bits.
kwRect Units(const kwRect& r) { return kwRect(U(r.top), U(r.bottom), U(r.left), U(r.right)); }

int64_t FileSize(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? static_cast<int64_t>(sb.st_size) : -1;
}

// A page's blackboard as the recognizer leaves it: regions of lines of words
// of five letters, each with a result and its characters.
bool FillBlackboard(BitmapHandle scan, int32_t pageNumber) {
  kwBlackboard& bb = TheBlackboard();
  // The previous page's objects were allocated in bbPool, so the blackboard lets go of them before
  // that pool is freed.
  bb.Clear();
  PoolState& pools = PoolGlobals();
  if (pools.bbPool) FreePool(&pools.bbPool);
  if (CreatePool(&pools.bbPool) != kStatusOk) return false;
  // After the first page the other pointers still name the pool just freed, so all of them must
  // move to the new one together.
  pools.bboPool = pools.ksPool = pools.lastPool = pools.bbPool;
  if (bb.Setup() != kStatusOk) return false;
  Pool* pool = pools.bbPool;
  kwPageBBO* page = new (pool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
  if (!page || TakeConstructionStatus() != kStatusOk) return false;
  page->SetResolution(scan, kScannedImage);
  if (!bb.AddRoot(page)) return false;
  // Only the first five places are written below; the sixth stays zero and ends the string.
  char text[6] = {};
  for (int32_t r = 0; r < kRegions; ++r) {
    int32_t left = 300 + r * 1000;
    kwRect box(300, S(300 + kLines * 50), S(left), S(left + 950));
    kwRegion* region = new (pool) kwRegion(BBO_TEXT_REGION, box);
    if (!region || !bb.AddChild(region, page)) return false;
    region->SetLocationRect(Units(box));
    for (int32_t l = 0; l < kLines; ++l) {
      int32_t top = 300 + l * 50;
      kwRect lineBox(S(top), S(top + 40), S(left), S(left + 950));
      kwTextLine* line = new (pool) kwTextLine(BBO_TEXT_LINE, lineBox);
      if (!line || !bb.AddChild(line, region)) return false;
      line->SetLocationRect(Units(lineBox));
      line->SetBaseLine(S(top + 32));
      line->SetBaselineUnits(U(top + 32));
      for (int32_t w = 0; w < kWords; ++w) {
        // Words step by 47 pixels and are 40 wide, so the twentieth ends at 19 * 47 + 40 = 933,
        // inside the 950-pixel line.
        kwRect wordBox(S(top), S(top + 40), S(left + w * 47), S(left + w * 47 + 40));
        KW_WORD* word = new (pool) KW_WORD(BBO_WORD, wordBox);
        if (!word || !bb.AddChild(word, line)) return false;
        word->extent = Units(wordBox);
        for (int32_t c = 0; c < 5; ++c) text[c] = static_cast<char>('a' + (pageNumber * 7 + l * 3 + w + c * 5) % 26);
        kwWordResult* result = new (pool) kwWordResult(20, 90);
        if (!result || result->SetString(text) != kStatusOk || word->AddKSEntry(result) != kStatusOk) return false;
        result->SetWordSpells(true);
        for (int32_t c = 0; c < 5; ++c) {
          int16_t x = S(left + w * 47 + c * 8);
          KW_CHAR* ch = new (pool) KW_CHAR(kwRect(S(top), S(top + 40), x, S(x + 8)));
          if (!ch || !bb.AddChild(ch, word)) return false;
        }
      }
    }
  }
  return true;
}

bool Run(const std::string& folder, Times* t) {
  ResetRecognizerState();
  CreatePools();
  if (BuildFileTables() != kStatusOk || FillFileKindTable() != kStatusOk ||
      AddFileTableEntry(2, "*.tif;", "TIFF", -1) != kStatusOk || BStartup() != kStatusOk)
    return false;
  BitmapHandle scan = 0;
  if (BCreate(2550, 3300, 1, &scan) != kStatusOk || BSetXRes(scan, 300) != kStatusOk || BSetYRes(scan, 300) != kStatusOk)
    return false;
  kwJobInfo* job = new kwJobInfo();
  job->documentFile.Set("bench", 4, 0, folder.c_str());
  job->inputPage.fileSpec.SetFromPath((folder + "/page.tif").c_str(), -1);
  std::string document = job->documentFile.GetPath();
  std::string textFile = folder + "/bench.txt";
  // The page count checked after reading must come from this run alone, so a document left under
  // the same name is removed first.
  unlink(document.c_str());
  bool ok = true;
  for (int32_t p = 0; p < kPages && ok; ++p) {
    double start = Now();
    ok = FillBlackboard(scan, p);
    t->blackboard += Now() - start;
    if (!ok) break;
    job->inputPage.pageIndex = S(p);
    start = Now();
    kwDocBB* doc = new kwDocBB(*job);
    ok = doc && TakeConstructionStatus() == kStatusOk && doc->BuildFromBlackboard(TheBlackboard(), *job) == kStatusOk;
    t->build += Now() - start;
    start = Now();
    // ReleasePage runs only after a good Save; the deletion below runs either way and counts
    // toward the save time.
    ok = ok && doc->Save() == kStatusOk && doc->ReleasePage() == kStatusOk;
    delete doc;
    t->save += Now() - start;
  }
  TheBlackboard().Clear();
  t->fileBytes = FileSize(document);
  if (ok) {
    double start = Now();
    kwDoc doc(job->documentFile, false);
    ok = TakeConstructionStatus() == kStatusOk && doc.GetPageCount() == kPages;
    for (int16_t n = 1; n <= kPages && ok; ++n) {
      ok = doc.LoadPage(n, false, true, false, false, nullptr) == kStatusOk;
      kwPageLayer* frames = ok ? doc.GetCurrentPage()->GetLayer(3) : nullptr;
      // Goes down from the layer's children through their lines to the words; the casts rely on
      // the upper two levels being parent objects. The type test keeps other kinds of object in a
      // line out of the count, and a failed load leaves frames null and skips the walk.
      for (kwDocObj* f = frames ? frames->Children().First() : nullptr; f; f = f->GetNext())
        for (kwDocObj* l = static_cast<kwDocObjParent*>(f)->Children().First(); l; l = l->GetNext())
          for (kwDocObj* w = static_cast<kwDocObjParent*>(l)->Children().First(); w; w = w->GetNext())
            if (w->GetType() == kDocTypeWord) ++t->wordsRead;
    }
    doc.ReleasePage();
    t->read += Now() - start;
    // Requires 3 * 2 * 50 * 20 = 6000 words, so a document that loads but has lost words fails the
    // run.
    ok = ok && t->wordsRead == kPages * kRegions * kLines * kWords;
    start = Now();
    // Declared after doc, so it is destroyed first, while the document it was given still exists.
    kwTextWriter writer(&doc);
    ok = ok && writer.Open(textFile.c_str()) == kStatusOk;
    for (int16_t n = 1; n <= kPages && ok; ++n)
      ok = doc.LoadPage(n, false, true, false, false, nullptr) == kStatusOk &&
           writer.WritePage(doc.GetCurrentPage(), 0, 0) == kStatusOk;
    ok = ok && writer.Close() == kStatusOk;
    t->text += Now() - start;
    t->textBytes = FileSize(textFile);
  }
  delete job;
  unlink(document.c_str());
  unlink(textFile.c_str());
  BFreeAll(0);
  while (BStartCount() > 0) BShutdown();
  ResetRecognizerState();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: recdoc [runs >= 1]\n");
    return 2;
  }
  std::string folder = MakeWorkFolder("recdoc");
  if (folder.empty()) {
    std::perror("recdoc: mkdtemp");
    return 1;
  }
  std::printf("%d pages of %d words (%d regions, %d lines each, 5 letters a word); median of %d runs, per page\n",
              kPages, kRegions * kLines * kWords, kRegions, kLines, runs);
  std::vector<double> bb, build, save, read, text;
  Times t;
  for (int32_t r = 0; r < runs; ++r) {
    // Run adds to these fields, so they must start at zero; a second run on the old values would
    // reach 12000 words and fail its check.
    t = Times();
    if (!Run(folder, &t)) {
      std::fprintf(stderr, "recdoc: a page could not be built, saved or read back\n");
      rmdir(folder.c_str());
      return 1;
    }
    bb.push_back(t.blackboard / kPages);
    build.push_back(t.build / kPages);
    save.push_back(t.save / kPages);
    read.push_back(t.read / kPages);
    text.push_back(t.text / kPages);
  }
  // rmdir removes only an empty folder, so this relies on Run having unlinked both the document
  // and the text file.
  rmdir(folder.c_str());
  std::printf("blackboard filled %8.2f ms  built %8.2f ms  saved %8.2f ms  read back %8.2f ms  text %8.2f ms\n",
              Median(bb) * 1e3, Median(build) * 1e3, Median(save) * 1e3, Median(read) * 1e3, Median(text) * 1e3);
  // The byte and word counts are those of the last run, while the times above are medians over all
  // of them.
  std::printf("document %lld bytes (%.1f a word), %d words read back, text %lld bytes\n",
              static_cast<long long>(t.fileBytes), static_cast<double>(t.fileBytes) / (kPages * kRegions * kLines * kWords),
              t.wordsRead, static_cast<long long>(t.textBytes));
  return 0;
}
