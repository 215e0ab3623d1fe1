/*
 * Stands in for two recognizer stages with simple, repeatable logic: one names a character by
 * comparing its pixels with stored bitmaps, the other cuts a text line into words and characters.
 * A character's pixels are read from its region's image, scaled onto a fixed grid and compared bit
 * by bit with the templates, a single list shared by loading and matching. AddOrientationFakes
 * hands Register to the fake registry, and Register picks the stage from the id and the text. The
 * templates have to be loaded before a character can match; the line splitter needs no such state.
 */
#include "recognizer/testks/orientfakes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/fakeks.h"

namespace {

struct GlyphTemplate {
  int32_t code;
  uint8_t bits[kGlyphCells * 4];
};
std::vector<GlyphTemplate>& Templates() {
  static std::vector<GlyphTemplate> templates;
  return templates;
}

// The image of the region the object lies in.
BitmapHandle ImageOf(const kwBBO* object) {
  // The object itself is tried first, then its ancestors, so the nearest region wins.
  // ReadCharacter takes the 0 for no region as a failure.
  for (const kwBBO* b = object; b; b = b->GetParent())
    if (auto* region = dynamic_cast<const kwRegion*>(b)) return region->GetBitmap();
  return 0;
}

// The character's pixels from its region's image, the image's window as it was.
bool ReadCharacter(const KW_CHAR& c, std::vector<uint8_t>* pixels, int32_t* w, int32_t* h) {
  const BitmapHandle image = ImageOf(&c);
  kwRect rect = c.Position();
  *w = rect.right - rect.left;
  *h = rect.bottom - rect.top;
  if (image <= 0 || *w <= 0 || *h <= 0) return false;
  kwBitmapInfo window;
  // The old window is saved before the lock, so the single way out below can restore it and unlock
  // whether or not the read worked.
  if (BGetWindowInfo(image, &window) != kStatusOk || BLock(image, false) != kStatusOk) return false;
  // The rectangle goes in by pointer and is measured again afterwards: if its size has changed the
  // read fails, since the pixels are laid out for exactly w by h.
  bool ok = BSetWindow(image, &rect, true, true) == kStatusOk && rect.right - rect.left == *w &&
            rect.bottom - rect.top == *h;
  pixels->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
  for (int32_t y = 0; ok && y < *h; ++y) {
    const uint8_t* row = BGetWindowRow(image, rect.top + y);
    if (!row) {
      ok = false;
      break;
    }
    // The high bit is the leftmost pixel: x = 10 reads byte 1 shifted right by 5.
    for (int32_t x = 0; x < *w; ++x) (*pixels)[static_cast<size_t>(y * *w + x)] = (row[x / 8] >> (7 - x % 8)) & 1;
  }
  kwRect old = window.rect;
  BSetWindow(image, &old, true, true);
  BUnlock(image);
  return ok;
}

class TemplateRecognizer : public kwCharRecKS {
 public:
  TemplateRecognizer() : kwCharRecKS(kCharRecRRId) {}
  Status RunOnBBO(kwBBO* object) override { return Recognize(object); }
  Status Recognize(kwBBO* object) override {
    auto* c = dynamic_cast<KW_CHAR*>(object);
    if (!c) return kStatusOk;
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0, code = -1;
    if (ReadCharacter(*c, &pixels, &w, &h)) {
      uint8_t glyph[kGlyphCells * 4];
      NormaliseGlyph(pixels.data(), w, h, glyph);
      code = MatchGlyph(glyph);
    }
    const int32_t index = code >= 0 ? CharToClassIndex(code) : -1;
    // An unreadable image, a glyph with no near template and a code without a class all end here:
    // the character gets the empty result, and the stage reports no error for them.
    if (index < 0) return c->AddResultCopy(kwCharResult(kCharRecRRId, EmptyCharResult()));
    // A result's arrays come from the pool of the result itself.
    auto* result = new (PoolGlobals().utilPool) kwCharResult(kCharRecRRId, 0);
    if (!result) return kStatusNoMemory;
    Status s = result->Clear(index);
    if (s == kStatusOk) s = c->AddResultCopy(*result);
    delete result;
    return s;
  }
};

class WordCharFinder : public kwKS {
 public:
  WordCharFinder() : kwKS(kWordCharFinderId) {}
  Status RunOnBBO(kwBBO* line) override {
    if (!line || line->GetType() != BBO_TEXT_LINE || !line->HasChildList()) return kStatusOk;
    // Blobs are gathered before any word is made, because the words join the same child list this
    // loop walks.
    std::vector<kwBBO*> blobs;
    for (const kwBBOList::Node* n = line->ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == BBO_BLOB) blobs.push_back(n->object);
    std::stable_sort(blobs.begin(), blobs.end(),
                     [](const kwBBO* a, const kwBBO* b) { return a->Position().left < b->Position().left; });
    const int32_t gap = std::max(3, (line->Position().bottom - line->Position().top) / 5);
    size_t first = 0;
    while (first < blobs.size()) {
      size_t end = first + 1;
      int32_t right = blobs[first]->Position().right;
      while (end < blobs.size() && blobs[end]->Position().left - right <= gap) {
        // The furthest edge so far counts, not the last blob's: after blobs at 0-30 and 5-10, one
        // starting at 32 is 2 away, not 22.
        right = std::max<int32_t>(right, blobs[end]->Position().right);
        ++end;
      }
      kwRect box = blobs[first]->Position();
      for (size_t i = first; i < end; ++i) {
        const kwRect& r = blobs[i]->Position();
        box = kwRect(std::min(box.top, r.top), std::max(box.bottom, r.bottom), std::min(box.left, r.left),
                     std::max(box.right, r.right));
      }
      auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
      if (!word || !TheBlackboard().AddChild(word, line)) return kStatusNoMemory;
      for (size_t i = first; i < end; ++i) {
        auto* c = new (PoolGlobals().bbPool) KW_CHAR(blobs[i]->Position());
        if (!c || !TheBlackboard().AddChild(c, word)) return kStatusNoMemory;
      }
      first = end;
    }
    return kStatusOk;
  }
};

kwKS* MakeTemplateRecognizer(int32_t, Pool* pool) { return new (pool) TemplateRecognizer(); }
kwKS* MakeWordCharFinder(int32_t, Pool* pool) { return new (pool) WordCharFinder(); }

bool Register(int32_t id, const std::string& text) {
  // Loading runs first, so a file that fails leaves the maker unregistered.
  if (text.rfind("templates:", 0) == 0 && id == kCharRecRRId)
    return LoadGlyphTemplates(text.substr(10)) && RegisterKSMaker(id, MakeTemplateRecognizer);
  if (text == "wordchars" && id == kWordCharFinderId) return RegisterKSMaker(id, MakeWordCharFinder);
  return false;
}

}  // namespace

