// RECORE over libtesseract: each instance one LSTM engine, reading a
// character (single-character segmentation) or, once a zone is set, a word.
// The bitmap goes in as grey with a 2-pixel white border at the given
// resolution: wider white margins make the LSTM reader invent quotes and
// hyphens.
#include "platform/ocrengine/recore.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInstances = 8;
constexpr int32_t kBorder = 2;
constexpr int32_t kMaxText = 256;
constexpr int32_t kMaxPixels = 1 << 24;

struct Instance {
  bool open = false;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  bool initialised = false;
  std::string language = "eng";
  int16_t dpi = 300;
  int16_t choiceCount = 10;
  bool singleChar = true;
  bool zoneSet = false;
  int16_t zone[4] = {0, 0, 0, 0};
  int16_t width = 0, rows = 0;
  uint16_t bytesPerRow = 0;
  std::vector<uint8_t> bits;
  // The answer and its records.
  bool haveAnswer = false;
  std::string text;
  std::vector<RecoreCharRecord> chars;
  std::vector<RecoreAlternative> alternatives;
  std::vector<RecoreSegment> segments;
  RecoreAnswer answer = {};
};

Instance* Instances() {
  static Instance instances[kInstances];
  return instances;
}

Instance* Find(uint16_t handle) {
  if (handle < 1 || handle > kInstances) return nullptr;
  Instance* i = &Instances()[handle - 1];
  return i->open ? i : nullptr;
}

// Whether tesseract's data folder holds the language.
bool Installed(const char* language) {
  tesseract::TessBaseAPI probe;
  // Init with the language fails at once when its data is missing.
  std::vector<std::string> found;
  if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return std::strcmp(language, "eng") == 0;
  probe.GetAvailableLanguagesAsVector(&found);
  for (const std::string& l : found)
    if (l == language) return true;
  return false;
}

std::string LanguageOf(int32_t mask) {
  struct Bit {
    int32_t bit;
    const char* name;
  };
  static const Bit kOrder[] = {{kRecoreDutch, "nld"},  {kRecoreFrench, "fra"},  {kRecoreGerman, "deu"},
                               {kRecoreItalian, "ita"}, {kRecoreSpanish, "spa"}, {kRecoreSwedish, "swe"}};
  for (const Bit& b : kOrder)
    if ((mask & b.bit) && Installed(b.name)) return b.name;
  return "eng";
}

// The code points of a UTF-8 text as cp1252 characters; those without one are left out.
std::string ToCp1252(const char* utf8) {
  std::string out;
  if (!utf8) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8);
  while (*p) {
    uint32_t cp = *p;
    int32_t extra = 0;
    if (cp >= 0xf0) {
      cp &= 0x07;
      extra = 3;
    } else if (cp >= 0xe0) {
      cp &= 0x0f;
      extra = 2;
    } else if (cp >= 0xc0) {
      cp &= 0x1f;
      extra = 1;
    } else if (cp >= 0x80) {
      ++p;
      continue;
    }
    ++p;
    for (int32_t i = 0; i < extra && (*p & 0xc0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3f);
    // Ligatures come apart into their letters.
    if (cp == 0xfb01) {
      out += "fi";
      continue;
    }
    if (cp == 0xfb02) {
      out += "fl";
      continue;
    }
    if (cp == 0xfb00) {
      out += "ff";
      continue;
    }
    const int32_t c = RecoreCp1252(cp);
    if (c > 0) out.push_back(static_cast<char>(c));
  }
  return out;
}

uint8_t CertaintyOf(float confidence) {
  if (confidence >= 90) return 3;
  if (confidence >= 70) return 2;
  if (confidence >= 50) return 1;
  return 0;
}

