// The weight-vector operator over the real Type 1 engine: outlines drawn after a new weight vector are the blend of the masters with the new weights.
#include "interp/fonts/type1desc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/fontinstances.h"
#include "tests/hostinterp.h"

namespace {

// Two masters of one glyph: a box from (x, 0) to (x + width, height).
struct Master {
  int32_t x, width;
};
constexpr Master kMasters[2] = {{100, 200}, {300, 400}};
constexpr int32_t kHeight = 300;

// A charstring number.
std::string Num(int32_t v) {
  std::string b;
  if (v >= -107 && v <= 107) {
    b += char(v + 139);
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    b += char(247 + v / 256);
    b += char(v % 256);
  } else if (v <= -108 && v >= -1131) {
    v = -v - 108;
    b += char(251 + v / 256);
    b += char(v % 256);
  }
  return b;
}

// The first master's value and the second's difference, blended by othersubr 14.
std::string Blend(int32_t first, int32_t second) {
  return Num(first) + Num(second - first) + Num(2) + Num(14) + "\x0c\x10" + "\x0c\x11";
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// The box glyph: hsbw, rmoveto to the blended x, rlineto round the box, closepath, endchar.
std::string BoxCharstring() {
  const std::string hsbw = Num(0) + Num(800) + "\x0d";
  const std::string move = Blend(kMasters[0].x, kMasters[1].x) + Num(0) + "\x15";
  const std::string right = Blend(kMasters[0].width, kMasters[1].width) + Num(0) + "\x05";
  const std::string up = Num(0) + Num(kHeight) + "\x05";
  const std::string left = Blend(-kMasters[0].width, -kMasters[1].width) + Num(0) + "\x05";
  return Hex(hsbw + move + right + up + left + "\x09\x0e");
}

// A two-master font named name, with a UniqueID when unique is non-zero.
std::string MMFont(const std::string& name, int32_t unique) {
  std::string id = unique ? " /UniqueID " + std::to_string(unique) : "";
  return "/" + name + " << /FontType 1 /FontName /" + name + id +
         " /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding /PaintType 0 "
         "/WeightVector [0.5 0.5] /Private << /lenIV -1 /BlueValues [] >> /CharStrings << /.notdef <0e> /a " +
         BoxCharstring() + " >> >> definefont pop ";
}

// The corners the blend of the masters gives at a size, in the order drawn,
// and the advance where charpath leaves the current point.
std::vector<double> ExpectedCorners(const double weights[2], double size) {
  double x = 0, width = 0;
  for (int m = 0; m < 2; ++m) {
    x += weights[m] * kMasters[m].x;
    width += weights[m] * kMasters[m].width;
  }
  const double s = size / 1000, h = kHeight;
  return {x * s, 0, (x + width) * s, 0, (x + width) * s, h * s, x * s, h * s, 800 * s, 0};
}

class Type1DescTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override {
    PurgeFontDescriptors();
    ForgetHostInterpreter();
  }
};

// After a new weight vector the glyph's outline is the new blend at every
// size: sizes shown before the change, the current one and one made after it,
// whether the vector went to the current font or to the font findfont gives,
// with or without a UniqueID, and when the font descriptors were made again.
TEST_F(Type1DescTest, ANewWeightVectorReachesEverySizeOfTheFont) {
  struct Row {
    const char* target;  // what .weightvector is applied to
    bool unique;  // a UniqueID of its own (fonts of one UniqueID share their identity)
    bool purgeDescriptors;
  } rows[] = {
      {"currentfont", false, false},  {"currentfont", false, true},  {"/F@ findfont", false, false},
      {"/F@ findfont", false, true},  {"currentfont", true, false},   {"currentfont", true, true},
      {"/F@ findfont", true, false},  {"/F@ findfont", true, true},
  };
  const double oldWeights[2] = {0.5, 0.5}, newWeights[2] = {0.25, 0.75};
  const double sizes[] = {1000, 500, 250};
  int32_t n = 0;
  for (const Row& r : rows) {
    const std::string name = "F" + std::to_string(++n);
    std::string target = r.target;
    if (size_t at = target.find('@'); at != std::string::npos) target.replace(at, 1, std::to_string(n));
    SCOPED_TRACE(std::string(r.target) + (r.unique ? " with a UniqueID" : "") +
                 (r.purgeDescriptors ? ", descriptors made again" : ""));
    const std::string font = "/" + name + " findfont ";
    const std::string outline =
        "newpath 0 0 moveto (a) true charpath { exch 20 string cvs print ( ) print = } dup {} {} pathforall (.) = ";
    // Sizes 1000 and 500 drawn and cached with the first weights; 500 is current.
    HostJob set = RunHostJob(&host,
                             MMFont(name, r.unique ? 4000000 + n : 0) + "[1 0 0 1 0 0] setmatrix " + font +
                                 "1000 scalefont setfont 0 0 moveto (a) show " + outline + font +
                                 "500 scalefont setfont 0 0 moveto (a) show " + outline + target +
                                 " [0.25 0.75] .weightvector ",
                             1);
    ASSERT_EQ(set.result, 1) << set.output;
    if (r.purgeDescriptors) PurgeFontDescriptors();
    std::string job = "[1 0 0 1 0 0] setmatrix 0 0 moveto (a) show " + outline;
    for (double size : sizes) job += font + std::to_string(int(size)) + " scalefont setfont 0 0 moveto (a) show " + outline;
    HostJob after = RunHostJob(&host, job);
    ASSERT_EQ(after.result, 1) << after.output;
    // The outlines of the first job, then of the current font and the three sizes.
    std::istringstream lines(set.output + after.output);
    std::vector<std::vector<double>> outlines(1);
    std::string line;
    while (std::getline(lines, line)) {
      if (line == ".") {
        outlines.emplace_back();
        continue;
      }
      std::istringstream s(line);
      double x = 0, y = 0;
      ASSERT_TRUE(s >> x >> y) << line;
      outlines.back().push_back(x);
      outlines.back().push_back(y);
    }
    outlines.pop_back();
    ASSERT_EQ(outlines.size(), 6u) << set.output << after.output;
    const std::vector<std::vector<double>> expected = {
        ExpectedCorners(oldWeights, 1000), ExpectedCorners(oldWeights, 500), ExpectedCorners(newWeights, 500),
        ExpectedCorners(newWeights, 1000), ExpectedCorners(newWeights, 500), ExpectedCorners(newWeights, 250)};
    const char* labels[] = {"1000 before", "500 before", "the current font after", "1000 after", "500 after",
                            "250, made after"};
    for (size_t k = 0; k < outlines.size(); ++k) {
      ASSERT_EQ(outlines[k].size(), expected[k].size()) << labels[k] << "\n" << set.output << after.output;
      std::string got, want;
      double worst = 0;
      for (size_t i = 0; i < expected[k].size(); ++i) {
        worst = std::max(worst, std::fabs(outlines[k][i] - expected[k][i]));
        got += " " + std::to_string(outlines[k][i]);
        want += " " + std::to_string(expected[k][i]);
      }
      EXPECT_LT(worst, 0.02) << labels[k] << "\n got" << got << "\nwant" << want;
    }
  }
}

}  // namespace
