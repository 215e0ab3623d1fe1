// Tests: local times for the injectable clock.
#pragma once
#include <ctime>

// A local time; weekday 0 is Sunday.
inline std::tm ClockAt(int year, int month, int day, int weekday, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// The time the golden settings summary was written at: Monday 2 December 1996, 09:05.
inline std::tm GoldenSummaryTime() { return ClockAt(1996, 12, 2, 1, 9, 5); }
