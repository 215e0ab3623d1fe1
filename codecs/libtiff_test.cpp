// Our encoders' output judged by libtiff's tools (tiffinfo, tiffcp, fax2tiff): CCITT fax over every width from 1 to 2600, LZW, run-length.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/ccitt_encode.h"
#include "codecs/lzw.h"
#include "codecs/runlength.h"
#include "tests/jpegtools.h"

extern char** environ;

namespace codecs {
namespace {

bool HaveProgram(const char* name) { return RunShell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

// The program's file on PATH; "" when none.
std::string ToolPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t at = 0;
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string file = (end > at ? folders.substr(at, end - at) : std::string(".")) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
    at = end + 1;
  }
  return "";
}

// A program's run: its arguments (the first is the program's file) and the
// file its standard error goes to; its input is /dev/null.
struct ToolRun {
  std::vector<std::string> argv;
  std::string errors;
};

// Runs each program, `parallel` at a time, with no shell between; the runs
// that could not start or did not exit with 0, each with how it ended.
std::vector<std::string> RunTools(const std::vector<ToolRun>& runs, size_t parallel) {
  std::vector<std::string> failed;
  std::vector<std::pair<pid_t, size_t>> running;
  // Waits for the run started first of those still running.
  auto reap = [&] {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(running.front().first, &status, 0)) < 0 && errno == EINTR) {
    }
    const std::string& input = runs[running.front().second].argv.back();
    if (pid < 0)
      failed.push_back(input + ": lost");
    else if (!WIFEXITED(status))
      failed.push_back(input + ": ended by signal " + std::to_string(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != 0)
      failed.push_back(input + ": exit status " + std::to_string(WEXITSTATUS(status)));
    running.erase(running.begin());
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    while (running.size() >= parallel) reap();
    std::vector<char*> argv;
    for (const std::string& a : runs[i].argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, runs[i].errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
      failed.push_back(runs[i].argv.back() + ": not started (" + strerror(e) + ")");
      continue;
    }
    running.push_back({pid, i});
  }
  while (!running.empty()) reap();
  return failed;
}

#define REQUIRE_TIFF_TOOLS()                                                                         \
  if (!HaveProgram("tiffinfo") || !HaveProgram("tiffcp") || !HaveProgram("fax2tiff"))                \
  GTEST_SKIP() << "tiffinfo/tiffcp/fax2tiff (libtiff-tools) not installed"

// --- A small TIFF writer and reader ---------------------------------------------------

struct Page {
  int32_t width = 0, height = 0, bitsPerSample = 1;
  int32_t compression = 1;
  int32_t photometric = 0;  // 0: 1 bits are black (bilevel), 1: 0 is black
  int32_t options = -1;     // T4Options (compression 3) or T6Options (4); -1: none
  std::vector<uint8_t> strip;
};

void Put16(std::vector<uint8_t>* f, uint32_t v) {
  f->push_back(static_cast<uint8_t>(v));
  f->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* f, uint32_t v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

// A little-endian TIFF of the pages, one strip each.
std::vector<uint8_t> WriteTiff(const std::vector<Page>& pages) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  size_t link = 4;  // where the offset of the next directory goes
  for (const Page& p : pages) {
    size_t data = f.size();
    f.insert(f.end(), p.strip.begin(), p.strip.end());
    if (f.size() & 1) f.push_back(0);
    uint32_t ifd = static_cast<uint32_t>(f.size());
    memcpy(&f[link], &ifd, 4);
    struct Entry {
      uint16_t tag, type;
      uint32_t value;
    };
    std::vector<Entry> e = {{256, 4, static_cast<uint32_t>(p.width)},
                            {257, 4, static_cast<uint32_t>(p.height)},
                            {258, 3, static_cast<uint32_t>(p.bitsPerSample)},
                            {259, 3, static_cast<uint32_t>(p.compression)},
                            {262, 3, static_cast<uint32_t>(p.photometric)},
                            {273, 4, static_cast<uint32_t>(data)},
                            {277, 3, 1},
                            {278, 4, static_cast<uint32_t>(p.height)},
                            {279, 4, static_cast<uint32_t>(p.strip.size())}};
    if (p.options >= 0) e.push_back({static_cast<uint16_t>(p.compression == 3 ? 292 : 293), 4, static_cast<uint32_t>(p.options)});
    Put16(&f, static_cast<uint32_t>(e.size()));
    for (const Entry& x : e) {
      Put16(&f, x.tag);
      Put16(&f, x.type);
      Put32(&f, 1);
      if (x.type == 3) {
        Put16(&f, x.value);
        Put16(&f, 0);
      } else {
        Put32(&f, x.value);
      }
    }
    link = f.size();
    Put32(&f, 0);
  }
  return f;
}

