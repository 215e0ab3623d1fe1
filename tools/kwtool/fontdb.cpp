// kwtool fontdb: the font database (".fdb").
//   make FACES.tsv OUT.fdb   the database of the faces' rows; the default
//                            entry is Nimbus Roman's regular face
//   dump FDB                 the header and every entry as the server reads them
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/app/fontdb.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kFontDbGroup = "fontdb";
constexpr const char* kDefaultFace = "Nimbus Roman";

// One parsed line of FACES.tsv. The flags stand apart from values because they need the full
// unsigned 32 bits, although their cell lies between the style and the sizes.
struct Row {
  std::string face;
  int16_t values[7] = {};  // style, then the five sizes after the flags
  uint32_t flags = 0;
  int16_t pairs[kFontDBCodes][2] = {};
};

// Decimal only: "0x10" stops at the 'x' and is refused, as is "12a". *out is written only on
// success. A number too long for long long is clamped by strtoll and then fails the callers'
// narrower ranges.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

std::vector<std::string> Cells(const std::string& line, char sep) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, sep)) cells.push_back(cell);
  // getline yields no cell after a final separator, so "a\t" would give one cell; this adds the
  // empty second one and keeps the cell count exact. An empty line gives no cells.
  if (!line.empty() && line.back() == sep) cells.emplace_back();
  return cells;
}

// One face's row; false with the reason.
bool ParseRow(const std::string& line, Row* row, std::string* why) {
  std::vector<std::string> cells = Cells(line, '\t');
  // The eight leading cells are the face, style, flags and five sizes; one "h,w" cell per
  // character code follows.
  if (cells.size() != 8 + kFontDBCodes) {
    *why = "expected " + std::to_string(8 + kFontDBCodes) + " cells, found " + std::to_string(cells.size());
    return false;
  }
  row->face = cells[0];
  // The name must be shorter than its fixed field, so at least one zero byte always ends it in the
  // file.
  if (row->face.empty() || row->face.size() >= static_cast<size_t>(kFontDBFaceSize)) {
    *why = "a face name of 1 to 59 bytes";
    return false;
  }
  int64_t v = 0;
  // The comma operator sets the reason and then returns false; the checks below use the same form.
  if (!Number(cells[1], 0, 3, &v)) return *why = "style 0-3", false;
  row->values[0] = static_cast<int16_t>(v);
  // Number works in 64 bits, so the whole unsigned range passes. The cell is decimal, while the
  // dump prints the flags in hexadecimal.
  if (!Number(cells[2], 0, UINT32_MAX, &v)) return *why = "flags", false;
  row->flags = static_cast<uint32_t>(v);
  for (int i = 0; i < 5; ++i) {
    if (!Number(cells[3 + i], INT16_MIN, INT16_MAX, &v)) return *why = "size " + cells[3 + i], false;
    row->values[1 + i] = static_cast<int16_t>(v);
  }
  // A cell "12,7" stores 12 in pairs[c][0] and 7 in pairs[c][1]; the order is kept when the pairs
  // are written.
  for (int c = 0; c < kFontDBCodes; ++c) {
    std::vector<std::string> pair = Cells(cells[8 + c], ',');
    int64_t h = 0, w = 0;
    if (pair.size() != 2 || !Number(pair[0], INT16_MIN, INT16_MAX, &h) || !Number(pair[1], INT16_MIN, INT16_MAX, &w))
      return *why = "character pair " + cells[8 + c], false;
    row->pairs[c][0] = static_cast<int16_t>(h);
    row->pairs[c][1] = static_cast<int16_t>(w);
  }
  return true;
}

// Low byte first whatever the host's byte order: 258 is written as 02 01, and -1 as FF FF.
void Put16(std::string& out, int32_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  out += static_cast<char>(u & 0xFF);
  out += static_cast<char>(u >> 8);
}

// Same byte order as Put16: 0x01020304 is written as 04 03 02 01.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

