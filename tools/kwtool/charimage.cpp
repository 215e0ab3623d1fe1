// kwtool charimage FILE.pbm [T,L,B,R]: a PBM (raw P4) as a character image.
// Prints the runs of every row, the ink box, the left, right, top and bottom
// profiles over the box (the ink box without one) and the transposed image's runs.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognizer/recog/core/charimage.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Turns a raw PBM into a character image and prints what the image class computes from it.
// CharImageCommand checks the arguments, header and data length before it starts the recognizer.
// It then sets the image from the packed rows and prints runs, ink box, profiles and the
// transposed runs. A box given by the user replaces the ink box for the profiles and is also
// passed to the transposition.
constexpr const char* kCharImageGroup = "charimage";

// The text order is top, left, bottom, right, but kwRect takes top, bottom, left, right:
// "10,20,30,40" becomes kwRect(10, 30, 20, 40).
bool ParseBox(const char* text, kwRect* box) {
  int t, l, b, r, used = 0;
  // %n stores how many characters were read and does not count towards the 4, so text left after
  // the last number, as in "1,2,3,4x", is refused.
  if (std::sscanf(text, "%d,%d,%d,%d%n", &t, &l, &b, &r, &used) != 4 || text[used] != '\0') return false;
  // The values are narrowed to 16 bits below.
  for (int v : {t, l, b, r})
    if (v < -32768 || v > 32767) return false;
  if (b <= t || r <= l) return false;
  *box = kwRect(static_cast<int16_t>(t), static_cast<int16_t>(b), static_cast<int16_t>(l), static_cast<int16_t>(r));
  return true;
}

void PrintRows(const char* title, const kwCharImage& image) {
  std::printf("%s: first row %d, %d rows\n", title, image.GetFirstRow(), image.runs.RowCount());
  for (int32_t r = 0; r < image.runs.RowCount(); ++r) {
    std::printf("%6d:", image.GetFirstRow() + r);
    for (int32_t i = 0; i < image.runs.EdgeCount(r); ++i) std::printf(" %d", image.runs.EdgeAt(r, i));
    std::printf("\n");
  }
}

void PrintProfile(const char* name, const std::vector<int16_t>& values) {
  std::printf("%s:", name);
  for (int16_t v : values) std::printf(" %d", v);
  std::printf("\n");
}

}  // namespace

// Header fields of a raw PBM: the magic, width and height, comments skipped.
bool ReadPbmHeader(const std::string& data, int32_t* width, int32_t* height, size_t* start) {
  if (data.size() < 2 || data[0] != 'P' || data[1] != '4') return false;
  size_t at = 2;
  int64_t values[2];
  for (int64_t& v : values) {
    // A comment is skipped up to its newline, which the next round skips as a blank.
    while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
      if (data[at] == '#')
        while (at < data.size() && data[at] != '\n') ++at;
      else
        ++at;
    }
    if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at]))) return false;
    v = 0;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])) && v <= 32767) v = v * 10 + (data[at++] - '0');
    // The digit loop stops as soon as the value passes 32767, so a long number cannot overflow and
    // is refused here, as zero is.
    if (v <= 0 || v > 32767) return false;
  }
  // Just one blank ends the header. The next byte is already pixel data, even if it looks like a
  // blank.
  if (at >= data.size() || !std::isspace(static_cast<unsigned char>(data[at]))) return false;
  *width = static_cast<int32_t>(values[0]);
  *height = static_cast<int32_t>(values[1]);
  *start = at + 1;
  return true;
}

int CharImageCommand(int argc, char** argv) {
  if (argc < 2 || argc > 3) return UsageError(kCharImageGroup, "charimage takes FILE.pbm and an optional T,L,B,R");
  kwRect box;
  const bool given = argc == 3;
  if (given && !ParseBox(argv[2], &box)) return UsageError(kCharImageGroup, "not a box T,L,B,R with T < B and L < R: ", argv[2]);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kwtool: %s: cannot be read\n", argv[1]);
    return kExitNoStart;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int32_t width = 0, height = 0;
  size_t start = 0;
  if (!ReadPbmHeader(data, &width, &height, &start)) {
    std::fprintf(stderr, "kwtool: %s: not a raw PBM (P4)\n", argv[1]);
    return kExitNoStart;
  }
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
  const int32_t bytesPerRow = (width + 7) / 8;
  // ReadPbmHeader leaves start at or below the data size, so the subtraction cannot wrap.
  if (data.size() - start < static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height)) {
    std::fprintf(stderr, "kwtool: %s: the PBM is cut short\n", argv[1]);
    return kExitNoStart;
  }
  StartRecognizer();
  Status status;
  {
    // The block destroys both images before StopRecognizer runs.
    kwCharImage image;
    status = image.SetFromRuns(reinterpret_cast<const uint8_t*>(data.data() + start), height, bytesPerRow);
    if (status == kStatusOk) {
      PrintRows("runs", image);
      kwRect ink;
      image.GetInkBox(&ink);
      std::printf("ink box: %d,%d,%d,%d\n", ink.top, ink.left, ink.bottom, ink.right);
      if (!given) box = ink;
      std::printf("profile box: %d,%d,%d,%d\n", box.top, box.left, box.bottom, box.right);
      const int32_t rows = image.runs.RowCount();
      // A box of no width gives no columns; the top and bottom profiles are then not computed and
      // print empty.
      const int32_t columns = box.right > box.left ? box.right - box.left : 0;
      // Left and right hold one value for each row of the image, top and bottom one for each
      // column of the box.
      std::vector<int16_t> left(rows), right(rows), top(columns), bottom(columns);
      image.GetProfile(left.data(), kProfileLeft, box);
      image.GetProfile(right.data(), kProfileRight, box);
      if (columns > 0) {
        image.GetProfile(top.data(), kProfileTop, box);
        image.GetProfile(bottom.data(), kProfileBottom, box);
      }
      PrintProfile("left", left);
      PrintProfile("right", right);
      PrintProfile("top", top);
      PrintProfile("bottom", bottom);
      kwCharImage transposed;
      status = transposed.SetTransposed(image, given ? &box : nullptr);
      if (status == kStatusOk) PrintRows("transposed", transposed);
    }
    // A failed flush is reported only when nothing failed earlier, so the first failure is the one
    // shown.
    if (std::fflush(stdout) != 0 && status == kStatusOk) status = kStatusFileFailed;
  }
  int code = ReportStatus(status, argv[1]);
  StopRecognizer();
  return code;
}