uint16_t EnsureEngine(Instance& in) {
  if (in.initialised) return kRecoreOk;
  in.api = std::make_unique<tesseract::TessBaseAPI>();
  if (in.api->Init(nullptr, in.language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    in.api.reset();
    return kRecoreFailed;
  }
  // The choice iterator's readings come from the LSTM's own alternatives.
  in.api->SetVariable("lstm_choice_mode", "2");
  in.api->SetVariable("debug_file", "/dev/null");
  in.initialised = true;
  return kRecoreOk;
}

void ClearAnswer(Instance& in) {
  in.haveAnswer = false;
  in.text.clear();
  in.chars.clear();
  in.alternatives.clear();
  in.segments.clear();
  in.answer = RecoreAnswer{};
}

// A column span of ink in the bitmap: one connected piece of ink (eight
// neighbours) with the pieces that lie within its columns, such as the dot
// over an i.
struct InkSpan {
  int32_t left, right;  // inclusive
};

bool InkAt(const Instance& in, int32_t x, int32_t y) {
  return (in.bits[static_cast<size_t>(y) * in.bytesPerRow + x / 8] & (0x80 >> (x % 8))) != 0;
}

// The ink spans of the rectangle, left to right.
std::vector<InkSpan> InkSpans(const Instance& in, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t w = right - left + 1, h = bottom - top + 1;
  std::vector<int32_t> label(static_cast<size_t>(w) * h, -1);
  std::vector<InkSpan> pieces;
  std::vector<int32_t> stack;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (label[static_cast<size_t>(y) * w + x] >= 0 || !InkAt(in, left + x, top + y)) continue;
      const auto id = static_cast<int32_t>(pieces.size());
      InkSpan span{x, x};
      label[static_cast<size_t>(y) * w + x] = id;
      stack.assign(1, y * w + x);
      while (!stack.empty()) {
        const int32_t at = stack.back();
        stack.pop_back();
        const int32_t px = at % w, py = at / w;
        if (px < span.left) span.left = px;
        if (px > span.right) span.right = px;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            int32_t& l = label[static_cast<size_t>(ny) * w + nx];
            if (l >= 0 || !InkAt(in, left + nx, top + ny)) continue;
            l = id;
            stack.push_back(ny * w + nx);
          }
      }
      pieces.push_back(span);
    }
  // Left to right by left edge (few pieces: insertion).
  for (size_t i = 1; i < pieces.size(); ++i)
    for (size_t j = i; j > 0 && pieces[j].left < pieces[j - 1].left; --j) std::swap(pieces[j], pieces[j - 1]);
  // A piece at least half of whose columns lie under the span before it joins that span.
  std::vector<InkSpan> spans;
  for (const InkSpan& p : pieces) {
    if (!spans.empty()) {
      InkSpan& last = spans.back();
      const int32_t shared = (p.right < last.right ? p.right : last.right) - p.left + 1;
      const int32_t own = p.right - p.left + 1, lastOwn = last.right - last.left + 1;
      if (2 * shared >= (own < lastOwn ? own : lastOwn)) {
        if (p.right > last.right) last.right = p.right;
        continue;
      }
    }
    spans.push_back(p);
  }
  for (InkSpan& s : spans) s.left += left, s.right += left;
  return spans;
}

