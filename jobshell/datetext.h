// The date and time text of the logs and the settings summary, formatted
// after the [intl] group of the settings; the process locale is never read.
#pragma once
#include <ctime>
#include <functional>
#include <string>

#include "platform/settings.h"

struct IntlSettings {
  std::string sLongDate = "dddd, dd MMMM, yyyy";
  int iTLZero = 1;  // leading zero on hours below 10
  std::string sTime = ":";
  int iTime = 0;  // non-zero: 24-hour clock
  std::string s1159 = "am";
  std::string s2359 = "pm";  // empty by default with the 24-hour clock
};

// The [intl] group of a settings file over the defaults.
IntlSettings ReadIntlSettings(SettingsFile& settings);

// The text for a local time; at most 259 bytes.
std::string FormatDateTimeAt(const std::tm& local, const IntlSettings& intl);

// The local-time clock; tests replace it. An empty function restores the real clock.
using LocalClock = std::function<std::tm()>;
void SetLocalClock(LocalClock clock);
std::tm LocalNow();

// The current local date and time as text, after the settings' [intl] group.
std::string FormatDateTime(SettingsFile& settings);
