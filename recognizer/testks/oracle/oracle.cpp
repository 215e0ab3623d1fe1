/*
 * Puts regions, lines, words and characters on the blackboard from a JSON truth instead of
 * recognizing them. RunOracle finds the truth's page through the job's current input file and then
 * branches by kind, where each kind works on objects the one before it made: a page, a text
 * region, a text line. The steps are linked by pixel boxes alone, since a region or line is found
 * again by comparing its position with the truth's boxes. One shared state holds the parsed truth
 * and, by knowledge source id, the options chosen at registration.
 */
#include "recognizer/testks/oracle/oracle.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/fakeks.h"

namespace {

using Json = nlohmann::json;

// The confidence of every result the oracle gives.
constexpr int32_t kOracleConfidence = 99;

// The truth read last and what named it.
struct OracleState {
  OracleKind kinds[kKSIds] = {};  // of the ids an oracle is registered for
  // Of the word oracles named "oracle-words:N": N, the confidence of the
  // words' and their characters' results; 0 for "oracle-words" (words at 99,
  // characters without results).
  int32_t confidences[kKSIds] = {};
  // Of the region oracles named "oracle-regions:all".
  bool allKinds[kKSIds] = {};
  // Of the word oracles named "oracle-chars:N": each character read as its
  // truth code at N and inked by a blob of the page image's dark pixels in
  // its box.
  bool inkedChars[kKSIds] = {};
  // Path, size and modification time together are the key of the cached truth. The starting values
  // of -1 mark that nothing has been read yet.
  std::string path;
  int64_t size = -1;
  int64_t modified = -1;
  // The page, region and line pointers used during a run point into this value, so replacing it or
  // resetting the state makes them invalid.
  Json truth;
};

// The second static exists only to register the reset callback once, on the first call; the comma
// expression makes its value true whatever the registration gives back.
OracleState& Oracle() {
  static OracleState state;
  static bool registered = (RegisterStateReset(ResetOracleState), true);
  (void)registered;
  return state;
}

// The truth of the file, read again only when it changed.
Status ReadTruth(const std::string& path, const Json** out) {
  // The cache is replaced only after the new text has parsed as an object. A failed read therefore
  // leaves the earlier truth and its key in place, and a file that still differs from that key is
  // parsed again at the next call.
  OracleState& o = Oracle();
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return RecordError(kStatusMissing);
  // Seconds and nanoseconds become one count, so a rewrite within the same second can still be
  // noticed when the size stays equal.
  int64_t modified = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  if (o.path != path || o.size != sb.st_size || o.modified != modified) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return RecordError(kStatusMissing);
    // The false turns off the parser's exceptions; text that is not JSON comes back as a discarded
    // value instead.
    Json truth = Json::parse(in, nullptr, false);
    if (truth.is_discarded() || !truth.is_object()) return RecordError(kStatusBadFormat);
    o.truth = std::move(truth);
    o.path = path;
    o.size = sb.st_size;
    o.modified = modified;
  }
  *out = &o.truth;
  return kStatusOk;
}

// The truth's page the job is on.
Status TruthPage(const Json** page, int16_t* dpi) {
  kwJobInfo* job = RecognitionJobGlobals().job;
  if (!job) return RecordError(kStatusWrongObject);
  const char* image = job->inputPage.fileSpec.GetPath();
  if (!image || !image[0]) return RecordError(kStatusWrongObject);
  char path[4096 + 16];
  // The 16 bytes beyond 4096 hold the 11 characters of ".truth.json" and the ending null.
  OracleTruthPath(image, path, sizeof path);
  const Json* truth = nullptr;
  Status st = ReadTruth(path, &truth);
  if (st != kStatusOk) return st;
  // Members are tested with contains first, because operator[] on a const Json must not be given a
  // missing key.
  const Json* pages = truth->contains("pages") ? &(*truth)["pages"] : nullptr;
  const Json* d = truth->contains("dpi") ? &(*truth)["dpi"] : nullptr;
  // The bounds on dpi let it fit the int16_t below and keep zero out of the divisions in
  // Resolution.
  if (!pages || !pages->is_array() || !d || !d->is_number_integer() || *d < 1 || *d > 32767)
    return RecordError(kStatusBadFormat);
  int16_t index = job->inputPage.pageIndex;
  // The job's page index counts from 0 into the array; a "number" member in the page is not
  // consulted.
  if (index < 0 || static_cast<size_t>(index) >= pages->size() || !(*pages)[static_cast<size_t>(index)].is_object())
    return RecordError(kStatusBadFormat);
  *page = &(*pages)[static_cast<size_t>(index)];
  *dpi = static_cast<int16_t>(d->get<int32_t>());
  return kStatusOk;
}

