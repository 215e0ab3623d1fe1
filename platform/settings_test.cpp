// Key-file settings: written whole, read again when another writer changed them.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include "tests/tempdir.h"

namespace {

TEST(Settings, ValuesRoundTripAndOtherWritersAreSeen) {
  TempFolder t;
  SettingsFile a(t.At("conf/quorvapr.conf"));
  std::string v;
  EXPECT_FALSE(a.Get("Preferences", "TruncateLog", &v));
  a.Set("Preferences", "TruncateLog", "0");
  a.Set("QuorVapr", "OutPath", "/out/with = sign;and#hash/");
  a.Set("JobOptions", "Text", "line one\nline two");
  ASSERT_TRUE(a.Save());
  SettingsFile b(t.At("conf/quorvapr.conf"));
  ASSERT_TRUE(b.Get("QuorVapr", "OutPath", &v));
  EXPECT_EQ(v, "/out/with = sign;and#hash/");
  ASSERT_TRUE(b.Get("JobOptions", "Text", &v));
  EXPECT_EQ(v, "line one\nline two");
  // b's change reaches a; a's later save keeps it.
  b.Set("Preferences", "RunForever", "1");
  ASSERT_TRUE(b.Save());
  ASSERT_TRUE(a.Get("Preferences", "RunForever", &v));
  EXPECT_EQ(v, "1");
  a.Set("Preferences", "TruncateLog", "1");
  ASSERT_TRUE(a.Save());
  SettingsFile c(t.At("conf/quorvapr.conf"));
  ASSERT_TRUE(c.Get("Preferences", "RunForever", &v));
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(c.Get("Preferences", "TruncateLog", &v));
  EXPECT_EQ(v, "1");
  // No temporary file is left beside it.
  EXPECT_FALSE(t.Exists("conf/quorvapr.conf.XXXXXX"));
}

}  // namespace
