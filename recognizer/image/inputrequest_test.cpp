// The input-image request record: every field back to its default by one
// reset, and a path of the longest length the host allows.
#include "recognizer/image/inputrequest.h"

#include <cstring>
#include <string>

#include "recognizer/testks/recenv.h"

namespace {

// Fills a request with junk to see Reset put back the defaults, then fills its path to the last
// byte to see that the longest path and its terminator fit.
class InputRequestTest : public RecTest {};

TEST_F(InputRequestTest, ResetGivesEveryDefault) {
  kwInputImageRequest r;
  // 0x5A in each byte matches no default, so a listed field that Reset skipped shows:
  // minResolution would read 23130 instead of 200.
  std::memset(&r, 0x5A, sizeof r);
  kwInputImageRequest& same = r.Reset();
  EXPECT_EQ(&same, &r);
  for (size_t i = 0; i < sizeof r.path; ++i) ASSERT_EQ(r.path[i], 0) << i;
  struct Row {
    const char* field;
    int32_t value, want;
  } rows[] = {
      {"format", r.formatNumber, -1},     {"page", r.page, 0},
      {"bitmap", r.bitmap, -1},           {"option 1", r.reserved[0], 0},
      {"option 2", r.reserved[1], 0},     {"append", r.appendPage, 0},
      {"progress", r.showProgress, 1},    {"stop", r.allowStop, 1},
      {"lowest dpi", r.minResolution, 200}, {"highest 1-bit dpi", r.maxResolution1Bit, 810},
      {"highest deep dpi", r.maxResolutionDeep, 410}, {"colour", r.acceptColor, 1},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, row.want) << row.field;
}

TEST_F(InputRequestTest, HoldsPathsOfTheHostsLength) {
  kwInputImageRequest r;
  EXPECT_EQ(sizeof r.path, kHostPathChars);
  // One less than the array, so the size() + 1 bytes copied next, terminator included, fill path
  // exactly.
  const std::string longest(kHostPathChars - 1, 'p');
  std::memcpy(r.path, longest.c_str(), longest.size() + 1);
  EXPECT_EQ(std::string(r.path), longest);
}

}  // namespace