// The member's array, or none.
const Json* Array(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return nullptr;
  const Json& a = object[key];
  return a.is_array() ? &a : nullptr;
}

// A truth box [left, top, right, bottom] as a rectangle; false for one that is not four numbers of a page.
bool ReadBox(const Json& object, kwRect* out) {
  const Json* box = Array(object, "box");
  if (!box || box->size() != 4) return false;
  // The truth's order differs from kwRect's, which is top, bottom, left, right: [100, 50, 400, 90]
  // becomes kwRect(50, 90, 100, 400).
  int32_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const Json& n = (*box)[i];
    if (!n.is_number_integer() || n < 0 || n > 32767) return false;
    v[i] = n.get<int32_t>();
  }
  *out = kwRect(static_cast<int16_t>(v[1]), static_cast<int16_t>(v[3]), static_cast<int16_t>(v[0]),
                static_cast<int16_t>(v[2]));
  return true;
}

// Dots per inch across (x) and down (y), kept apart because a scan can differ between them. Both
// must be above 0, as they are divisors.
struct Resolution {
  int16_t x, y;
  // Truncates: 81 pixels at 350 dpi are 277.7 units and give 277.
  int16_t Units(int32_t pixels, int16_t dpi) const { return static_cast<int16_t>(pixels * 1200 / dpi); }
  // Top and bottom go by y, left and right by x: at 300 by 200 dpi the box [100, 50, 400, 90] gets
  // top 300, bottom 540, left 400 and right 1600.
  kwRect Place(const kwRect& r) const {
    return kwRect(Units(r.top, y), Units(r.bottom, y), Units(r.left, x), Units(r.right, x));
  }
  // Rounds to the nearest unit by adding half the divisor, with both sides doubled to stay in
  // integers: 81 pixels at 350 dpi give (194400 + 350) / 700 = 278, where Units gives 277.
  int16_t Baseline(int32_t pixels) const { return static_cast<int16_t>((2 * 1200 * pixels + y) / (2 * y)); }
};

// The page object's resolution, the truth's where it has none.
Resolution PageResolution(kwBBO* bbo, int16_t dpi) {
  // The page itself is tested before its ancestors are searched. If no page is found the cast
  // gives null and the truth's dpi stays on both axes.
  kwBBO* at = bbo->GetType() == BBO_PAGE ? bbo : FindAncestorOfType(bbo, BBO_PAGE);
  auto* page = dynamic_cast<kwPageBBO*>(at);
  Resolution r{dpi, dpi};
  // Each axis falls back by itself, so a page that knows only one resolution keeps that one.
  if (page && page->XResolution() > 0) r.x = page->XResolution();
  if (page && page->YResolution() > 0) r.y = page->YResolution();
  return r;
}

// The truth's member whose box is the object's position: a region, or a line of any region.
const Json* FindRegion(const Json& page, const kwRect& position) {
  // Boxes are compared in pixels, so the object must still have the position it was made with.
  // Entries with an unreadable box are passed over, and of equal boxes the first is taken.
  const Json* regions = Array(page, "regions");
  if (!regions) return nullptr;
  for (const Json& region : *regions) {
    kwRect box;
    if (ReadBox(region, &box) && box.SameEdges(position)) return &region;
  }
  return nullptr;
}

// Looks through the lines of every region without regard to the object's parent; a region without
// a lines array is passed over.
const Json* FindLine(const Json& page, const kwRect& position) {
  const Json* regions = Array(page, "regions");
  if (!regions) return nullptr;
  for (const Json& region : *regions) {
    const Json* lines = Array(region, "lines");
    if (!lines) continue;
    for (const Json& line : *lines) {
      kwRect box;
      if (ReadBox(line, &box) && box.SameEdges(position)) return &line;
    }
  }
  return nullptr;
}