int32_t Gap(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// The LSTM reader places its characters by the time steps of the scaled
// line, several pixels off where thin letters stand (the t and i of
// "continent", the u and t of "But,"), so that a character's box can lie on
// its neighbour's ink. Each character is moved onto the ink it stands for:
// characters and ink spans are matched in order, one character to one or
// more spans (a broken glyph, a double quote) or several characters to one
// span (touching letters), at the least distance between edges; a span the
// engine read nothing for, or a character over no ink, is passed over. The
// engine's boxes can be a letter off, but its count of characters is
// seldom wrong: each span or character past one to one costs twice the
// bitmap's height (more than a letter's width), so that the distances
// only choose where the fewest departures from one to one lie.
void SnapToInk(std::vector<RecoreCharRecord>& chars, const std::vector<InkSpan>& spans, int32_t height) {
  const auto n = static_cast<int32_t>(chars.size()), m = static_cast<int32_t>(spans.size());
  if (n == 0 || m == 0) return;
  constexpr int32_t kMaxGroup = 6;
  constexpr int32_t kNone = INT32_MAX;
  const int32_t departure = 2 * (height > 8 ? height : 8);
  // cost[i][j]: the least cost of the first i characters over the first j spans.
  std::vector<int32_t> cost(static_cast<size_t>(n + 1) * (m + 1), kNone);
  std::vector<int32_t> from(cost.size(), -1);
  auto at = [m](int32_t i, int32_t j) { return static_cast<size_t>(i) * (m + 1) + j; };
  cost[at(0, 0)] = 0;
  auto offer = [&](int32_t i, int32_t j, int32_t pi, int32_t pj, int32_t c) {
    const int32_t base = cost[at(pi, pj)];
    if (base == kNone) return;
    if (base + c < cost[at(i, j)]) {
      cost[at(i, j)] = base + c;
      from[at(i, j)] = static_cast<int32_t>(at(pi, pj));
    }
  };
  for (int32_t i = 0; i <= n; ++i)
    for (int32_t j = 0; j <= m; ++j) {
      if (i == 0 && j == 0) continue;
      // A span left unread.
      if (j > 0) offer(i, j, i, j - 1, departure);
      // A character over no ink: rarer than letters that touch, which share a span.
      if (i > 0) offer(i, j, i - 1, j, 2 * departure);
      // One character over spans j - k .. j - 1.
      for (int32_t k = 1; i > 0 && k <= kMaxGroup && k <= j; ++k)
        offer(i, j, i - 1, j - k,
              (k - 1) * departure + Gap(chars[i - 1].left, spans[j - k].left) +
                  Gap(chars[i - 1].right, spans[j - 1].right));
      // Characters i - k .. i - 1 over one span.
      for (int32_t k = 2; j > 0 && k <= kMaxGroup && k <= i; ++k)
        offer(i, j, i - k, j - 1,
              (k - 1) * departure + Gap(chars[i - k].left, spans[j - 1].left) +
                  Gap(chars[i - 1].right, spans[j - 1].right));
    }
  if (cost[at(n, m)] == kNone) return;
  for (size_t here = at(n, m); from[here] >= 0;) {
    const auto back = static_cast<size_t>(from[here]);
    const auto i = static_cast<int32_t>(here / (m + 1)), j = static_cast<int32_t>(here % (m + 1));
    const auto pi = static_cast<int32_t>(back / (m + 1)), pj = static_cast<int32_t>(back % (m + 1));
    if (i > pi && j > pj) {
      const InkSpan& first = spans[pj];
      const InkSpan& last = spans[j - 1];
      if (i - pi == 1) {
        chars[pi].left = static_cast<int16_t>(first.left);
        chars[pi].right = static_cast<int16_t>(last.right);
      } else {
        // Characters sharing a span: the span's own edges outside; inside,
        // the engine's edges where they leave the characters in order, else
        // a boundary half-way between them; every character at least a
        // column wide where the span has room.
        const int32_t k = i - pi;
        std::vector<int32_t> lefts(static_cast<size_t>(k)), rights(static_cast<size_t>(k));
        lefts[0] = first.left;
        rights[static_cast<size_t>(k - 1)] = last.right;
        for (int32_t t = 0; t + 1 < k; ++t) {
          const int32_t r = chars[pi + t].right, l = chars[pi + t + 1].left;
          if (r < l) {
            rights[static_cast<size_t>(t)] = r;
            lefts[static_cast<size_t>(t + 1)] = l;
          } else {
            rights[static_cast<size_t>(t)] = (r + 1 + l) / 2 - 1;
            lefts[static_cast<size_t>(t + 1)] = (r + 1 + l) / 2;
          }
        }
        int32_t floor = first.left;
        for (int32_t t = 0; t < k; ++t) {
          const int32_t ceiling = last.right - (k - 1 - t);
          int32_t l = lefts[static_cast<size_t>(t)], r = rights[static_cast<size_t>(t)];
          if (l < floor) l = floor;
          if (l > ceiling) l = ceiling;
          if (t + 1 == k || r > ceiling) r = t + 1 == k ? last.right : ceiling;
          if (r < l) r = l;
          if (l > last.right) l = r = last.right;
          chars[pi + t].left = static_cast<int16_t>(l);
          chars[pi + t].right = static_cast<int16_t>(r);
          floor = r + 1;
        }
      }
    }
    here = back;
  }
}

}  // namespace

int32_t RecoreCp1252(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xa0 && cp <= 0xff)) return static_cast<int32_t>(cp);
  static const uint16_t kHigh[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                     0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                     0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                     0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
  for (int32_t i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

uint16_t RecoreOpen(uint16_t* handle) {
  for (int32_t i = 0; i < kInstances; ++i) {
    Instance& in = Instances()[i];
    if (in.open) continue;
    in = Instance();
    in.open = true;
    *handle = static_cast<uint16_t>(i + 1);
    return kRecoreOk;
  }
  return kRecoreTooMany;
}

uint16_t RecoreSetEngineMode(uint16_t handle, int16_t) { return Find(handle) ? kRecoreOk : kRecoreFailed; }

uint16_t RecoreSetLanguages(uint16_t handle, int32_t mask) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  const std::string language = LanguageOf(mask);
  if (language != in->language) {
    in->language = language;
    in->api.reset();
    in->initialised = false;
  }
  return kRecoreOk;
}

uint16_t RecoreSetChoiceCount(uint16_t handle, int16_t count) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  in->choiceCount = count < 1 ? 1 : count;
  return kRecoreOk;
}

uint16_t RecoreSetCharMode(uint16_t handle, int16_t singleChar) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  in->singleChar = singleChar != 0;
  return kRecoreOk;
}