// The pages of an uncompressed TIFF (either byte order, any strips); false
// when it cannot be read so.
bool ReadTiff(const std::vector<uint8_t>& f, std::vector<Page>* pages) {
  if (f.size() < 8) return false;
  bool big = f[0] == 'M';
  auto u16 = [&](size_t at) -> uint32_t {
    if (at + 2 > f.size()) return 0;
    return big ? (f[at] << 8 | f[at + 1]) : (f[at] | f[at + 1] << 8);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at) | u16(at + 2) << 16);
  };
  size_t ifd = u32(4);
  while (ifd) {
    if (ifd + 2 > f.size()) return false;
    Page p;
    std::vector<uint32_t> offsets, counts;
    uint32_t n = u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
      size_t at = ifd + 2 + 12 * i;
      uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
      uint32_t size = type == 3 ? 2 : 4;
      size_t values = size * count <= 4 ? at + 8 : u32(at + 8);
      std::vector<uint32_t> v;
      for (uint32_t k = 0; k < count && k < 100000; ++k) v.push_back(type == 3 ? u16(values + 2 * k) : u32(values + 4 * k));
      if (v.empty()) continue;
      if (tag == 256) p.width = static_cast<int32_t>(v[0]);
      if (tag == 257) p.height = static_cast<int32_t>(v[0]);
      if (tag == 258) p.bitsPerSample = static_cast<int32_t>(v[0]);
      if (tag == 259) p.compression = static_cast<int32_t>(v[0]);
      if (tag == 262) p.photometric = static_cast<int32_t>(v[0]);
      if (tag == 273) offsets = v;
      if (tag == 279) counts = v;
    }
    if (p.compression != 1 || offsets.size() != counts.size()) return false;
    for (size_t k = 0; k < offsets.size(); ++k) {
      if (offsets[k] + static_cast<size_t>(counts[k]) > f.size()) return false;
      p.strip.insert(p.strip.end(), f.begin() + offsets[k], f.begin() + offsets[k] + counts[k]);
    }
    pages->push_back(p);
    ifd = u32(ifd + 2 + 12 * n);
  }
  return true;
}

// Row bytes with the padding bits after `width` pixels cleared.
std::vector<uint8_t> ClearPadding(std::vector<uint8_t> rows, int32_t width) {
  size_t rowBytes = static_cast<size_t>(width + 7) / 8;
  int32_t pad = static_cast<int32_t>(rowBytes * 8) - width;
  for (size_t at = rowBytes - 1; at < rows.size(); at += rowBytes) rows[at] &= static_cast<uint8_t>(0xFF << pad);
  return rows;
}