void NormaliseGlyph(const uint8_t* pixels, int32_t w, int32_t h, uint8_t out[kGlyphCells * 4]) {
  std::fill(out, out + kGlyphCells * 4, 0);
  if (w <= 0 || h <= 0) return;
  const int32_t m = std::max(w, h);
  // Sizes round to the nearest cell and never drop to 0: a 1 x 100 stroke gives (32 + 50) / 100 =
  // 0, raised to 1 column.
  const int32_t tw = std::max(1, (w * kGlyphCells + m / 2) / m), th = std::max(1, (h * kGlyphCells + m / 2) / m);
  const int32_t ox = (kGlyphCells - tw) / 2, oy = (kGlyphCells - th) / 2;
  for (int32_t ty = 0; ty < th; ++ty)
    for (int32_t tx = 0; tx < tw; ++tx) {
      // Each cell samples the one source pixel under its centre, which keeps sx below w and sy
      // below h.
      const int32_t sx = (2 * tx + 1) * w / (2 * tw), sy = (2 * ty + 1) * h / (2 * th);
      if (pixels[sy * w + sx]) {
        const int32_t x = ox + tx, y = oy + ty;
        out[y * 4 + x / 8] = static_cast<uint8_t>(out[y * 4 + x / 8] | (0x80 >> (x % 8)));
      }
    }
}

bool LoadGlyphTemplates(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  // Lines collect here first, so a bad one returns with the earlier templates untouched. A file
  // without any template does replace them with an empty list, and still returns false.
  std::vector<GlyphTemplate> loaded;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    GlyphTemplate t{};
    std::string hex;
    if (!(fields >> t.code >> hex) || hex.size() != 2 * sizeof t.bits || t.code < 0 || t.code > 255) return false;
    for (size_t i = 0; i < sizeof t.bits; ++i) {
      unsigned value = 0;
      if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return false;
      t.bits[i] = static_cast<uint8_t>(value);
    }
    loaded.push_back(t);
  }
  Templates() = loaded;
  return !loaded.empty();
}

int32_t MatchGlyph(const uint8_t glyph[kGlyphCells * 4]) {
  // Starting one above the limit lets a distance of 100 match and 101 fail. Only a strictly
  // smaller distance replaces the best, so the earlier template in the file wins a tie.
  int32_t best = -1, bestDistance = kTemplateMatchDistance + 1;
  for (const GlyphTemplate& t : Templates()) {
    int32_t d = 0;
    for (size_t i = 0; i < sizeof t.bits; ++i) d += __builtin_popcount(static_cast<unsigned>(glyph[i] ^ t.bits[i]));
    if (d < bestDistance) {
      bestDistance = d;
      best = t.code;
    }
  }
  return best;
}

void AddOrientationFakes() { AddFakeKSRegistrar(Register); }
