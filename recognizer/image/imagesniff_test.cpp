// What a file is by its first bytes: the page image kinds and the others a
// refusal names, from the real first bytes of files of each kind.
#include "recognizer/image/imagesniff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImageSniffTest, TheFirstBytesTellTheKind) {
  struct Case {
    std::string bytes;
    ImageFileKind kind;
    const char* text;
  } cases[] = {
      {std::string("II*\0\x08\0\0\0", 8), ImageFileKind::kTiff, "a TIFF image"},
      {std::string("MM\0*\0\0\0\x08", 8), ImageFileKind::kTiff, "a TIFF image"},
      {std::string("II+\0\x08\0\0\0", 8), ImageFileKind::kTiff, "a TIFF image"},  // big TIFF
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), ImageFileKind::kPng, "a PNG image"},
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), ImageFileKind::kJpeg, "a JPEG image"},
      {std::string("\xFF\xD8\xFF\xDB\0\x43\0", 7), ImageFileKind::kJpeg, "a JPEG image"},
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", ImageFileKind::kPdf, "a PDF document"},
      // Junk before the mark, as some producers write it.
      {"\r\n\r\n%PDF-1.4\n", ImageFileKind::kPdf, "a PDF document"},
      {"%!PS-Adobe-3.0\n%%Creator: groff\n", ImageFileKind::kPostScript, "a PostScript file"},
      {"\x04%!PS-Adobe-3.0\n", ImageFileKind::kPostScript, "a PostScript file"},
      {std::string("\xC5\xD0\xD3\xC6\x1e\0\0\0", 8), ImageFileKind::kPostScript, "a PostScript file"},
      {"GIF89a\x01\0\x01\0", ImageFileKind::kGif, "a GIF image"},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0", 16), ImageFileKind::kBmp, "a BMP image"},
      {"Dear Sir,\n\tthe scan follows.\r\n", ImageFileKind::kText, "a text file"},
      {"Grüße aus Köln\n", ImageFileKind::kText, "a text file"},
      // A note that begins with the BMP letters is still a note.
      {"BMW service record\n", ImageFileKind::kText, "a text file"},
      {std::string("PK\x03\x04\x14\0\0\0", 8), ImageFileKind::kOther, "a file of unknown kind"},
      {std::string("\x1f\x8b\x08\0", 4), ImageFileKind::kOther, "a file of unknown kind"},
      // A cut signature is no image.
      {"II*", ImageFileKind::kText, "a text file"},
      {"", ImageFileKind::kEmpty, "an empty file"},
  };
  for (const Case& c : cases) {
    const ImageFileKind kind = SniffImageBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(kind, c.kind) << c.text << ": " << c.bytes;
    EXPECT_STREQ(ImageFileKindText(kind), c.text) << c.bytes;
    const bool image = c.kind == ImageFileKind::kTiff || c.kind == ImageFileKind::kPng || c.kind == ImageFileKind::kJpeg;
    EXPECT_EQ(IsPageImageKind(kind), image) << c.text;
  }
  EXPECT_EQ(SniffImageBytes(nullptr, 10), ImageFileKind::kEmpty);
}

TEST(ImageSniffTest, TextIsJudgedOnTheFirstBytesOnly) {
  // A binary byte past the bytes a sniff reads does not make text binary;
  // one within them does.
  std::string text(kImageSniffBytes, 'a');
  std::string late = text + std::string("\0\x01", 2);
  EXPECT_EQ(SniffImageBytes(reinterpret_cast<const uint8_t*>(late.data()), late.size()), ImageFileKind::kText);
  std::string early = text;
  early[kImageSniffBytes - 1] = '\0';
  EXPECT_EQ(SniffImageBytes(reinterpret_cast<const uint8_t*>(early.data()), early.size()), ImageFileKind::kOther);
}

}  // namespace
