// A document made with the writer and the codecs alone, judged by qpdf and poppler: a text page in a standard font, Flate, CCITT Group 4 and DCT image pages, Flate streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/ccitt_encode.h"
#include "codecs/dct_encode.h"
#include "codecs/io.h"
#include "pdfcore/coretest.h"
#include "pdfcore/filesink.h"
#include "pdfcore/writer.h"

namespace pdfcore {
namespace {

using testing::HaveProgram;
using testing::PrivateFolder;
using testing::RunCapture;

// The last stage of a chain that keeps the bytes.
class StringStage final : public Encoder {
 public:
  void Write(const uint8_t* bytes, size_t count) override { bytes_.append(reinterpret_cast<const char*>(bytes), count); }
  // Nothing is held back and no stage follows, so the end of the data needs no work.
  void Finish() override {}
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Flate (zlib) in front of another stage.
class FlateEncoder final : public Encoder {
 public:
  // The next stage is held by reference and must outlive this one. The destructor only frees
  // zlib's state: without Finish the stream lacks its end.
  explicit FlateEncoder(Encoder& next) : next_(next) {
    if (deflateInit(&z_, Z_BEST_COMPRESSION) != Z_OK) ADD_FAILURE() << "deflateInit";
  }
  ~FlateEncoder() override { deflateEnd(&z_); }
  void Write(const uint8_t* bytes, size_t count) override { Run(bytes, count, Z_NO_FLUSH); }
  // The compressed tail must reach the next stage before that stage is told to finish. zlib may
  // hold back nearly everything until this call.
  void Finish() override {
    Run(nullptr, 0, Z_FINISH);
    next_.Finish();
  }

