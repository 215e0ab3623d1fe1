// kwtool glyphs cut SHEET.tif [OUT.glyphs]: the glyphs of a glyph sheet of
// tools/mkpages.py --sheet, each cut from its cell as the box of the ink in
// it, labelled from SHEET.truth.json beside the sheet (font form, class,
// em and degradation), written as a glyph-set file (SHEET.glyphs unless
// named). Prints the number of glyphs and each glyph cut outside its truth box.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/imagesession.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kGlyphsGroup = "glyphs";

// Just enough JSON for the truth files: objects, arrays, strings, numbers,
// true, false and null.
struct Json {
  // kind tells which member holds the value: number for numbers and booleans (true is 1), text,
  // items or fields for the rest. A null keeps the defaults.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  // Gives null for a missing key and also for a value that is not an object, since its fields are
  // empty. The pointer is into this value and lives only as long as it does.
  const Json* Get(const char* key) const {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  }
};

// A recursive-descent parser with one cursor, at_, that only moves forward. It keeps a reference
// to the text, which must outlive it. After a failure the output may be partly filled, so callers
// must look at the result first.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  // Only white space may follow the value: "{} x" is refused.
  bool Read(Json* out) {
    if (!Value(out, 0)) return false;
    Space();
    return at_ == s_.size();
  }

 private:
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  // The cursor moves only on a match, so Value can try one word after another from the same place.
  // Near the end, compare sees a shorter piece and simply differs.
  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool String(std::string* out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        c = s_[at_++];
        if (c == 'u') {
          if (at_ + 4 > s_.size()) return false;
          const uint32_t code = static_cast<uint32_t>(std::stoul(s_.substr(at_, 4), nullptr, 16));
          // The code then becomes one to three bytes: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
          at_ += 4;
          // Kept as UTF-8; the truth's texts are only labels here.
          if (code < 0x80) {
            *out += static_cast<char>(code);
          } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          }
          // The bytes are already appended, so the common append at the loop's end must be
          // skipped.
          continue;
        }
        // An escape that is not listed stands for the character itself, which covers the escaped
        // quote, backslash and slash.
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
      }
      *out += c;
    }
    if (at_ >= s_.size()) return false;
    ++at_;
    return true;
  }
  bool Value(Json* out, int depth) {
    // Bounds the recursion, so deeply nested text ends in a plain failure instead of using up the
    // stack.
    if (depth > 64) return false;
    Space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      out->kind = Json::kObject;
      ++at_;
      Space();
      // The empty object is handled here because the loop demands a key on every pass; for that
      // reason a comma before the closing brace fails.
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        Space();
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        if (!Value(&out->fields[key], depth + 1)) return false;
        Space();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        if (s_[at_] == '}') return ++at_, true;
        return false;
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++at_;
      Space();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        // The element is added first and parsed in place. Nested arrays grow their own items, so
        // the pointer to back() stays valid during the call.
        out->items.emplace_back();
        if (!Value(&out->items.back(), depth + 1)) return false;
        Space();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        if (s_[at_] == ']') return ++at_, true;
        return false;
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (Literal("true")) return out->kind = Json::kBool, out->number = 1, true;
    // The number keeps its 0, which is what tells false from true.
    if (Literal("false")) return out->kind = Json::kBool, true;
    if (Literal("null")) return true;
    const size_t start = at_;
    while (at_ < s_.size() && std::strchr("+-0123456789.eE", s_[at_])) ++at_;
    // No number character means that no value starts here, as at the ']' after a trailing comma.
    if (at_ == start) return false;
    out->kind = Json::kNumber;
    out->number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }
  const std::string& s_;
  size_t at_ = 0;
};

// Takes the result of Get directly: a missing key or a value that is not a number gives the
// fallback. Fractions are cut, so 12.9 gives 12.
int32_t JsonInt(const Json* j, int32_t fallback = 0) {
  return j && j->kind == Json::kNumber ? static_cast<int32_t>(j->number) : fallback;
}