// Attaches a child made from the pool (null: out of memory) or destroys it.
template <class T>
Status Attach(T* child, kwBBO* parent) {
  // After a failure the child is already deleted, so callers must return without touching it and
  // may set further fields only after kStatusOk.
  if (!child) return RecordError(kStatusNoMemory);
  if (TakeConstructionStatus() != kStatusOk || !TheBlackboard().AddChild(child, parent)) {
    delete child;
    return RecordError(kStatusNoMemory);
  }
  return kStatusOk;
}

// Regions are attached one by one in the truth's order, so a bad box ends the loop with the
// earlier regions already on the page. Unwanted kinds are skipped before their box is read, so
// their boxes are not checked.
Status MakeRegions(kwBBO* page, const Json& truth, const Resolution& res, bool all) {
  const Json* regions = Array(truth, "regions");
  if (!regions) return RecordError(kStatusBadFormat);
  for (const Json& region : *regions) {
    if (!region.is_object() || !region.contains("kind")) continue;
    // All kinds: every region with lines is text, a picture an image region.
    const bool text = region["kind"] == "text" || (all && Array(region, "lines") && !Array(region, "lines")->empty());
    const bool image = all && region["kind"] == "image";
    if (!text && !image) continue;
    kwRect box;
    if (!ReadBox(region, &box)) return RecordError(kStatusBadFormat);
    // Text goes before image: with all set, a picture that has lines becomes a text region.
    kwRegion* r = new (PoolGlobals().bboPool) kwRegion(text ? BBO_TEXT_REGION : BBO_IMAGE_REGION, box);
    Status st = Attach(r, page);
    if (st != kStatusOk) return st;
    // Only this rectangle is in document units. The position stays in pixels, which FindRegion
    // relies on when the lines are made.
    r->SetLocationRect(res.Place(box));
  }
  return kStatusOk;
}

// Here truth is the region's own entry as found by FindRegion, not the page. The baseline must be
// an integer from 0 to 32767 because it is narrowed to int16_t.
Status MakeLines(kwBBO* region, const Json& truth, const Resolution& res) {
  const Json* lines = Array(truth, "lines");
  if (!lines) return RecordError(kStatusBadFormat);
  for (const Json& line : *lines) {
    kwRect box;
    if (!ReadBox(line, &box) || !line.contains("baseline") || !line["baseline"].is_number_integer() ||
        line["baseline"] < 0 || line["baseline"] > 32767)
      return RecordError(kStatusBadFormat);
    int32_t baseline = line["baseline"].get<int32_t>();
    kwTextLine* l = new (PoolGlobals().bboPool) kwTextLine(BBO_TEXT_LINE, box);
    Status st = Attach(l, region);
    if (st != kStatusOk) return st;
    l->SetLocationRect(res.Place(box));
    l->SetBaseLine(static_cast<int16_t>(baseline));
    l->SetBaselineUnits(res.Baseline(baseline));
  }
  return kStatusOk;
}

// A blob of the dark pixels of the page's image inside the box under the character.
Status InkChar(KW_CHAR* ch, const kwRect& box) {
  // The character must already be attached, since the bitmap is reached through its page ancestor.
  auto* page = dynamic_cast<kwPageBBO*>(FindAncestorOfType(ch, BBO_PAGE));
  const BitmapHandle image = page ? page->GetResolution(kWorkImage) : 0;
  if (!image || BLock(image, true) != kStatusOk) return RecordError(kStatusWrongObject);
  std::vector<kwRunRecord> runs;
  for (int16_t y = box.top; y < box.bottom; ++y) {
    int16_t start = -1;
    // The loop goes one step past the box on purpose: at x == box.right dark is false without a
    // pixel being read, which closes a run still open at the edge. With pixels 3 and 4 dark and
    // box.right 5, the run is pushed with start 3 and end 5, so the end is exclusive.
    for (int16_t x = box.left; x <= box.right; ++x) {
      const bool dark = x < box.right && (BGetPixelRGB(image, x, y) & 0xFF) < 128;
      if (dark && start < 0) start = x;
      if (!dark && start >= 0) {
        runs.push_back(kwRunRecord{{y, start, nullptr}, x});
        start = -1;
      }
    }
  }
  // Unlocking comes before the return for an empty list, so a blank box releases the bitmap too.
  // Such a character gets no blob, and that is not an error.
  BUnlock(image);
  if (runs.empty()) return kStatusOk;
  // The records are linked only when the vector is complete, because push_back can move them and
  // leave earlier pointers dangling.
  for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
  if (!ch->HasChildList()) ch->CreateChildList(0);
  auto* blob = new (PoolGlobals().bboPool) kwBlob(BBO_BLOB, box);
  if (!blob) return RecordError(kStatusNoMemory);
  if (Status st = blob->SetRunsFromRunList(&runs[0]); st != kStatusOk) {
    delete blob;
    return RecordError(st);
  }
  return Attach(blob, ch);
}

