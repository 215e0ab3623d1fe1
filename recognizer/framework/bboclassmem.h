// The memory record of a class of blackboard objects: its counters pass
// every addition on to the base record's counter of the same name, so that
// the BBO memory report adds the classes up.
#pragma once
#include <ostream>

#include "recognizer/framework/bbo.h"

struct kwBBOClassMemStats : kwBBOMemStats {
  // Reset, and chained to the base record.
  explicit kwBBOClassMemStats(const char* sectionName);
  // The section title and the four counters.
  void PrintOn(std::ostream& out) const;
  const char* section;
};

// The record of a section, made on first use and kept for the process; reset with the recognizer's state.
kwBBOClassMemStats& BBOClassMemStats(int32_t classId, const char* sectionName);
// A counter of its own for a section's extra figures, passing its sums into
// the section's total; made outside the pools and kept for the process.
kwStatCounter* MakeSectionCounter(kwBBOClassMemStats& section);
