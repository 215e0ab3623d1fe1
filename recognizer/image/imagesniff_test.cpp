// What a file is by its first bytes: the page image kinds and the others a
// refusal names, from the real first bytes of files of each kind.
#include "recognizer/image/imagesniff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/tempdir.h"

namespace {

ImageFileKind KindOf(const std::string& bytes) {
  return SniffImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The first bytes of each kind, and the near misses that are none of them.
TEST(ImageSniffTest, FirstBytes) {
  struct Case {
    std::string bytes;
    ImageFileKind kind;
  } cases[] = {
      {std::string("II*\0\x08\0\0\0", 8), ImageFileKind::kTiff},
      {std::string("MM\0*\0\0\0\x08", 8), ImageFileKind::kTiff},
      {std::string("II+\0\x08\0\0\0", 8), ImageFileKind::kTiff},
      {std::string("MM\0+\0\x08\0\0", 8), ImageFileKind::kTiff},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ImageFileKind::kPng},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF", ImageFileKind::kJpeg},
      {"\xFF\xD8\xFF\xE1\x12\x34" "Exif", ImageFileKind::kJpeg},
      {"\xFF\xD8\xFF\xDB", ImageFileKind::kJpeg},
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", ImageFileKind::kPdf},
      {"\r\n\r\n%PDF-1.7\n", ImageFileKind::kPdf},  // a header a little way in
      {std::string(1100, ' ') + "%PDF-1.7\n", ImageFileKind::kText},  // past where readers look
      {"%!PS-Adobe-3.0\n", ImageFileKind::kPostScript},
      {"\xC5\xD0\xD3\xC6\x20\x00", ImageFileKind::kPostScript},
      {"GIF89a\x10\x00", ImageFileKind::kGif},
      {std::string("BM\x36\x00\x0C\x00\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), ImageFileKind::kBmp},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), ImageFileKind::kWebp},
      {std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), ImageFileKind::kJpeg2000},
      {"P4\n8 8\n", ImageFileKind::kNetpbm},
      {"Dear reader,\n\tthis is text.\n", ImageFileKind::kText},
      {"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n", ImageFileKind::kText},  // UTF-8
      {"Un caf\xE9 cr\xE8me, s'il vous pla\xEEt.\n", ImageFileKind::kText},     // cp1252
      {"BMW 320i\n", ImageFileKind::kText},        // "BM" and no bitmap header
      {"PNG\n", ImageFileKind::kText},              // the name, not the signature
      {std::string("II*\0", 3), ImageFileKind::kText},  // cut before the magic number ends
      {std::string("\x89PNG\r\n\x1A", 7), ImageFileKind::kOther},
      {"\xFF\xD8", ImageFileKind::kOther},
      {std::string("\x7F" "ELF\x02\x01\x01\0", 8), ImageFileKind::kOther},
      {std::string("PK\x03\x04\x14\0", 6), ImageFileKind::kOther},
      {std::string("II\x2A\x01", 4), ImageFileKind::kOther},
      {"\xFF\xD9\xFE\xC0\xAB\xCD\xEF\x90", ImageFileKind::kOther},  // high bytes, no UTF-8
      {std::string("\0\0\0\0", 4), ImageFileKind::kOther},
      {"", ImageFileKind::kEmpty},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.bytes), c.kind) << "bytes: " << c.bytes;
}

// The texts a refusal shows, and which kinds the input reads.
TEST(ImageSniffTest, TextsAndReadableKinds) {
  EXPECT_STREQ(ImageFileKindText(ImageFileKind::kPdf), "a PDF document");
  EXPECT_STREQ(ImageFileKindText(ImageFileKind::kText), "a text file");
  EXPECT_STREQ(ImageFileKindText(ImageFileKind::kOther), "a file of unknown kind");
  EXPECT_STREQ(ImageFileKindText(ImageFileKind::kEmpty), "an empty file");
  for (int k = 0; k <= static_cast<int>(ImageFileKind::kOther); ++k) {
    auto kind = static_cast<ImageFileKind>(k);
    EXPECT_GT(std::string(ImageFileKindText(kind)).size(), 3u) << k;
    EXPECT_EQ(IsPageImageKind(kind),
              kind == ImageFileKind::kTiff || kind == ImageFileKind::kPng || kind == ImageFileKind::kJpeg)
        << k;
  }
}

// Files: the name never counts; a pipe is not opened (the call returns at
// once, though no writer comes), a folder is no file, a missing file fails.
TEST(ImageSniffTest, Files) {
  TempFolder dir;
  dir.Write("page.png", std::string("MM\0*\0\0\0\x08", 8));
  dir.Write("scan.tif", std::string("\x89PNG\r\n\x1A\n", 8));
  dir.Write("photo.tiff", "\xFF\xD8\xFF\xE0");
  dir.Write("empty.tif", "");
  dir.Write("letter.pdf.tif", "%PDF-1.5\n");
  std::string big(3 * kImageSniffBytes, 'a');
  dir.Write("long.txt", big);
  struct Case {
    const char* name;
    ImageFileKind kind;
  } cases[] = {{"page.png", ImageFileKind::kTiff},  {"scan.tif", ImageFileKind::kPng},
               {"photo.tiff", ImageFileKind::kJpeg}, {"empty.tif", ImageFileKind::kEmpty},
               {"letter.pdf.tif", ImageFileKind::kPdf}, {"long.txt", ImageFileKind::kText}};
  for (const Case& c : cases) {
    ImageFileKind kind = ImageFileKind::kOther;
    ASSERT_TRUE(SniffImageFile(dir.At(c.name).c_str(), &kind)) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  ASSERT_EQ(mkfifo(dir.At("pipe.tif").c_str(), 0600), 0);
  dir.MakeFolder("folder.tif");
  for (const char* name : {"pipe.tif", "folder.tif"}) {
    ImageFileKind kind = ImageFileKind::kOther;
    ASSERT_TRUE(SniffImageFile(dir.At(name).c_str(), &kind)) << name;
    EXPECT_EQ(kind, ImageFileKind::kNotAFile) << name;
  }
  ImageFileKind kind = ImageFileKind::kTiff;
  EXPECT_FALSE(SniffImageFile(dir.At("missing.tif").c_str(), &kind));
  EXPECT_EQ(kind, ImageFileKind::kOther);
}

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