 private:
  // Input is set once, since deflate advances the pointer and count itself. A full output buffer
  // means more may be waiting, so the loop goes on; when finishing it also waits for the end of
  // the stream. With 10000 bytes to come out, the next stage gets 4096, 4096 and 1808.
  void Run(const uint8_t* bytes, size_t count, int flush) {
    z_.next_in = const_cast<Bytef*>(bytes);
    z_.avail_in = static_cast<uInt>(count);
    int status;
    do {
      uint8_t out[4096];
      z_.next_out = out;
      z_.avail_out = sizeof out;
      status = deflate(&z_, flush);
      next_.Write(out, sizeof out - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  Encoder& next_;
  // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own
  // allocator.
  z_stream z_{};
};

std::string Deflated(const std::string& raw) {
  StringStage kept;
  FlateEncoder flate(kept);
  flate.Write(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  flate.Finish();
  return kept.Bytes();
}

// An image as a page shows it: its dictionary's entries, its data already
// encoded, the filter that decodes it with the filter's parameters, and
// what `pdfimages -list` tells of it (colour and encoding).
struct Image {
  // The three image makers below fill these fields by position, so adding or moving one means
  // changing their brace lists as well.
  int32_t width;
  int32_t height;
  int32_t bitsPerComponent;
  std::string colorSpace;
  std::string filter;
  std::vector<DecodeParam> params;
  std::string data;
  std::string listedColor;
  std::string listedEncoding;
};

// One page: a text in Helvetica, or one image filling a box.
struct Page {
  // Goes unescaped into a PDF string literal, so parentheses, backslashes and octal codes must
  // already be written the PDF way.
  std::string text;
  // Not owned: the image must live until WriteDocument returns. Null makes this a text page.
  const Image* image = nullptr;
};

// A page whose content stream is Flate-encoded on its way into the file,
// its length measured.
void WriteContent(Writer& w, int32_t number, const std::string& content) {
  w.BeginObject(number);
  w.BeginDict();
  const StreamFilter flate[] = {{"FlateDecode", {}}};
  w.FilterEntries(flate);
  // The dictionary is written before the content is compressed, so the size is not known here and
  // cannot stand in it as a number, as it does in WriteImage.
  w.IndirectLength();
  w.EndDict();
  FlateEncoder encoder(w.StreamStage());
  encoder.Write(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  // Must come before EndObject, as the last compressed bytes still belong inside the stream.
  encoder.Finish();
  w.EndObject();
}

// An image XObject with a direct Length.
void WriteImage(Writer& w, int32_t number, const Image& image) {
  w.BeginObject(number);
  w.BeginDict();
  w.Key("Type");
  w.Name("XObject", kNewLineAfter);
  w.Key("Subtype");
  w.Name("Image", kNewLineAfter);
  w.Key("Width");
  w.Integer(image.width, kNewLineAfter);
  w.Key("Height");
  w.Integer(image.height, kNewLineAfter);
  w.Key("ColorSpace");
  w.Name(image.colorSpace, kNewLineAfter);
  w.Key("BitsPerComponent");
  w.Integer(image.bitsPerComponent, kNewLineAfter);
  const StreamFilter filters[] = {{image.filter, image.params}};
  w.FilterEntries(filters);
  w.Key("Length");
  // Counts the encoded bytes, which are already complete. The line end written after the data is
  // not part of it.
  w.Integer(static_cast<int64_t>(image.data.size()), kNewLineAfter);
  w.EndDict();
  w.StreamData(image.data.data(), image.data.size());
  w.NewLine();
  w.EndObject();
}

// The whole document: Catalog, Pages, each page with its content and
// resources, the font, Info; the file closed.
void WriteDocument(const std::string& path, const std::vector<Page>& pages) {
  FileSink sink(path);
  Writer w(sink);
  w.FeedIdentifier(path.data(), path.size());
  w.Header("1.4");
  // Numbers are taken before the objects are written, so that pages can refer to the tree and the
  // font, which follow them in the file.
  int32_t catalog = w.NewObjectNumber();
  int32_t tree = w.NewObjectNumber();
  int32_t font = w.NewObjectNumber();
  std::vector<int32_t> kids;
  for (const Page& page : pages) {
    int32_t number = w.NewObjectNumber();
    int32_t contents = w.NewObjectNumber();
    // The 0 is a filler for text pages; the branches that use the number run only when there is an
    // image.
    int32_t image = page.image ? w.NewObjectNumber() : 0;
    kids.push_back(number);
    std::ostringstream content;
    if (page.image) {
      // An image fills the unit square, so the matrix gives its size: 432 wide, with the height in
      // proportion. 200 by 100 becomes 216 high, 300 by 200 becomes 288, and 160 by 120 becomes
      // 324. Starting at x = 90 leaves 90 on either side of a 612 wide page.
      content << "q 432 0 0 " << 432 * page.image->height / page.image->width << " 90 200 cm /Im1 Do Q\r\n";
      WriteImage(w, image, *page.image);
    } else {
      content << "BT /F1 24 Tf 72 700 Td (" << page.text << ") Tj ET\r\n"
              << "0.2 0.4 0.8 rg 72 600 468 40 re f\r\n";
    }
    WriteContent(w, contents, content.str());
    w.BeginObject(number);
    w.BeginDict();
    w.Key("Type");
    w.Name("Page", kNewLineAfter);
    w.Key("Parent");
    w.Reference(tree, kNewLineAfter);
    w.Key("Resources");
    w.BeginDict();
    // The names /Im1 and /F1 must match those used in the content stream above, or the reader
    // finds no image or font.
    if (page.image) {
      w.Key("XObject");
      w.Raw("<< /Im1 ");
      w.Reference(image);
      w.Raw(" >>\r\n");
    } else {
      w.Key("Font");
      w.Raw("<< /F1 ");
      w.Reference(font);
      w.Raw(" >>\r\n");
    }
    w.EndDict();
    w.Key("Contents");
    w.Reference(contents, kNewLineAfter);
    w.EndDict();
    w.EndObject();
  }
  w.BeginObject(font);
  w.BeginDict();
  w.Key("Type");
  w.Name("Font", kNewLineAfter);
  w.Key("Subtype");
  w.Name("Type1", kNewLineAfter);
  w.Key("BaseFont");
  w.Name("Helvetica", kNewLineAfter);
  w.Key("Encoding");
  w.Name("WinAnsiEncoding", kNewLineAfter);
  w.EndDict();
  w.EndObject();
  w.BeginObject(tree);
  w.BeginDict();
  w.Key("Type");
  w.Name("Pages", kNewLineAfter);
  w.Key("Kids");
  w.BeginArray();
  for (size_t i = 0; i < kids.size(); ++i) w.Reference(kids[i], i + 1 < kids.size() ? kSpaceAfter : 0);
  w.EndArray(kNewLineAfter);
  w.Key("Count");
  w.Integer(static_cast<int64_t>(kids.size()), kNewLineAfter);
  // Set once on the page tree and inherited by the pages, which carry no box of their own. The
  // pdfinfo check of the page size relies on it.
  w.Key("MediaBox");
  w.BeginArray();
  // Only the last value equals 792, so the comparison serves to leave out the space after it.
  for (double v : {0.0, 0.0, 612.0, 792.0}) w.Real(v, 3, v == 792.0 ? 0 : kSpaceAfter);
  w.EndArray(kNewLineAfter);
  w.EndDict();
  w.EndObject();
  w.BeginObject(catalog);
  w.BeginDict();
  w.Key("Type");
  w.Name("Catalog", kNewLineAfter);
  w.Key("Pages");
  w.Reference(tree, kNewLineAfter);
  w.EndDict();
  w.EndObject();
  int32_t info = w.NewObjectNumber();
  w.BeginObject(info);
  w.BeginDict();
  w.Key("Title");
  w.Literal("pdfcore document", kNewLineAfter);
  w.Key("Producer");
  w.Literal("Quorinth Vapriller 3.0 for Linux", kNewLineAfter);
  w.EndDict();
  w.EndObject();
  // Called once the objects are all written; the two numbers tell the writer which are the root
  // and the document information. The sink is then closed so that the outside programs see the
  // whole file.
  w.Finish(catalog, info);
  sink.Close();
}

// A grey ramp with a dark disc, Flate-encoded.
Image FlateGreyImage() {
  Image image{200, 100, 8, "DeviceGray", "FlateDecode", {}, "", "gray", "image"};
  std::string raw;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // One byte per pixel with no row padding, 20000 in all. The ramp runs from 0 at x = 0 to 255
      // at x = 199, with 128 at x = 100 outside the disc.
      bool disc = std::hypot(x - 100.0, y - 50.0) < 30.0;
      raw += static_cast<char>(disc ? 20 : x * 255 / (image.width - 1));
    }
  }
  image.data = Deflated(raw);
  return image;
}

// The bilevel picture of the fax page: a frame, a diagonal and bars.
bool FaxBlack(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Both CcittImage and the final comparison draw from this function, so it is the reference for
  // the decoded page. The slope 3/2 matches 300 by 200 and takes the diagonal from corner to
  // corner: in row 100 it covers x = 149 to 151. The bars fill the first 10 of every 40 columns in
  // rows 41 to 159.
  return y < 4 || y >= height - 4 || x < 4 || x >= width - 4 || std::abs(x - y * 3 / 2) < 2 ||
         (y > 40 && y < 160 && x % 40 < 10);
}
constexpr int32_t kFaxWidth = 300, kFaxHeight = 200;

// The fax picture coded as CCITT Group 4 by the codecs library (0 bits black,
// as a PDF reader takes it by default).
Image CcittImage() {
  // These entries tell the reader how to decode the data and must agree with the encoder
  // parameters set below; K = -1 means Group 4 in both.
  static const DecodeParam params[] = {{"K", -1}, {"Columns", kFaxWidth}, {"Rows", kFaxHeight}};
  Image image{kFaxWidth, kFaxHeight, 1, "DeviceGray", "CCITTFaxDecode", {std::begin(params), std::end(params)}, "",
              "gray", "ccitt"};
  codecs::CCITTParams p;
  p.k = -1;
  p.columns = kFaxWidth;
  p.rows = kFaxHeight;
  codecs::VectorSink out;
  codecs::CCITTFaxEncoder encoder(&out, p);
  EXPECT_TRUE(encoder.started());
  std::vector<uint8_t> row(static_cast<size_t>(encoder.rowBytes()));
  for (int32_t y = 0; y < kFaxHeight; ++y) {
    // Starts each row all white, including any spare bits after the last column. Black pixels then
    // clear their bit, highest bit first: x = 10 clears 0x20 in byte 1.
    std::fill(row.begin(), row.end(), 0xFF);
    for (int32_t x = 0; x < kFaxWidth; ++x)
      if (FaxBlack(x, y, kFaxWidth, kFaxHeight)) row[static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    EXPECT_TRUE(encoder.WriteRow(row.data()));
  }
  EXPECT_TRUE(encoder.Finish());
  image.data.assign(out.bytes.begin(), out.bytes.end());
  return image;
}

// An RGB gradient coded as baseline JPEG by the codecs library.
Image DctImage() {
  const int32_t width = 160, height = 120;
  Image image{width, height, 8, "DeviceRGB", "DCTDecode", {}, "", "rgb", "jpeg"};
  codecs::DCTEncodeParams p;
  p.colors = 3;
  p.rows = height;
  p.columns = width;
  codecs::VectorSink out;
  codecs::DCTEncoder encoder(&out, p);
  EXPECT_TRUE(encoder.started());
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* line = encoder.line();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return an image. The break below keeps a null line from being written to.
    EXPECT_NE(line, nullptr);
    if (!line) break;
    for (int32_t x = 0; x < width; ++x) {
      // Red follows x, green follows y, and blue marks a disc around the centre. The pixel at (80,
      // 60) becomes 128, 128, 230.
      line[3 * x] = static_cast<uint8_t>(x * 255 / (width - 1));
      line[3 * x + 1] = static_cast<uint8_t>(y * 255 / (height - 1));
      line[3 * x + 2] = static_cast<uint8_t>(std::hypot(x - 80.0, y - 60.0) < 40.0 ? 230 : 40);
    }
    EXPECT_TRUE(encoder.EncodeLine());
  }
  EXPECT_TRUE(encoder.Finish());
  image.data.assign(out.bytes.begin(), out.bytes.end());
  return image;
}

// The rows of `pdfimages -list`: page, num, type, width, height, color, comp, bpc, enc, ...
std::vector<std::vector<std::string>> ImageRows(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(listing);
  std::string line;
  // Stays false through the column titles; rows count only after the dashed line. The fields up to
  // the encoding are single words, so splitting at blanks keeps their positions.
  bool body = false;
  while (std::getline(lines, line)) {
    if (line.rfind("----", 0) == 0) {
      body = true;
      continue;
    }
    if (!body) continue;
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

std::string InfoField(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // The colon is part of the match, so "Pages" does not pick up the "Page size" line. From
    // "Pages:   4" the result is "4"; a missing key and an empty value both give an empty string.
    if (line.rfind(key + ":", 0) != 0) continue;
    size_t v = line.find_first_not_of(' ', key.size() + 1);
    return v == std::string::npos ? "" : line.substr(v);
  }
  return "";
}

TEST(Document, TextAndImagePagesPassTheCheckers) {
  // A machine without one of the checkers skips the test instead of failing it.
  for (const char* program : {"qpdf", "pdfinfo", "pdfimages", "pdftotext"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  PrivateFolder folder;
  std::string path = folder.At("document.pdf");
  Image grey = FlateGreyImage();
  Image fax = CcittImage();
  Image photo = DctImage();
  std::vector<const Image*> images = {&grey, &fax, &photo};
  // After C++ unescaping the PDF string holds \351, which is e acute in WinAnsiEncoding, and
  // escaped parentheses. pdftotext must give them back as the UTF-8 bytes C3 A9 and plain
  // parentheses.
  std::vector<Page> pages = {{"Quorinth pdfcore: Caf\\351 \\(text\\)", nullptr}};
  for (const Image* image : images) pages.push_back({"", image});
  WriteDocument(path, pages);

  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  ASSERT_EQ(RunCapture("pdfinfo " + path, &out), 0) << out;
  EXPECT_EQ(InfoField(out, "Pages"), std::to_string(pages.size())) << out;
  EXPECT_EQ(InfoField(out, "Page size"), "612 x 792 pts (letter)") << out;
  EXPECT_EQ(InfoField(out, "Title"), "pdfcore document") << out;
  EXPECT_EQ(InfoField(out, "PDF version"), "1.4") << out;
  ASSERT_EQ(RunCapture("pdftotext -f 1 -l 1 " + path + " -", &out), 0) << out;
  EXPECT_NE(out.find("Quorinth pdfcore: Caf\xC3\xA9 (text)"), std::string::npos) << out;
  ASSERT_EQ(RunCapture("pdfimages -list " + path, &out), 0) << out;
  std::vector<std::vector<std::string>> rows = ImageRows(out);
  // Fatal, since the loop below indexes rows by image number.
  ASSERT_EQ(rows.size(), images.size()) << out;
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& image = *images[i];
    ASSERT_GE(rows[i].size(), 9u) << out;
    // Page 1 is the text page, so image 0 stands on page 2.
    EXPECT_EQ(rows[i][0], std::to_string(i + 2)) << out;
    EXPECT_EQ(rows[i][2], "image") << out;
    EXPECT_EQ(rows[i][3], std::to_string(image.width)) << out;
    EXPECT_EQ(rows[i][4], std::to_string(image.height)) << out;
    EXPECT_EQ(rows[i][5], image.listedColor) << out;
    EXPECT_EQ(rows[i][7], std::to_string(image.bitsPerComponent)) << out;
    EXPECT_EQ(rows[i][8], image.listedEncoding) << out;
  }
  // poppler decodes the Group 4 page to the picture it was made from (PBM: 1 bits black).
  ASSERT_EQ(RunCapture("pdfimages -f 3 -l 3 " + path + " " + folder.At("fax"), &out), 0) << out;
  // The fax image is the only one on page 3, and pdfimages numbers its output from 000.
  std::ifstream pbm(folder.At("fax-000.pbm"), std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0;
  pbm >> magic >> w >> h;
  // Skips the single whitespace byte that ends the PBM header; left in place, it would shift the
  // whole bitmap by one byte.
  pbm.get();
  ASSERT_EQ(magic, "P4");
  ASSERT_EQ(w, kFaxWidth);
  ASSERT_EQ(h, kFaxHeight);
  // PBM rows are padded to whole bytes: 300 columns take 38 bytes, so 200 rows take 7600.
  std::vector<char> bits(static_cast<size_t>((w + 7) / 8 * h));
  pbm.read(bits.data(), static_cast<std::streamsize>(bits.size()));
  ASSERT_TRUE(pbm.good());
  int32_t wrong = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
      bool black = (static_cast<uint8_t>(bits[static_cast<size_t>(y * ((w + 7) / 8) + x / 8)]) >> (7 - x % 8)) & 1;
      if (black != FaxBlack(x, y, w, h)) ++wrong;
    }
  // Group 4 is lossless, so not one of the 60000 pixels may differ. Swapped black and white would
  // show up here as well.
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace pdfcore