uint16_t RecoreSetResolution(uint16_t handle, int16_t dpi) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  in->dpi = dpi > 0 ? dpi : 300;
  return kRecoreOk;
}

uint16_t RecoreSetRows(uint16_t handle, uint8_t* const* rows, int16_t rowCount, uint16_t bytesPerRow) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  if (!rows || rowCount <= 0 || bytesPerRow == 0 ||
      static_cast<int64_t>(rowCount) * bytesPerRow * 8 > kMaxPixels)
    return kRecoreBadImage;
  try {
    in->bits.assign(static_cast<size_t>(rowCount) * bytesPerRow, 0);
  } catch (const std::bad_alloc&) {
    return kRecoreNoMemory;
  }
  for (int16_t r = 0; r < rowCount; ++r) {
    if (!rows[r]) return kRecoreBadImage;
    std::memcpy(&in->bits[static_cast<size_t>(r) * bytesPerRow], rows[r], bytesPerRow);
  }
  in->rows = rowCount;
  in->bytesPerRow = bytesPerRow;
  in->width = static_cast<int16_t>(bytesPerRow * 8);
  return kRecoreOk;
}

uint16_t RecoreSetImageSize(uint16_t handle, int16_t width, int16_t rows) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  if (width <= 0 || rows <= 0 || rows != in->rows || width > in->bytesPerRow * 8) return kRecoreBadImage;
  in->width = width;
  return kRecoreOk;
}

uint16_t RecoreSetZone(uint16_t handle, const int16_t* zone, int16_t kind) {
  Instance* in = Find(handle);
  if (!in || !zone) return kRecoreFailed;
  std::memcpy(in->zone, zone, sizeof in->zone);
  in->zoneSet = kind != 0;
  return kRecoreOk;
}

uint16_t RecoreSetZoneOption(uint16_t handle, int16_t, int16_t) { return Find(handle) ? kRecoreOk : kRecoreFailed; }
uint16_t RecoreSetZoneChoices(uint16_t handle, int16_t, int16_t) {
  return Find(handle) ? kRecoreOk : kRecoreFailed;
}

