// kwtool recore chars|words: the RECORE engine judged on cut glyphs and on word images.
//   kwtool recore chars GLYPHS... [--dpi N]: each glyph read by
//     CHAR_REC_RECORE as a request; the share of letters and digits whose
//     character is among the readings, per font.
//   kwtool recore words LIST [--dpi N]: LIST's lines "WORD.pbm<TAB>text",
//     each image read in the word mode; the share read exactly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/ocrengine/recore.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/charrecrecore.h"
#include "recognizer/recog/core/charimage.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kRecoreGroup = "recore";

// ASCII letters whose two cases one class holds: either case is the glyph's.
bool BothCases(int32_t c) { return std::strchr("cCoOpPsSuUvVwWxXyYzZ", c) != nullptr && c != 0; }

// Case is folded for the letters in BothCases alone: a 'c' (99) read as 'C' (67) counts as right,
// while an 'a' read as 'A' is a miss.
bool Matches(int32_t truth, int32_t read) {
  if (truth == read) return true;
  if (!BothCases(truth)) return false;
  const int32_t other = truth >= 'a' ? truth - 32 : truth + 32;
  return read == other;
}

// The glyphs judged: the letters and digits of ASCII.
bool IsLetterOrDigit(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int Chars(const std::vector<std::string>& sets) {
  KW_CharRecRecore ks;
  // The constructor returns no status, so it is fetched here, before ks is first used.
  if (Status s = TakeConstructionStatus(); s != kStatusOk) return ReportStatus(s, "CHAR_REC_RECORE");
  // The pair holds the glyphs found, then the glyphs judged. A font gets its entry when its first
  // glyph is counted, so the percentages below do not divide by zero.
  std::map<std::string, std::pair<int64_t, int64_t>> perFont;
  int64_t right = 0, total = 0;
  // The callback can return no more than go on or stop, so the engine's status leaves it through
  // this variable.
  Status failed = kStatusOk;
  const bool read = ForEachGlyph(sets, [&](const GlyphSample& g) {
    // Classes of the glyph set count from 1 and ClassCharCode's index from 0.
    const int32_t truth = ClassCharCode(g.cls - 1);
    if (!IsLetterOrDigit(truth)) return true;
    kwCharImage image;
    // A glyph that gives no image is passed over and stays out of the totals; a failing
    // recognizer, below, ends the whole walk.
    if (SampleImage(g, &image) != kStatusOk) return true;
    kwCandidateList request;
    // The vertical pair comes first: a glyph 20 wide and 30 high gives (0, 30, 0, 20).
    const kwRect box(0, static_cast<int16_t>(g.height), 0, static_cast<int16_t>(g.width));
    request.SetImage(&image, &box, false);
    if (Status s = ks.RecognizeRequest(request); s != kStatusOk) {
      failed = s;
      return false;
    }
    // Rank does not matter: a match at any place in any result counts, and found ends both loops.
    bool found = false;
    for (kwCharResult* r = request.FirstResult(); r && !found; r = request.NextResult())
      for (int16_t i = 0; i < r->GetCount() && !found; ++i) found = Matches(truth, ClassCharCode(r->GetShapes()[i]));
    request.Release();
    auto& f = perFont[g.font];
    ++f.second;
    ++total;
    if (found) ++f.first, ++right;
    return true;
  });
  // Tested before read, so an engine failure is reported by its own status whatever ForEachGlyph
  // returns for a walk that was stopped.
  if (failed != kStatusOk) return ReportStatus(failed, "CHAR_REC_RECORE");
  if (!read) return kExitNoStart;
  for (const auto& [font, c] : perFont)
    std::printf("%s: %.2f %% of %lld\n", font.c_str(), 100.0 * static_cast<double>(c.first) / static_cast<double>(c.second),
                static_cast<long long>(c.second));
  std::printf("found: %.2f %% of %lld\n", total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0.0,
              static_cast<long long>(total));
  return kExitOk;
}

// Binary, because the same function loads the PBM rasters. A carriage return in the list therefore
// stays part of the expected text, so its lines should end in a newline alone. On failure data is
// left as it was.
bool ReadFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Words(const std::string& list, int16_t dpi) {
  std::string text;
  if (!ReadFile(list, &text)) {
    std::fprintf(stderr, "kwtool: %s: cannot be read\n", list.c_str());
    return kExitNoStart;
  }
  uint16_t handle = 0;
  if (RecoreOpen(&handle) != kRecoreOk) {
    std::fprintf(stderr, "kwtool: no engine instance\n");
    return kExitStatus;
  }
  // Set once for the whole list; the loop does not repeat these, so a setting that differs by
  // image would have to move into it.
  RecoreSetEngineMode(handle, 1);
  RecoreSetLanguages(handle, kRecoreEnglish);
  RecoreSetChoiceCount(handle, 10);
  RecoreSetCharMode(handle, 1);
  RecoreSetResolution(handle, dpi);
  int64_t right = 0, total = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's end; at then lies past the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    // Blank lines and lines without a tab are skipped and not counted.
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab), truth = line.substr(tab + 1);
    std::string data;
    int32_t width = 0, height = 0;
    size_t start = 0;
    if (!ReadFile(path, &data) || !ReadPbmHeader(data, &width, &height, &start)) {
      std::fprintf(stderr, "kwtool: %s: not a raw PBM (P4)\n", path.c_str());
      RecoreClose(handle);
      return kExitNoStart;
    }
    // Raw PBM rows are padded to whole bytes: 13 pixels take 2 bytes.
    const int32_t bytes = (width + 7) / 8;
    // An image with too few raster bytes is skipped uncounted, whereas an unreadable one ends the
    // run.
    if (data.size() - start < static_cast<size_t>(bytes) * static_cast<size_t>(height)) continue;
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    // The row pointers lead into data, which has to stay unchanged until the engine is done with
    // this image.
    for (int32_t y = 0; y < height; ++y)
      rows[static_cast<size_t>(y)] = reinterpret_cast<uint8_t*>(&data[start + static_cast<size_t>(y) * static_cast<size_t>(bytes)]);
    // The corners are inclusive and the width takes in the padding bits: 13 by 20 pixels give {0,
    // 0, 15, 19}. The size passed below uses the same padded width.
    const int16_t zone[4] = {0, 0, static_cast<int16_t>(bytes * 8 - 1), static_cast<int16_t>(height - 1)};
    // Stays empty when an engine call fails or the answers are not exactly one, and the word then
    // counts as misread.
    std::string read;
    if (RecoreSetRows(handle, rows.data(), static_cast<int16_t>(height), static_cast<uint16_t>(bytes)) == kRecoreOk &&
        RecoreSetImageSize(handle, static_cast<int16_t>(bytes * 8), static_cast<int16_t>(height)) == kRecoreOk &&
        RecoreSetZone(handle, zone, 1) == kRecoreOk && RecoreRecognize(handle) == kRecoreOk) {
      int16_t count = 0;
      RecoreAnswer* answers = nullptr;
      // The text is copied out by its length before the answers are released.
      if (RecoreGetAnswers(handle, &count, &answers) == kRecoreOk && count == 1)
        read.assign(answers[0].text, static_cast<size_t>(answers[0].textLength));
      RecoreReleaseAnswers(handle, count, answers);
    }
    ++total;
    // An exact comparison, case included, unlike Matches for single glyphs.
    if (read == truth)
      ++right;
    else
      std::printf("  %s read as %s\n", truth.c_str(), read.c_str());
  }
  RecoreClose(handle);
  std::printf("words: %.2f %% of %lld\n", total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0.0,
              static_cast<long long>(total));
  return kExitOk;
}

}  // namespace

int RecoreCommand(int argc, char** argv) {
  if (argc < 3) return UsageError(kRecoreGroup, "recore takes chars GLYPHS... or words LIST");
  const std::string what = argv[1];
  std::vector<std::string> args;
  int16_t dpi = 300;
  for (int i = 2; i < argc; ++i) {
    // A --dpi without a value falls through to the plain arguments, so "words LIST --dpi" has two
    // of them and ends as a usage error.
    if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // The range also keeps the cast to int16 exact, and an empty value fails it as 0.
      if (*end != '\0' || v < 50 || v > 2400) return UsageError(kRecoreGroup, "--dpi takes 50 to 2400: ", argv[i]);
      dpi = static_cast<int16_t>(v);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (what == "words" && args.size() == 1) return Words(args[0], dpi);
  if (what != "chars" || args.empty()) return UsageError(kRecoreGroup, "recore takes chars GLYPHS... or words LIST");
  // Chars holds the recognizer object as a local, so it is built after the start and destroyed
  // before the stop. Words makes no use of this bracket and has returned above.
  StartRecognizer();
  const int code = Chars(args);
  StopRecognizer();
  return code;
}
