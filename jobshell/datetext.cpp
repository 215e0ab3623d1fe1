// Date pictures, the 12- and 24-hour clock and the injectable clock.
#include "jobshell/datetext.h"

#include <charconv>
#include <cstdint>

namespace {

// Builds texts such as "Monday, 02 December, 1996 at 09:05am". The [intl] settings are read over
// the defaults, the date picture is expanded field by field, and the time with its suffix is added
// after " at ". The current time comes from one process-wide clock that a caller can replace.
constexpr size_t kDateTextLimit = 259;
constexpr size_t kTimeSeparatorLimit = 8;

const char* const kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The static starts as an empty function, which LocalNow takes to mean the real clock.
LocalClock& Clock() {
  static LocalClock clock;
  return clock;
}

// Only 0 to 9 get a zero: 7 gives "07", while 12 and -3 stay as they are.
std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  return value >= 0 && value < 10 ? "0" + s : s;
}

// Out-of-range fields of a broken-down time stay inside the name tables.
int InRange(int value, int count) { return value >= 0 && value < count ? value : 0; }

// The run length picks the form: for d and M, 1 is the plain number, 2 the padded one, 3 the short
// name and 4 or more the full name. The default branch is the year, since FormatDate passes only
// d, M and y.
std::string DateField(char letter, size_t run, const std::tm& t) {
  switch (letter) {
    case 'd':
      if (run == 1) return std::to_string(t.tm_mday);
      if (run == 2) return TwoDigits(t.tm_mday);
      if (run == 3) return kShortWeekdays[InRange(t.tm_wday, 7)];
      return kWeekdays[InRange(t.tm_wday, 7)];
    case 'M':
      if (run == 1) return std::to_string(t.tm_mon + 1);
      if (run == 2) return TwoDigits(t.tm_mon + 1);
      if (run == 3) return kShortMonths[InRange(t.tm_mon, 12)];
      return kMonths[InRange(t.tm_mon, 12)];
    default: {
      int64_t year = static_cast<int64_t>(t.tm_year) + 1900;
      // The second modulo keeps the result between 0 and 99 for negative years too. It is not
      // padded: 2005 gives "5".
      if (run == 2) return std::to_string(((year % 100) + 100) % 100);
      return std::to_string(year);
    }
  }
}

std::string FormatDate(const std::string& picture, const std::tm& t) {
  std::string out;
  int fields = 0;
  for (size_t i = 0; i < picture.size() && fields < 4;) {
    char c = picture[i];
    if (c == 'd' || c == 'M' || c == 'y') {
      size_t run = 1;
      while (i + run < picture.size() && picture[i + run] == c) ++run;
      out += DateField(c, run, t);
      ++fields;
      i += run;
      continue;
    }
    // A quote is dropped and has no other effect, so a d, M or y between quotes still counts as a
    // field.
    if (c != '\'') out += c;
    ++i;
  }
  return out;
}

std::string FormatTime(const std::tm& t, const IntlSettings& intl) {
  int hour = t.tm_hour;
  std::string suffix;
  if (intl.iTime != 0) {
    // With the 24-hour clock this suffix follows every hour, mornings included.
    suffix = intl.s2359;
  } else {
    // Decided before the hour is changed: 0 becomes 12 with the morning suffix, 12 stays 12 and 13
    // becomes 1 with the other one.
    bool morning = hour < 12;
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
    suffix = morning ? intl.s1159 : intl.s2359;
  }
  std::string separator = intl.sTime.substr(0, kTimeSeparatorLimit);
  std::string hours = intl.iTLZero ? TwoDigits(hour) : std::to_string(hour);
  return hours + separator + TwoDigits(t.tm_min) + suffix;
}

constexpr const char* kIntlGroup = "intl";

// A decimal value after optional blanks; an absent or unreadable one leaves *value.
void ReadInt(SettingsFile& settings, const char* key, int* value) {
  std::string text;
  if (!settings.Get(kIntlGroup, key, &text)) return;
  const char* b = text.c_str();
  while (*b == ' ') ++b;
  int32_t v = 0;
  auto r = std::from_chars(b, text.c_str() + text.size(), v);
  // Text after the digits is ignored, so "1x" gives 1. A number too large for int32_t is an error
  // and keeps the old value.
  if (r.ec == std::errc()) *value = v;
}

void ReadText(SettingsFile& settings, const char* key, const std::string& fallback, std::string* value) {
  if (!settings.Get(kIntlGroup, key, value)) *value = fallback;
}

}  // namespace

IntlSettings ReadIntlSettings(SettingsFile& settings) {
  IntlSettings intl;
  ReadText(settings, "sLongDate", intl.sLongDate, &intl.sLongDate);
  ReadInt(settings, "iTLZero", &intl.iTLZero);
  ReadText(settings, "sTime", intl.sTime, &intl.sTime);
  ReadInt(settings, "iTime", &intl.iTime);
  ReadText(settings, "s1159", intl.s1159, &intl.s1159);
  // Needs iTime to be read already, because the fallback depends on it: no suffix with the 24-hour
  // clock, "pm" otherwise.
  ReadText(settings, "s2359", intl.iTime != 0 ? "" : "pm", &intl.s2359);
  return intl;
}

std::string FormatDateTimeAt(const std::tm& local, const IntlSettings& intl) {
  std::string text = FormatDate(intl.sLongDate, local) + " at " + FormatTime(local, intl);
  if (text.size() > kDateTextLimit) text.resize(kDateTextLimit);
  return text;
}

void SetLocalClock(LocalClock clock) { Clock() = std::move(clock); }

std::tm LocalNow() {
  if (Clock()) return Clock()();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::string FormatDateTime(SettingsFile& settings) { return FormatDateTimeAt(LocalNow(), ReadIntlSettings(settings)); }