int MakeFontDb(int argc, char** argv) {
  if (argc != 3) return UsageError(kFontDbGroup, "fontdb make takes FACES.tsv and OUT.fdb");
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "kwtool: %s: cannot be read\n", argv[1]);
    return kExitStatus;
  }
  std::vector<Row> rows;
  std::string line;
  int32_t number = 0;
  int32_t defaultId = -1;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error message is the line's
    // place in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    Row row;
    std::string why;
    if (!ParseRow(line, &row, &why)) {
      std::fprintf(stderr, "kwtool: %s:%d: %s\n", argv[1], number, why.c_str());
      return kExitStatus;
    }
    // The row is not pushed yet, so rows.size() is the index it is about to get. Only the first
    // matching row counts; a later duplicate leaves the default alone.
    if (defaultId < 0 && row.face == kDefaultFace && row.values[0] == 0) defaultId = static_cast<int32_t>(rows.size());
    rows.push_back(row);
  }
  // The count and the default index are written as 16-bit values, so more than 32767 rows are
  // refused here, before any output is made.
  if (rows.empty() || rows.size() > INT16_MAX || defaultId < 0) {
    std::fprintf(stderr, "kwtool: %s: no faces, too many, or no regular %s\n", argv[1], kDefaultFace);
    return kExitStatus;
  }
  std::string out;
  // The header is four 16-bit values: version, number of entries, default entry and a zero.
  Put16(out, kFontDBVersion);
  Put16(out, static_cast<int32_t>(rows.size()));
  Put16(out, defaultId);
  Put16(out, 0);
  for (const Row& r : rows) {
    std::string face = r.face;
    // Zero padding gives every record the same length: the name field, 2 + 4 + 10 bytes for style,
    // flags and sizes, then 4 bytes per character code.
    face.resize(kFontDBFaceSize, '\0');
    out += face;
    Put16(out, r.values[0]);
    Put32(out, r.flags);
    for (int i = 1; i < 6; ++i) Put16(out, r.values[i]);
    for (int c = 0; c < kFontDBCodes; ++c) {
      Put16(out, r.pairs[c][0]);
      Put16(out, r.pairs[c][1]);
    }
  }
  // Written beside the target and renamed into place.
  std::string temp = std::string(argv[2]) + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands left of the && so the file is closed even after a short write. Its result counts
  // because the last buffered bytes may only be written there.
  if (f) ok = std::fclose(f) == 0 && ok;
  // An existing database keeps its name and content until the new file is complete; on failure
  // only the temporary file is removed.
  if (!ok || std::rename(temp.c_str(), argv[2]) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "kwtool: %s: cannot be written\n", argv[2]);
    return kExitStatus;
  }
  return kExitOk;
}

// Each step runs only if the one before succeeded, and there is no return between StartRecognizer
// and StopRecognizer, so the two stay paired on failure as well.
int DumpFontDb(int argc, char** argv) {
  if (argc != 2) return UsageError(kFontDbGroup, "fontdb dump takes one database");
  StartRecognizer();
  // The file kinds name the ".fdb" file.
  Status st = BuildFileTables();
  if (st == kStatusOk) st = FillFileKindTable();
  if (st == kStatusOk) st = ReadFontDatabase(argv[1]);
  if (st == kStatusOk) {
    const FontDatabaseState& g = FontDatabaseGlobals();
    std::printf("entries %d default %d\n", g.count, g.defaultId);
    for (const FontDBEntry* e = g.first; e; e = e->next) {
      const FontDBHead& h = e->head;
      std::printf("%d\t%s\tstyle %d\tflags 0x%" PRIx32 "\tsizes %d %d %d %d %d\tratios %.4f %.4f\n", e->id, h.face,
                  h.style, h.flags, h.referenceSize, h.firstMeasure, h.secondMeasure, h.value4, h.value5,
                  static_cast<double>(e->firstRatio), static_cast<double>(e->secondRatio));
      // Pairs go out in blocks of eight: a tab comes before codes 0, 8, 16 and so on, a space
      // before the others.
      for (int32_t c = 0; c < kFontDBCodes; ++c)
        std::printf("%s%c %d,%d", c % 8 == 0 ? "\t" : " ", static_cast<char>(kFontDBFirstCode + c), e->chars[c].height,
                    e->chars[c].width);
      std::printf("\n");
    }
  }
  int code = ReportStatus(st, argv[1]);
  StopRecognizer();
  return code;
}

}  // namespace

int FontDBCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kFontDbGroup, "fontdb: no subcommand");
  // The scan starts after the subcommand's word; a lone "-" passes as an ordinary argument.
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kFontDbGroup, "unknown option: ", argv[i]);
  // Shifting by one makes the subcommand's word its argv[0], so an argc of 3 in MakeFontDb means
  // the word and two paths.
  if (std::strcmp(argv[1], "make") == 0) return MakeFontDb(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "dump") == 0) return DumpFontDb(argc - 1, argv + 1);
  return UsageError(kFontDbGroup, "unknown fontdb subcommand: ", argv[1]);
}