// All codes of a word are checked before the word is made, so a bad code leaves nothing of that
// word, while earlier words stay on the line. A bad character box is found only later, when the
// word and its result are already there.
Status MakeWords(kwBBO* line, const Json& truth, const Resolution& res, int32_t ksId, int32_t confidence,
                 bool inked) {
  const Json* words = Array(truth, "words");
  if (!words) return RecordError(kStatusBadFormat);
  for (const Json& word : *words) {
    kwRect box;
    const Json* chars = Array(word, "chars");
    if (!ReadBox(word, &box) || !chars || chars->empty() || chars->size() > 1000) return RecordError(kStatusBadFormat);
    // The word's text in the recognizer's code page: the characters' codes.
    std::string text;
    for (const Json& c : *chars) {
      // Code 0 is refused because the text is handed on as a C string, which it would end early;
      // 255 is the largest code that fits a byte.
      if (!c.contains("code") || !c["code"].is_number_integer() || c["code"] < 1 || c["code"] > 255)
        return RecordError(kStatusBadFormat);
      text.push_back(static_cast<char>(c["code"].get<int32_t>()));
    }
    KW_WORD* w = new (PoolGlobals().bboPool) KW_WORD(BBO_WORD, box);
    Status st = Attach(w, line);
    if (st != kStatusOk) return st;
    w->extent = res.Place(box);
    kwWordResult* result =
        new (PoolGlobals().ksPool) kwWordResult(ksId, confidence > 0 ? confidence : kOracleConfidence);
    if (!result) return RecordError(kStatusNoMemory);
    st = result->SetString(text.c_str());
    if (st == kStatusOk) {
      result->SetWordSpells(true);
      st = w->AddKSEntry(result);
    }
    // The result is deleted here only when the word has not accepted it; after a successful
    // AddKSEntry this function no longer touches it.
    if (st != kStatusOk) {
      delete result;
      return RecordError(st);
    }
    for (const Json& c : *chars) {
      kwRect cbox;
      if (!ReadBox(c, &cbox)) return RecordError(kStatusBadFormat);
      auto* ch = new (PoolGlobals().bboPool) KW_CHAR(cbox);
      st = Attach(ch, w);
      if (st != kStatusOk) return st;
      if (inked) {
        const int32_t code = c["code"].get<int32_t>();
        if ((st = InkChar(ch, cbox)) != kStatusOk) return st;
        if ((st = ch->AddSingleCandidateResult(ksId, CharToClassIndex(code), static_cast<int16_t>(confidence))) !=
            kStatusOk)
          return RecordError(st);
      } else if (confidence > 0) {
        // The character read as its truth code, when the code has a shape class.
        kwCharResult read(ksId, confidence);
        const int32_t cls = CharToClassIndex(c["code"].get<int32_t>());
        // A code without a class still gets a result at this confidence, only without the call to
        // Clear.
        if (cls >= 0 && (st = read.Clear(cls)) != kStatusOk) return RecordError(st);
        if ((st = ch->AddResultCopy(read)) != kStatusOk) return RecordError(st);
      }
    }
  }
  return kStatusOk;
}