// Bilevel rows that reach every code: runs of every length, dense and sparse
// pixels, rows that repeat the one above with a change or two.
std::vector<uint8_t> FaxRows(int32_t width, int32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  size_t rowBytes = static_cast<size_t>(width + 7) / 8;
  std::vector<uint8_t> out;
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t kind = rng() % 6;
    if (kind == 0 && y > 0) {
      uint32_t x = rng() % static_cast<uint32_t>(width);
      row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
    } else {
      double density = kind == 1 ? 0.01 : kind == 2 ? 0.5 : kind == 3 ? 0.97 : kind == 4 ? 0.1 : 0.0;
      bool black = false;
      for (int32_t x = 0; x < width; ++x) {
        if (kind == 5) {
          if (rng() % 97 == 0) black = !black;  // long runs
        } else {
          black = (rng() % 1000) < density * 1000;
        }
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        row[x / 8] = static_cast<uint8_t>(black ? row[x / 8] | bit : row[x / 8] & ~bit);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return ClearPadding(out, width);
}

std::vector<uint8_t> EncodeFax(const CCITTParams& p, const std::vector<uint8_t>& rows) {
  VectorSink sink;
  CCITTFaxEncoder e(&sink, p);
  EncodeAll(e, rows);
  return sink.bytes;
}

struct FaxMode {
  const char* name;
  int32_t k, endOfLine, byteAlign, endOfBlock;
  int32_t compression, options;  // the TIFF's
  const char* fax2tiff;          // its input options; null: not read by fax2tiff
  int32_t endCodes;              // end-of-line codes in the end-of-block sequence
};

constexpr FaxMode kFaxModes[] = {
    {"Group 4", -1, 0, 0, 1, 4, 0, "-4", 2},
    {"Group 3 1-D", 0, 1, 0, 1, 3, 0, "-1", 6},
    {"Group 3 1-D, EOL-aligned", 0, 1, 1, 1, 3, 4, "-1 -A", 6},
    {"Group 3 2-D, K 2", 2, 1, 0, 1, 3, 1, "-2", 6},
    {"Group 3 2-D, K 4, EOL-aligned", 4, 1, 1, 1, 3, 5, "-2 -A", 6},
    {"modified Huffman (K 0, rows aligned, no EOL)", 0, 0, 1, 0, 2, -1, nullptr, 0},
};

constexpr int32_t kWidestFax = 2600;
constexpr int32_t kFaxRows = 4;

std::string Lines(const std::string& text, size_t most) {
  std::string out;
  size_t at = 0;
  for (size_t n = 0; n < most && at < text.size(); ++n) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadWholeFile(path);
  return std::string(b.begin(), b.end());
}

// Every width from 1 to 2600 in each mode: tiffinfo -D reads the pages
// without a warning and tiffcp decodes them to our rows.
TEST(LibtiffJudge, FaxPagesOfEveryWidthReadCleanly) {
  REQUIRE_TIFF_TOOLS();
  std::string dir = TestTempDir();
  for (const FaxMode& m : kFaxModes) {
    SCOPED_TRACE(m.name);
    std::vector<Page> pages;
    for (int32_t w = 1; w <= kWidestFax; ++w) {
      CCITTParams p;
      p.k = m.k;
      p.columns = w;
      p.endOfLine = m.endOfLine;
      p.encodedByteAlign = m.byteAlign;
      p.endOfBlock = m.endOfBlock;
      p.blackIs1 = 1;
      Page page;
      page.width = w;
      page.height = kFaxRows;
      page.compression = m.compression;
      page.options = m.options;
      page.strip = EncodeFax(p, FaxRows(w, kFaxRows, static_cast<uint32_t>(w)));
      pages.push_back(page);
    }
    std::string coded = dir + "/fax.tif", plain = dir + "/plain.tif", errors = dir + "/errors.txt";
    ASSERT_TRUE(WriteWholeFile(coded, WriteTiff(pages)));
    EXPECT_EQ(RunShell("tiffinfo -D " + coded + " >/dev/null 2>" + errors), 0);
    std::string info = ReadText(errors);
    EXPECT_EQ(info, "") << Lines(info, 10);
    EXPECT_EQ(RunShell("tiffcp -c none " + coded + " " + plain + " 2>" + errors), 0);
    std::string copy = ReadText(errors);
    EXPECT_EQ(copy, "") << Lines(copy, 10);
    std::vector<Page> back;
    ASSERT_TRUE(ReadTiff(ReadWholeFile(plain), &back));
    ASSERT_EQ(back.size(), pages.size());
    int32_t wrong = 0;
    for (int32_t w = 1; w <= kWidestFax && wrong < 5; ++w) {
      const Page& b = back[static_cast<size_t>(w - 1)];
      std::vector<uint8_t> want = FaxRows(w, kFaxRows, static_cast<uint32_t>(w));
      if (b.width != w || b.height != kFaxRows || ClearPadding(b.strip, w) != want) {
        ADD_FAILURE() << "width " << w << ": tiffcp gives other rows";
        ++wrong;
      }
    }
  }
}

// fax2tiff reads the raw codes to their end, so it meets the end-of-block
// sequence: the rows before it are ours, and its only warnings are those of
// libtiff's decoder on each end-of-line code after the first of that
// sequence, which it counts as an empty row ("Premature EOL at line H..."),
// as it does on libtiff's own Group 4 strips.
TEST(LibtiffJudge, Fax2tiffReadsOurRowsUpToTheEndOfBlock) {
  REQUIRE_TIFF_TOOLS();
  const std::string fax2tiff = ToolPath("fax2tiff");
  ASSERT_NE(fax2tiff, "");
  std::string dir = TestTempDir() + "/fax2tiff";
  ASSERT_EQ(RunShell("mkdir -p " + dir), 0);
  for (const FaxMode& m : kFaxModes) {
    if (!m.fax2tiff) continue;
    SCOPED_TRACE(m.name);
    // Group 4 at every width, the others at the small widths and every 29th.
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= kWidestFax; ++w)
      if (m.k < 0 || w <= 64 || w % 29 == 0 || w == kWidestFax) widths.push_back(w);
    std::vector<ToolRun> runs;
    std::string outputs;
    for (int32_t w : widths) {
      CCITTParams p;
      p.k = m.k;
      p.columns = w;
      p.endOfLine = m.endOfLine;
      p.encodedByteAlign = m.byteAlign;
      p.endOfBlock = m.endOfBlock;
      p.blackIs1 = 1;
      std::string base = dir + "/" + std::to_string(w);
      ASSERT_TRUE(WriteWholeFile(base + ".fax", EncodeFax(p, FaxRows(w, kFaxRows, static_cast<uint32_t>(w)))));
      ToolRun run{{fax2tiff, "-v"}, base + ".err"};
      std::istringstream options(m.fax2tiff);
      for (std::string option; options >> option;) run.argv.push_back(option);
      run.argv.insert(run.argv.end(), {"-M", "-m", "-X", std::to_string(w), "-o", base + ".tif", base + ".fax"});
      runs.push_back(run);
      outputs += " " + base + ".tif";
    }
    std::string plain = dir + "/plain.tif";
    // One fax2tiff a width, started straight from here: a shell for each would cost more than fax2tiff does.
    std::vector<std::string> failed = RunTools(runs, 8);
    ASSERT_TRUE(failed.empty()) << failed.size() << " of " << runs.size() << " runs failed, first " << failed[0];
    ASSERT_EQ(RunShell("tiffcp -c none" + outputs + " " + plain), 0);
    std::vector<Page> back;
    ASSERT_TRUE(ReadTiff(ReadWholeFile(plain), &back));
    ASSERT_EQ(back.size(), widths.size());
    int32_t wrong = 0;
    for (size_t i = 0; i < widths.size() && wrong < 5; ++i) {
      int32_t w = widths[i];
      const Page& b = back[i];
      std::vector<uint8_t> want = FaxRows(w, kFaxRows, static_cast<uint32_t>(w));
      size_t rowBytes = static_cast<size_t>(w + 7) / 8;
      // Photometric min-is-white with 1 bits black: our bits as they are.
      std::vector<uint8_t> got = ClearPadding(b.strip, w);
      bool rowsOk = b.width == w && b.height == kFaxRows + m.endCodes - 1 && got.size() >= want.size() &&
                    std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(want.size())) == want;
      for (size_t at = want.size(); rowsOk && at < got.size(); ++at) rowsOk = got[at] == 0;  // the empty rows
      // fax2tiff -v: no bad rows, and each warning concerns a row at or
      // after the end of ours.
      std::string err = ReadText(dir + "/" + std::to_string(w) + ".err");
      bool warningsOk = err.find("\n0 total bad rows\n") != std::string::npos;
      size_t at = 0, warnings = 0;
      while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.find("Warning") == std::string::npos) continue;
        ++warnings;
        size_t where = line.find("Premature EOL at line ");
        int32_t row = where == std::string::npos ? -1 : atoi(line.c_str() + where + 22);
        if (row < kFaxRows) warningsOk = false;
      }
      if (warnings != static_cast<size_t>(m.endCodes - 1)) warningsOk = false;
      if (!rowsOk || !warningsOk) {
        ADD_FAILURE() << "width " << w << ": " << b.height << " rows of " << rowBytes << " bytes" << (rowsOk ? "" : ", rows differ")
                      << "\n" << Lines(err, 8);
        ++wrong;
      }
    }
  }
}