// Returns the path without its extension, to which the caller adds ".truth.json" or ".glyphs". A
// dot counts only after the last slash: "a.b/sheet.tif" gives "a.b/sheet", while "a.b/sheet" stays
// whole.
std::string TruthPath(const std::string& sheet) {
  const size_t dot = sheet.rfind('.');
  const size_t slash = sheet.rfind('/');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? sheet.substr(0, dot) : sheet;
  return stem;
}

int CutCommand(int argc, char** argv) {
  if (argc < 2 || argc > 3) return UsageError(kGlyphsGroup, "glyphs cut takes SHEET.tif and an optional OUT.glyphs");
  const std::string sheet = argv[1];
  const std::string stem = TruthPath(sheet);
  const std::string out = argc == 3 ? argv[2] : stem + ".glyphs";
  std::ifstream in(stem + ".truth.json", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kwtool: %s.truth.json: cannot be read\n", stem.c_str());
    return kExitNoStart;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json truth;
  JsonReader reader(text);
  // Both pointers lead into truth, which must stay alive and unchanged until the last glyph is
  // cut.
  const Json* glyphs = nullptr;
  const Json* sheetInfo = nullptr;
  // A failed parse leaves both pointers null, so the one test below covers bad JSON, a missing
  // "sheet" and a missing list.
  if (reader.Read(&truth)) sheetInfo = truth.Get("sheet");
  if (sheetInfo) glyphs = sheetInfo->Get("glyphs");
  if (!glyphs || glyphs->kind != Json::kArray) {
    std::fprintf(stderr, "kwtool: %s.truth.json: not the truth of a glyph sheet\n", stem.c_str());
    return kExitNoStart;
  }
  const int32_t cell = JsonInt(sheetInfo->Get("cell"));
  const int32_t columns = JsonInt(sheetInfo->Get("columns"));
  const Json* font = truth.Get("font");
  // The sheet's own em wins, then the font's pixel size, then 0.
  const int32_t em = JsonInt(sheetInfo->Get("em"), font ? JsonInt(font->Get("pixels")) : 0);
  std::string form = "unknown";
  if (font && font->Get("form")) form = font->Get("form")->text;
  else if (font && font->Get("file")) form = font->Get("file")->text;
  // columns divides the glyph index below, so zero must be stopped here.
  if (cell <= 0 || columns <= 0) {
    std::fprintf(stderr, "kwtool: %s.truth.json: no cell size or columns\n", stem.c_str());
    return kExitNoStart;
  }
  // From here on every return runs the session's destructor, which shuts the image services down
  // again.
  ImageSession session;
  if (session.Started() != kStatusOk) return ReportStatus(session.Started(), argv[1]);
  kwInputImageRequest request;
  if (!FillRequest(request, argv[1])) return UsageError(kGlyphsGroup, "not a path for an image: ", argv[1]);
  Status status = OpenInputImage(request);
  kwBitmapInfo info;
  if (status == kStatusOk) status = BGetInfo(request.bitmap, &info);
  // The lock is the last step that can fail here, so an error return below needs no unlock; past
  // that point each way out calls BUnlock.
  if (status == kStatusOk) status = BLock(request.bitmap, false);
  if (status != kStatusOk) return ReportStatus(status, argv[1]);
  const int32_t width = info.rect.right - info.rect.left, height = info.rect.bottom - info.rect.top;
  // The sheet's ink, read a row at a time as colours.
  std::vector<uint8_t> marks(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // The bitmap's rectangle need not start at 0, so its top is added for the row, while marks
    // counts from 0.
    const uint8_t* row = BGetRow(request.bitmap, info.rect.top + y);
    if (!row) {
      BUnlock(request.bitmap);
      return ReportStatus(kStatusBadFormat, argv[1]);
    }
    // A pixel is three bytes, and a sum below 384 (3 x 128) is ink: 100 + 120 + 160 = 380 is ink,
    // 130 + 130 + 130 = 390 is paper.
    for (int32_t x = 0; x < width; ++x)
      marks[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 384;
  }
  // There is no bounds check, so callers must keep x and y inside the sheet.
  auto ink = [&](int32_t x, int32_t y) {
    return marks[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
  };
  std::vector<GlyphSample> samples;
  int32_t outside = 0;
  for (size_t i = 0; i < glyphs->items.size(); ++i) {
    const Json& g = glyphs->items[i];
    // The position in the truth's list alone decides the cell. With cell 64 and 10 columns, glyph
    // 23 is in column 3, row 2: x0 = 32 + 192 = 224 and y0 = 32 + 128 = 160.
    const int32_t x0 = cell / 2 + static_cast<int32_t>(i % static_cast<size_t>(columns)) * cell;
    const int32_t y0 = cell / 2 + static_cast<int32_t>(i / static_cast<size_t>(columns)) * cell;
    // The window is three quarters of a cell wide and high, cut at the sheet's edge: for x0 = 224
    // and cell 64 it ends at 272.
    const int32_t x1 = std::min(width, x0 + cell - cell / 4), y1 = std::min(height, y0 + cell - cell / 4);
    // The box starts inside out, so the first ink pixel sets all four sides. Right and bottom are
    // exclusive: a single pixel at 230,170 gives 230,170,231,171.
    int32_t top = y1, bottom = y0, left = x1, right = x0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (ink(x, y)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
    // An empty cell inside the sheet adds no sample, so a sample's place in the output can differ
    // from its index in the truth.
    if (top >= bottom) continue;
    GlyphSample s;
    s.font = form;
    // "class" is preferred, then "code", then 0.
    s.cls = JsonInt(g.Get("class"), JsonInt(g.Get("code")));
    s.em = em;
    s.degradation = g.Get("degradation") ? g.Get("degradation")->text : "none";
    s.width = right - left;
    s.height = bottom - top;
    for (int32_t y = top; y < bottom; ++y) {
      std::vector<int16_t> edges;
      bool inRun = false;
      // x runs one past the box so that a run touching the right side is closed too: "##.#" gives
      // 0,2,3,4. Each row therefore has an even number of edges.
      for (int32_t x = left; x <= right; ++x) {
        const bool on = x < right && ink(x, y);
        if (on != inRun) edges.push_back(static_cast<int16_t>(x - left));
        inRun = on;
      }
      s.rows.push_back(edges);
    }
    const Json* box = g.Get("box");
    // The four values are left, top, right and bottom; a glyph without such a box is kept
    // unchecked.
    if (box && box->items.size() == 4) {
      const int32_t bl = JsonInt(&box->items[0]), bt = JsonInt(&box->items[1]), br = JsonInt(&box->items[2]), bb = JsonInt(&box->items[3]);
      // Only ink beyond the truth box counts; a smaller cut is accepted. The sample is kept either
      // way.
      if (left < bl || top < bt || right > br || bottom > bb) {
        ++outside;
        std::printf("outside: glyph %zu cut %d,%d,%d,%d truth %d,%d,%d,%d\n", i, left, top, right, bottom, bl, bt, br, bb);
      }
    }
    samples.push_back(std::move(s));
  }
  BUnlock(request.bitmap);
  if (!WriteGlyphSet(out, samples)) {
    std::fprintf(stderr, "kwtool: %s: cannot be written\n", out.c_str());
    return kExitNoStart;
  }
  std::printf("glyphs: %zu\n", samples.size());
  std::printf("outside their truth box: %d\n", outside);
  // The file is written even when some cuts lie outside; the exit status is what tells a script
  // about them.
  return outside == 0 ? kExitOk : kExitStatus;
}

}  // namespace

int GlyphsCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kGlyphsGroup, "glyphs takes a subcommand");
  if (std::strcmp(argv[1], "cut") == 0) return CutCommand(argc - 1, argv + 1);
  return UsageError(kGlyphsGroup, "unknown glyphs subcommand: ", argv[1]);
}