// The lettering of a line measured from its truth characters, as the line
// and word metrics analysis would give it: cap height (capitals and digits
// above the baseline), x-height (x-height letters), letter width (the e's),
// word spacing (the mean gap between words); the region takes the means of
// its lines. Each stays -1 without a character to measure it.
void MeasureLine(kwBBO* lineBBO, const Json& truth) {
  // With baseline 81, an H whose top is 50 gives a cap height of 31 and an s whose top is 60 an
  // x-height of 21; words ending at 160 and starting at 200 give a spacing of 40. The values are
  // pixels, and the means are truncated.
  auto* line = dynamic_cast<kwTextLine*>(lineBBO);
  const Json* words = Array(truth, "words");
  if (!line || !words || !truth.contains("baseline") || !truth["baseline"].is_number_integer()) return;
  const int32_t base = truth["baseline"].get<int32_t>();
  int32_t cap = 0, x = 0, e = 0, gaps = 0;
  int32_t capN = 0, xN = 0, eN = 0, gapN = 0, lastRight = -1;
  for (const Json& w : *words) {
    kwRect wb;
    if (!ReadBox(w, &wb)) continue;
    // The first word has no gap, which lastRight = -1 marks, and words that touch or overlap add
    // none.
    if (lastRight >= 0 && wb.left > lastRight) {
      gaps += wb.left - lastRight;
      ++gapN;
    }
    lastRight = wb.right;
    const Json* chars = Array(w, "chars");
    if (!chars) continue;
    for (const Json& c : *chars) {
      kwRect cb;
      if (!ReadBox(c, &cb) || !c.contains("code") || !c["code"].is_number_integer()) continue;
      const int32_t code = c["code"].get<int32_t>();
      const int32_t h = base - cb.top;
      // Code 0 is excluded in the second branch because strchr would find the string's ending
      // null. Letters with ascenders or descenders, such as b and p, count for neither height.
      if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        cap += h;
        ++capN;
      } else if (code != 0 && std::strchr("acemnorsuvwxz", code)) {
        x += h;
        ++xN;
      }
      // Not an else branch: an e counts for the x-height above and for the width here.
      if (code == 'e') {
        e += cb.right - cb.left;
        ++eN;
      }
    }
  }
  if (capN) line->capHeight = static_cast<int16_t>(cap / capN);
  if (xN) line->xHeight = static_cast<int16_t>(x / xN);
  if (eN) line->eWidth = static_cast<int16_t>(e / eN);
  if (gapN) line->wordSpacingCriteria = static_cast<int16_t>(gaps / gapN);
  auto* region = dynamic_cast<kwRegion*>(lineBBO->GetParent());
  if (!region) return;
  int32_t sum[3] = {}, n[3] = {};
  // The region's means are worked out anew from all its lines whenever one is measured, so they
  // settle with the last line. Values not above 0 are left out: cap heights 30 and -1 give 30, not
  // 14.
  for (const kwBBOList::Node* l = region->GetChildren().FirstNode(); l != kwBBOList::EndNode(); l = l->forward[0]) {
    auto* t = dynamic_cast<kwTextLine*>(l->object);
    if (!t) continue;
    const int16_t v[3] = {t->capHeight, t->xHeight, t->eWidth};
    for (int k = 0; k < 3; ++k)
      if (v[k] > 0) {
        sum[k] += v[k];
        ++n[k];
      }
  }
  int16_t* out[3] = {&region->capHeight, &region->xHeight, &region->eWidth};
  for (int k = 0; k < 3; ++k)
    if (n[k]) *out[k] = static_cast<int16_t>(sum[k] / n[k]);
}

// The kind is fixed when the object is made, but the confidence and flags are looked up by id at
// every run.
class OracleKS : public kwKS {
 public:
  OracleKS(int32_t id, OracleKind kind) : kwKS(id), kind_(kind) {}
  Status RunOnBBO(kwBBO* bbo) override { return RunOracle(kind_, bbo, GetId()); }

 private:
  OracleKind kind_;
};

kwKS* MakeOracle(int32_t id, Pool* pool) {
  if (id < 0 || id >= kKSIds) return nullptr;
  return new (pool) OracleKS(id, Oracle().kinds[id]);
}

