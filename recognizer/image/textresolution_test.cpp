#include "recognizer/image/textresolution.h"

#include <algorithm>
#include <string>
#include <vector>

#include "recognizer/image/imagetests.h"

namespace {

class TextResolutionTest : public PageImageTest {
 protected:
  // The words of a command line.
  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0, end; at < line.size(); at = end + 1) {
      end = std::min(line.find(' ', at), line.size());
      if (end > at) words.push_back(line.substr(at, end - at));
    }
    return words;
  }
  // A page of mkpages.py with the options (Gettysburg address, unless empty).
  std::string Page(const std::string& name, const std::string& options, bool text = true) {
    const std::string out = At(name + ".tif");
    std::vector<std::string> command = {"mkpages"};
    if (text) command.insert(command.end(), {"--seed", "7"});
    for (std::string& w : Words(options)) command.push_back(w);
    if (text) command.insert(command.end(), {"--text", "tests/pages/text/gettysburg.txt"});
    command.push_back(out);
    EXPECT_EQ(PictureScript::Run(command), "");
    return out;
  }
  // The file again as a telephone writes it: 72 dpi in the file.
  std::string AsPhoto(const std::string& path, const std::string& name) {
    const std::string out = At(name + ".tif");
    EXPECT_EQ(PictureScript::Run({"dpi", path, out, "72"}), "");
    return out;
  }
  // A grey page of paper alone, w x h, at 72 dpi (0: no resolution in the file).
  std::string Blank(int w, int h, const std::string& name, int dpi = 72) {
    const std::string out = At(name + ".tif");
    std::vector<std::string> command = {"paper", std::to_string(w), std::to_string(h), "235", out};
    if (dpi) command.push_back(std::to_string(dpi));
    EXPECT_EQ(PictureScript::Run(command), "");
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
    const std::string path = Page(c.name, c.options, c.dpi != 0);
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
  const std::string none = Blank(2400, 3000, "none", 0);
  kwInputImageRequest r = Request(none);
  SetJobResolutionRange(r);
  EXPECT_EQ(OpenInputImage(r), kStatusBadResolution);
  EXPECT_TRUE(ImageInputGlobals().pageWithoutResolution);
  EXPECT_EQ(ImageInputGlobals().placeholderResolution, 0);
}

}  // namespace
