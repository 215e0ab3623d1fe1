#include "recognizer/image/textresolution.h"

#include <cstdlib>
#include <string>

#include "recognizer/image/imagetests.h"

namespace {

class TextResolutionTest : public PageImageTest {
 protected:
  // A page of mkpages.py: the Gettysburg address at the size and resolution.
  std::string Page(const std::string& name, const std::string& options) {
    const std::string out = At(name + ".tif");
    const std::string command = std::string(kTestPython) + " tools/mkpages.py --seed 7 " + options +
                                " --text tests/pages/text/gettysburg.txt " + Quote(out);
    EXPECT_TRUE(Sh(command)) << command;
    return out;
  }
  // The file again as a telephone writes it: 72 dpi in the file.
  std::string AsPhoto(const std::string& path, const std::string& name) {
    const std::string out = At(name + ".tif");
    const std::string command = std::string(kTestPython) + " -c 'import sys; from PIL import Image; " +
                                "Image.open(sys.argv[1]).save(sys.argv[2], dpi=(72, 72))' " + Quote(path) + " " +
                                Quote(out);
    EXPECT_TRUE(Sh(command)) << command;
    return out;
  }
  // A grey page of paper alone, w x h, at 72 dpi.
  std::string Blank(int w, int h, const std::string& name) {
    const std::string out = At(name + ".tif");
    const std::string command = std::string(kTestPython) + " -c 'import sys; from PIL import Image; " +
                                "Image.new(\"L\", (" + std::to_string(w) + ", " + std::to_string(h) +
                                "), 235).save(sys.argv[1], dpi=(72, 72))' " + Quote(out);
    EXPECT_TRUE(Sh(command)) << command;
    return out;
  }
};

// The letters of body text tell the page's resolution within a fifth, in
// black and white, grey and colour, upright or turned a quarter; a page
// without letters tells none.
TEST_F(TextResolutionTest, LettersTellTheResolution) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Case {
    const char* name;
    const char* options;
    int dpi;  // 0: nothing to measure
  } cases[] = {
      {"bw200", "--dpi 200 --size 10 --depth 1", 200},
      {"grey300turned", "--dpi 300 --size 11 --depth 8 --turn 90", 300},
      {"colour400", "--dpi 400 --size 12 --depth 24 --paper f4f1ea --noise 6", 400},
      {"small150", "--dpi 150 --size 9 --depth 8", 150},
      {"blank", "--dpi 300 --depth 8 --empty white", 0},
  };
  for (const Case& c : cases) {
    std::string options = c.options;
    std::string path;
    if (c.dpi == 0) {
      path = At(std::string(c.name) + ".tif");
      ASSERT_TRUE(Sh(std::string(kTestPython) + " tools/mkpages.py " + options + " " + Quote(path))) << c.name;
    } else {
      path = Page(c.name, options);
    }
    kwInputImageRequest r = Request(path);
    SetJobResolutionRange(r);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << c.name;
    int32_t dpi = -1;
    ASSERT_EQ(MeasureTextResolution(r.bitmap, &dpi), kStatusOk) << c.name;
    if (c.dpi == 0) {
      EXPECT_EQ(dpi, 0) << c.name;
    } else {
      EXPECT_GE(dpi, c.dpi * 4 / 5) << c.name;
      EXPECT_LE(dpi, c.dpi * 6 / 5) << c.name;
    }
    BFree(r.bitmap);
  }
}

// A file with a camera's 72 dpi is read at the resolution its letters
// measure, and says so; one without letters at the provisional resolution
// (the one given for pages without one, else 300), or the coarsest at which
// it is no larger than 15 inches. A file without any resolution still needs one given.
TEST_F(TextResolutionTest, PlaceholderPagesTakeTheirMeasuredResolution) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  const std::string photo = AsPhoto(Page("page400", "--dpi 400 --size 11 --depth 24 --paper f6f4ef"), "photo");
  struct Case {
    std::string path;
    int16_t given;
    int low, high;
    bool measured;
  } cases[] = {
      {photo, 0, 320, 480, true},
      {photo, 200, 320, 480, true},
      {Blank(2400, 3000, "blank"), 0, 300, 300, false},
      {Blank(2400, 3000, "blank-given"), 200, 200, 200, false},
      {Blank(2400, 5101, "blank-tall"), 0, 319, 319, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetGivenResolution(c.given);
    kwInputImageRequest r = Request(c.path);
    SetJobResolutionRange(r);
    ASSERT_EQ(OpenInputImage(r), kStatusOk);
    const int x = BGetXRes(r.bitmap), y = BGetYRes(r.bitmap);
    EXPECT_EQ(x, y);
    EXPECT_GE(x, c.low);
    EXPECT_LE(x, c.high);
    EXPECT_EQ(ImageInputGlobals().placeholderResolution, x);
    EXPECT_EQ(ImageInputGlobals().resolutionMeasured, c.measured);
    BFree(r.bitmap);
    BFreeAll(0);
  }
  // No resolution at all is no placeholder: it needs --dpi.
  SetGivenResolution(0);
  const std::string none = At("none.tif");
  ASSERT_TRUE(Sh(std::string(kTestPython) + " -c 'import sys; from PIL import Image; " +
                 "Image.new(\"L\", (2400, 3000), 235).save(sys.argv[1])' " + Quote(none)));
  kwInputImageRequest r = Request(none);
  SetJobResolutionRange(r);
  EXPECT_EQ(OpenInputImage(r), kStatusBadResolution);
  EXPECT_TRUE(ImageInputGlobals().pageWithoutResolution);
  EXPECT_EQ(ImageInputGlobals().placeholderResolution, 0);
}

}  // namespace