// Returns false for an unknown text or an N outside its range, leaving the id's options as they
// were. An id may be registered again, so each form sets the options its kind reads.
bool RegisterOracle(int32_t id, const std::string& text) {
  static const struct {
    const char* name;
    OracleKind kind;
  } names[] = {{"oracle-regions", OracleKind::kRegions},
               {"oracle-lines", OracleKind::kLines},
               {"oracle-words", OracleKind::kWords}};
  if (id < 0 || id >= kKSIds) return false;
  for (const auto& n : names)
    if (text == n.name) {
      Oracle().kinds[id] = n.kind;
      Oracle().confidences[id] = 0;
      Oracle().allKinds[id] = false;
      Oracle().inkedChars[id] = false;
      return RegisterKSMaker(id, MakeOracle);
    }
  if (text == "oracle-regions:all") {
    Oracle().kinds[id] = OracleKind::kRegions;
    Oracle().allKinds[id] = true;
    return RegisterKSMaker(id, MakeOracle);
  }
  // "oracle-chars:N": the words, their characters read as their codes at N and inked from the image.
  const std::string chars = "oracle-chars:";
  // One or two digits are required, so stoi can neither throw nor overflow: "7" and "07" both give
  // 7, "100" is too long and "0" fails the range test.
  if (text.compare(0, chars.size(), chars) == 0 && text.size() > chars.size() && text.size() <= chars.size() + 2 &&
      text.find_first_not_of("0123456789", chars.size()) == std::string::npos) {
    const int32_t confidence = std::stoi(text.substr(chars.size()));
    if (confidence < 1 || confidence > 99) return false;
    Oracle().kinds[id] = OracleKind::kWords;
    Oracle().confidences[id] = confidence;
    Oracle().inkedChars[id] = true;
    return RegisterKSMaker(id, MakeOracle);
  }
  // "oracle-words:N": the words and their characters read at confidence N (1 to 99).
  const std::string words = "oracle-words:";
  if (text.compare(0, words.size(), words) == 0 && text.size() > words.size() && text.size() <= words.size() + 2 &&
      text.find_first_not_of("0123456789", words.size()) == std::string::npos) {
    const int32_t confidence = std::stoi(text.substr(words.size()));
    if (confidence < 1 || confidence > 99) return false;
    Oracle().kinds[id] = OracleKind::kWords;
    Oracle().confidences[id] = confidence;
    // Cleared explicitly, as the same id may have been registered as oracle-chars before.
    Oracle().inkedChars[id] = false;
    return RegisterKSMaker(id, MakeOracle);
  }
  return false;
}

}  // namespace

void AddOracleFakes() { AddFakeKSRegistrar(RegisterOracle); }

// Clears the options of all ids along with the truth; a kind goes back to kRegions, the enum's
// first value, until the id is registered again.
void ResetOracleState() { Oracle() = OracleState(); }

// A dot counts as the start of an extension only behind the last slash and not directly after it,
// so dots in folder names and the leading dot of a hidden file stay.
void OracleTruthPath(const char* imagePath, char* out, size_t outBytes) {
  std::string path = imagePath ? imagePath : "";
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
  // A path too long for outBytes is cut, but still ends in a null when outBytes is above 0.
  std::snprintf(out, outBytes, "%s.truth.json", path.c_str());
}

// The truth is read before the object's type is looked at, so a missing or bad truth is reported
// even for an object this kind would ignore. For regions and words ksId indexes the option tables
// and must lie in 0 to kKSIds - 1.
Status RunOracle(OracleKind kind, kwBBO* bbo, int32_t ksId) {
  if (!bbo) return RecordError(kStatusWrongObject);
  const Json* page = nullptr;
  int16_t dpi = 0;
  Status st = TruthPage(&page, &dpi);
  if (st != kStatusOk) return st;
  Resolution res = PageResolution(bbo, dpi);
  switch (kind) {
    case OracleKind::kRegions:
      if (bbo->GetType() != BBO_PAGE) return kStatusOk;
      return MakeRegions(bbo, *page, res, Oracle().allKinds[ksId]);
    case OracleKind::kLines: {
      if (bbo->GetType() != BBO_TEXT_REGION) return kStatusOk;
      const Json* region = FindRegion(*page, bbo->Position());
      return region ? MakeLines(bbo, *region, res) : kStatusOk;
    }
    case OracleKind::kWords: {
      if (bbo->GetType() != BBO_TEXT_LINE) return kStatusOk;
      const Json* line = FindLine(*page, bbo->Position());
      if (!line) return kStatusOk;
      const int32_t confidence = Oracle().confidences[ksId];
      st = MakeWords(bbo, *line, res, ksId, confidence, Oracle().inkedChars[ksId]);
      // Measuring waits until MakeWords has succeeded, by which time every word has a readable box
      // and every character a code from 1 to 255.
      if (st == kStatusOk && confidence > 0) MeasureLine(bbo, *line);
      return st;
    }
  }
  return kStatusOk;
}
