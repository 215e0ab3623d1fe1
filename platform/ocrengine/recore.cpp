// RECORE over libtesseract: each instance one LSTM engine, reading a
// character (single-character segmentation) or, once a zone is set, a word.
// The bitmap goes in as grey with a 2-pixel white border at the given
// resolution: wider white margins make the LSTM reader invent quotes and
// hyphens.
#include "platform/ocrengine/recore.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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
  if (in->zoneSet) {
    const int32_t left = in->zone[0] < 0 ? 0 : in->zone[0], top = in->zone[1] < 0 ? 0 : in->zone[1];
    int32_t right = in->zone[2] >= in->width ? in->width - 1 : in->zone[2];
    int32_t bottom = in->zone[3] >= in->rows ? in->rows - 1 : in->zone[3];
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
      int32_t left = 0, top = 0, right = 0, bottom = 0;
      it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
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
        in->chars.push_back(RecoreCharRecord{certainty, static_cast<int16_t>(left - kBorder),
                                             static_cast<int16_t>(right - 1 - kBorder)});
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
