// Tests of the system name table.
#include "interp/sysnames.h"

#include <gtest/gtest.h>

#include "tests/corecontext.h"

namespace {

using SystemNamesTest = CoreTest;

TEST_F(SystemNamesTest, TheBootstrapTableHoldsThePublishedNames) {
  struct Case {
    uint32_t index;
    const char* name;
  };
  // The cases sit at the edges of both ranges, 0 and 227, 256 and 426, with a few between them, so
  // a shifted name shows up.
  const Case cases[] = {{0, "abs"},        {1, "add"},   {53, "def"},       {115, "null"},
                        {173, "token"},    {199, "FontDirectory"},          {213, "Times-Roman"},
                        {227, "setpattern"}, {256, "="}, {260, "["},        {266, "closefile"},
                        {359, "true"},     {374, "cleardictstack"},         {426, "z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSObject n;
    ASSERT_TRUE(SystemNameAt(c.index, &n));
    EXPECT_EQ(NameText(n), c.name);
    EXPECT_FALSE(IsExecutable(n));
  }
  PSObject n;
  // 228 is the first index of the hole and 427 is one past the end, so the two calls fail for
  // different reasons.
  EXPECT_FALSE(SystemNameAt(228, &n));
  EXPECT_FALSE(SystemNameAt(kSystemNameCount, &n));
}

}  // namespace
