// Date pictures, the two clocks, the [intl] settings and the injected clock.
#include "jobshell/datetext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "jobshell/testclock.h"
#include "tests/tempdir.h"

namespace {

// Compares date texts with exact strings, using fixed times instead of the real clock. The first
// tests fill IntlSettings by hand and call FormatDateTimeAt; the fixture tests go through a
// settings file and an injected clock to FormatDateTime. That clock is shared by the whole
// process, so the fixture puts the real one back after each test.
struct DateCase {
  const char* picture;
  int tlZero;
  int time24;
  std::tm when;
  const char* expected;
};

TEST(DateText, PicturesAndClocks) {
  // The arguments are the full year, the month from 1, the day, the weekday with Sunday as 0, the
  // hour and the minute.
  const std::tm monday = ClockAt(1996, 12, 2, 1, 9, 5);
  const DateCase cases[] = {
      {"dddd, dd MMMM, yyyy", 0, 0, monday, "Monday, 02 December, 1996 at 9:05am"},
      {"dddd, dd MMMM, yyyy", 1, 0, monday, "Monday, 02 December, 1996 at 09:05am"},
      {"yy/MM/dd", 1, 0, ClockAt(2005, 1, 5, 3, 14, 0), "5/01/05 at 02:00pm"},
      {"d/M/y", 0, 0, ClockAt(2005, 1, 5, 3, 12, 30), "5/1/2005 at 12:30pm"},
      {"d/M/y", 0, 0, ClockAt(2005, 1, 5, 3, 0, 10), "5/1/2005 at 12:10am"},
      {"d/M/y", 0, 0, ClockAt(2005, 1, 5, 3, 11, 59), "5/1/2005 at 11:59am"},
      {"ddd d MMM yyyyy", 1, 1, ClockAt(2000, 2, 29, 2, 0, 7), "Tue 29 Feb 2000 at 00:07"},
      {"d/M/y", 0, 1, ClockAt(2005, 1, 5, 3, 23, 59), "5/1/2005 at 23:59"},
      // Quotes are dropped; a fifth field and what follows it are not written.
      {"'on' d.M.yy d M tail", 0, 0, ClockAt(2009, 7, 4, 6, 13, 1), "on 4.7.9 4 at 1:01pm"},
      {"yyy MMMMM dddddd", 0, 0, ClockAt(1999, 3, 7, 0, 8, 0), "1999 March Sunday at 8:00am"},
  };
  for (const DateCase& c : cases) {
    IntlSettings intl;
    intl.sLongDate = c.picture;
    intl.iTLZero = c.tlZero;
    intl.iTime = c.time24;
    // The struct's default "pm" would otherwise follow 24-hour times, giving "00:07pm".
    // ReadIntlSettings makes this choice itself.
    if (c.time24) intl.s2359 = "";
    EXPECT_EQ(FormatDateTimeAt(c.when, intl), c.expected) << c.picture;
  }
}

TEST(DateText, SeparatorAndSuffixesAndLength) {
  IntlSettings intl;
  intl.sLongDate = "d";
  intl.sTime = "-123456789";  // only 8 characters separate
  intl.s1159 = " vorm";
  // Made of "10", the first eight separator characters "-1234567", the minutes "00" and the
  // morning suffix.
  EXPECT_EQ(FormatDateTimeAt(ClockAt(2001, 1, 1, 1, 10, 0), intl), "1 at 10-123456700 vorm");

  intl.sLongDate = std::string(400, 'x');
  EXPECT_EQ(FormatDateTimeAt(ClockAt(2001, 1, 1, 1, 10, 0), intl).size(), 259u);

  // Fields outside their ranges never read past the name tables.
  std::tm odd = ClockAt(2001, 1, 1, 1, 10, 0);
  odd.tm_wday = 9;
  odd.tm_mon = -3;
  intl.sLongDate = "dddd MMMM";
  // Both bad fields fall back to index 0, and the 14 characters compared leave the time out.
  EXPECT_EQ(FormatDateTimeAt(odd, intl).substr(0, 14), "Sunday January");
}

// The folder is declared before the settings because their path is taken from it.
struct IntlFixture : ::testing::Test {
  TempFolder t;
  SettingsFile settings{t.At("quorvapr.conf")};
  void TearDown() override { SetLocalClock(nullptr); }
};

TEST_F(IntlFixture, DefaultsWithoutTheGroup) {
  SetLocalClock([] { return ClockAt(1996, 12, 2, 1, 9, 5); });
  EXPECT_EQ(FormatDateTime(settings), "Monday, 02 December, 1996 at 09:05am");
}

TEST_F(IntlFixture, KeysComeFromTheSettingsFileAndTheLocaleIsNotRead) {
  t.Write("quorvapr.conf",
          "[intl]\nsLongDate=yyyy-MM-dd\niTLZero=0\nsTime=.\niTime=1\n");
  SetLocalClock([] { return ClockAt(2005, 1, 5, 3, 7, 30); });
  EXPECT_EQ(FormatDateTime(settings), "2005-01-05 at 7.30");

  // The same settings object has to see the rewritten file. Keys that are gone return to their
  // defaults, so the separator is ":" and the hour is padded again.
  t.Write("quorvapr.conf", "[intl]\nsLongDate=d MMM\ns1159=AM\ns2359=PM\n");
  SetLocalClock([] { return ClockAt(2005, 1, 5, 3, 19, 30); });
  const char* before = std::setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the string the pointer refers to.
  std::string saved = before ? before : "C";
  // Another locale in the process changes nothing.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    EXPECT_EQ(FormatDateTime(settings), "5 Jan at 07:30PM");
  }
  std::setlocale(LC_ALL, saved.c_str());
  // Also covers machines with neither locale installed, where the check above is skipped.
  EXPECT_EQ(FormatDateTime(settings), "5 Jan at 07:30PM");
}

}  // namespace