// --- LZW and run-length against libtiff's LZW and PackBits -----------------------------

std::vector<uint8_t> Samples(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t part = static_cast<uint32_t>(i / 977 % 4);
    out[i] = part == 0 ? static_cast<uint8_t>(rng()) : part == 1 ? static_cast<uint8_t>(i / 300) : part == 2 ? static_cast<uint8_t>(rng() % 4) : 7;
  }
  return out;
}

// libtiff's LZW is our LZW with EarlyChange 1; its PackBits is our run-length
// code without the end mark (128 is a no-op to it).
TEST(LibtiffJudge, LzwAndRunLengthStripsDecodeToOurSamples) {
  REQUIRE_TIFF_TOOLS();
  std::string dir = TestTempDir();
  std::vector<Page> pages;
  std::vector<std::vector<uint8_t>> inputs;
  for (int32_t compression : {5, 32773}) {
    for (int32_t width : {1, 7, 64, 300, 1000}) {
      int32_t height = 40 + width % 13;
      std::vector<uint8_t> samples = Samples(static_cast<size_t>(width) * height, static_cast<uint32_t>(width));
      VectorSink sink;
      if (compression == 5) {
        LZWEncoder e(&sink, LZWParams{});
        EncodeAll(e, samples);
      } else {
        RunLengthEncoder e(&sink, width);  // PackBits runs do not cross rows
        EncodeAll(e, samples);
      }
      Page p;
      p.width = width;
      p.height = height;
      p.bitsPerSample = 8;
      p.photometric = 1;
      p.compression = compression;
      p.strip = sink.bytes;
      pages.push_back(p);
      inputs.push_back(samples);
    }
  }
  std::string coded = dir + "/lzw.tif", plain = dir + "/lzwplain.tif", errors = dir + "/lzwerrors.txt";
  ASSERT_TRUE(WriteWholeFile(coded, WriteTiff(pages)));
  EXPECT_EQ(RunShell("tiffinfo -D " + coded + " >/dev/null 2>" + errors), 0);
  EXPECT_EQ(ReadText(errors), "");
  EXPECT_EQ(RunShell("tiffcp -c none " + coded + " " + plain + " 2>" + errors), 0);
  EXPECT_EQ(ReadText(errors), "");
  std::vector<Page> back;
  ASSERT_TRUE(ReadTiff(ReadWholeFile(plain), &back));
  ASSERT_EQ(back.size(), pages.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i].strip == inputs[i]) << "page " << i;
}

}  // namespace
}  // namespace codecs