uint16_t RecoreRecognize(uint16_t handle) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  ClearAnswer(*in);
  if (in->rows <= 0 || in->width <= 0) return kRecoreBadImage;
  bool ink = false;
  for (uint8_t b : in->bits) ink = ink || b != 0;
  if (!ink) return kRecoreNoInk;
  if (uint16_t s = EnsureEngine(*in); s != kRecoreOk) return s;

  // Grey pixels, 0 ink and 255 paper, inside a white border.
  const int32_t w = in->width + 2 * kBorder, h = in->rows + 2 * kBorder;
  std::vector<uint8_t> grey;
  try {
    grey.assign(static_cast<size_t>(w) * h, 255);
  } catch (const std::bad_alloc&) {
    return kRecoreNoMemory;
  }
  for (int32_t y = 0; y < in->rows; ++y)
    for (int32_t x = 0; x < in->width; ++x)
      if (in->bits[static_cast<size_t>(y) * in->bytesPerRow + x / 8] & (0x80 >> (x % 8)))
        grey[static_cast<size_t>(y + kBorder) * w + x + kBorder] = 0;
  tesseract::TessBaseAPI& api = *in->api;
  // A word zone is segmented as a line of one word: the word segmentation
  // of the LSTM engine adds full stops and drops letters in short words.
  api.SetPageSegMode(in->zoneSet || !in->singleChar ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_CHAR);
  api.SetImage(grey.data(), w, h, 1, w);
  api.SetSourceResolution(in->dpi);
  // The part read: the zone, or the whole bitmap.
  int32_t left = 0, top = 0, right = in->width - 1, bottom = in->rows - 1;
  if (in->zoneSet) {
    left = in->zone[0] < 0 ? 0 : in->zone[0];
    top = in->zone[1] < 0 ? 0 : in->zone[1];
    right = in->zone[2] >= in->width ? in->width - 1 : in->zone[2];
    bottom = in->zone[3] >= in->rows ? in->rows - 1 : in->zone[3];
    if (right < left || bottom < top) return kRecoreBadImage;
    // The zone with the border round it.
    api.SetRectangle(left, top, right - left + 1 + 2 * kBorder, bottom - top + 1 + 2 * kBorder);
  }
  if (api.Recognize(nullptr) != 0) return kRecoreFailed;

  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
    int16_t segmentStart = 0;
    do {
      if (it->Empty(tesseract::RIL_SYMBOL)) continue;
      if (!in->text.empty() && it->IsAtBeginningOf(tesseract::RIL_WORD) &&
          static_cast<int16_t>(in->text.size()) > segmentStart) {
        in->segments.push_back(RecoreSegment{in->chars.back().right, segmentStart,
                                             static_cast<int16_t>(in->text.size() - segmentStart)});
        segmentStart = static_cast<int16_t>(in->text.size());
      }
      std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      const std::string main = ToCp1252(utf8.get());
      if (main.empty()) continue;
      const float confidence = it->Confidence(tesseract::RIL_SYMBOL);
      // The engine's box in the bordered image, its right and bottom edges exclusive.
      int32_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
      it->BoundingBox(tesseract::RIL_SYMBOL, &boxLeft, &boxTop, &boxRight, &boxBottom);
      // The readings after the main one that differ from it and from each other.
      uint8_t others[2] = {0, 0};
      int32_t otherCount = 0;
      tesseract::ChoiceIterator choices(*it);
      int32_t seen = 0;
      do {
        const std::string c = ToCp1252(choices.GetUTF8Text());
        if (++seen > in->choiceCount) break;
        if (c.size() != 1 || c == main.substr(0, 1)) continue;
        const auto code = static_cast<uint8_t>(c[0]);
        if (otherCount == 1 && others[0] == code) continue;
        others[otherCount++] = code;
      } while (otherCount < 2 && choices.Next());
      for (size_t k = 0; k < main.size() && in->text.size() < kMaxText; ++k) {
        const uint8_t certainty = CertaintyOf(confidence);
        const auto position = static_cast<uint16_t>(in->text.size());
        in->text.push_back(main[k]);
        in->chars.push_back(RecoreCharRecord{certainty, static_cast<int16_t>(boxLeft - kBorder),
                                             static_cast<int16_t>(boxRight - 1 - kBorder)});
        if (k == 0 && (otherCount > 0 || certainty < 3))
          in->alternatives.push_back(RecoreAlternative{position, certainty, others[0],
                                                       static_cast<uint8_t>(otherCount > 0), others[1],
                                                       static_cast<uint8_t>(otherCount > 1)});
      }
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (static_cast<int16_t>(in->text.size()) > segmentStart)
      in->segments.push_back(RecoreSegment{in->chars.back().right, segmentStart,
                                           static_cast<int16_t>(in->text.size() - segmentStart)});
  }
  api.Clear();
  if (in->text.empty()) return kRecoreNoInk;
  try {
    SnapToInk(in->chars, InkSpans(*in, left, top, right, bottom), bottom - top + 1);
  } catch (const std::bad_alloc&) {
    ClearAnswer(*in);
    return kRecoreNoMemory;
  }
  for (RecoreSegment& g : in->segments) g.right = in->chars[static_cast<size_t>(g.firstChar + g.charCount - 1)].right;
  in->haveAnswer = true;
  in->answer.text = in->text.data();
  in->answer.chars = in->chars.data();
  in->answer.alternatives = in->alternatives.empty() ? nullptr : in->alternatives.data();
  in->answer.segments = in->segments.data();
  in->answer.textLength = static_cast<int16_t>(in->text.size());
  in->answer.segmentCount = static_cast<int16_t>(in->segments.size());
  in->answer.alternativeCount = static_cast<uint16_t>(in->alternatives.size());
  return kRecoreOk;
}

uint16_t RecoreGetAnswers(uint16_t handle, int16_t* count, RecoreAnswer** answers) {
  Instance* in = Find(handle);
  if (!in || !count || !answers) return kRecoreFailed;
  *count = in->haveAnswer ? 1 : 0;
  *answers = in->haveAnswer ? &in->answer : nullptr;
  return kRecoreOk;
}

uint16_t RecoreReleaseAnswers(uint16_t handle, int16_t, RecoreAnswer*) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  ClearAnswer(*in);
  return kRecoreOk;
}

uint16_t RecoreClose(uint16_t handle) {
  Instance* in = Find(handle);
  if (!in) return kRecoreFailed;
  if (in->api) in->api->End();
  *in = Instance();
  return kRecoreOk;
}

const RecoreCalls& RecoreEngineCalls() {
  static const RecoreCalls calls = {RecoreOpen,           RecoreSetEngineMode, RecoreSetLanguages,  RecoreSetChoiceCount,
                                    RecoreSetCharMode,    RecoreSetResolution, RecoreSetRows,       RecoreSetImageSize,
                                    RecoreSetZone,        RecoreSetZoneOption, RecoreSetZoneChoices, RecoreRecognize,
                                    RecoreGetAnswers,     RecoreReleaseAnswers, RecoreClose};
  return calls;
}
