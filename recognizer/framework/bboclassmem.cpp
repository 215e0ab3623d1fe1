/*
 * Finds the memory record of a class of blackboard objects by its class id, and makes it on first
 * request. A record's counters name the base record's counters as second parents, so class figures
 * also reach the overall report. Table and records stay for the whole process.
 */
#include "recognizer/framework/bboclassmem.h"

#include <cstdlib>

#include "recognizer/framework/recstate.h"

namespace {

constexpr int32_t kClassSlots = 16;
struct ClassMemTable {
  int32_t ids[kClassSlots] = {};
  kwBBOClassMemStats* records[kClassSlots] = {};
  int32_t count = 0;
};
ClassMemTable& Table() {
  static ClassMemTable table;
  return table;
}

// Clears the figures but keeps the records in place, so references handed out earlier remain
// valid.
void ResetClassMemStats() {
  ClassMemTable& t = Table();
  for (int32_t i = 0; i < t.count; ++i) t.records[i]->Reset();
}

}  // namespace

kwBBOClassMemStats::kwBBOClassMemStats(const char* sectionName) : section(sectionName) {
  Reset();
  kwBBOMemStats& base = BBOGlobals().memory;
  total.SetSecondParent(&base.total);
  components.SetSecondParent(&base.components);
  ksTables.SetSecondParent(&base.ksTables);
  ksEntries.SetSecondParent(&base.ksEntries);
}

void kwBBOClassMemStats::PrintOn(std::ostream& out) const {
  DumpStatsTitle(out, section);
  kwBBOMemStats::PrintOn(out);
}

kwStatCounter* MakeSectionCounter(kwBBOClassMemStats& section) {
  kwStatCounter* c = ::new (std::malloc(sizeof(kwStatCounter))) kwStatCounter();
  c->SetParent(&section.total);
  return c;
}

kwBBOClassMemStats& BBOClassMemStats(int32_t classId, const char* sectionName) {
  // The static initializer registers the reset once, on the first call, however many classes ask
  // later.
  static bool registered = (RegisterStateReset(ResetClassMemStats), true);
  (void)registered;
  ClassMemTable& t = Table();
  for (int32_t i = 0; i < t.count; ++i)
    if (t.ids[i] == classId) return *t.records[i];
  // Process-wide records that outlive every pool: they live outside them.
  kwBBOClassMemStats* r = ::new (std::malloc(sizeof(kwBBOClassMemStats))) kwBBOClassMemStats(sectionName);
  if (t.count < kClassSlots) {
    t.ids[t.count] = classId;
    t.records[t.count++] = r;
  }
  return *r;
}
