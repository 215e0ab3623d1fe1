// Stage timers and their reports.
#include "recognizer/framework/stagetimers.h"

#include <iomanip>
#include <iterator>
#include <locale>

#include "platform/eventloop.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"

StageTimerState& StageTimerGlobals() {
  static StageTimerState state;
  return state;
}

// Replaces the whole state, so names registered with SetTimerName are lost too; StartStageTimers
// clears the entries but keeps those names.
void ResetStageTimerState() { StageTimerGlobals() = StageTimerState(); }

namespace {

// Keeps the low 32 bits of the tick, so the result can be negative. A difference taken modulo 2^32
// still gives the right span while the span stays under 2^31 milliseconds.
int32_t Now() { return static_cast<int32_t>(static_cast<uint32_t>(EventLoopTick())); }

// Looks the name up by the entry's id, not its position, because the reports reorder the table.
// The text comes from SetTimerName; the name stored in the entry by SwitchStageTimer is not used
// here.
const char* NameOf(const StageTimer& e) {
  const StageTimerState& g = StageTimerGlobals();
  const char* n = e.id >= 0 && e.id < kStageTimers ? g.names[e.id] : nullptr;
  return n ? n : "Unknown";
}

// Sorts the table in place, largest first by the key.
template <class Key>
void SortBy(Key key) {
  // This reorders the shared table itself, so after a report entries[i].id need not equal i. Code
  // that wants a given timer has to search by id.
  StageTimer* e = StageTimerGlobals().entries;
  StableMergeSort(e, kStageTimers, [&](const StageTimer& a, const StageTimer& b) { return key(a) > key(b); });
}

// The stream's format for a report, given back at the end.
struct ReportFormat {
  explicit ReportFormat(std::ostream& o) : out(o), flags(o.flags()), precision(o.precision()), fill(o.fill()) {
    // The classic locale gives a decimal point and no digit grouping whatever locale the stream
    // carries. imbue returns the previous locale, which the destructor puts back.
    saved = o.imbue(std::locale::classic());
    o << std::fixed;
  }
  // The field width needs no restoring, since each formatted output sets it back to zero.
  ~ReportFormat() {
    out.flags(flags);
    out.precision(precision);
    out.fill(fill);
    out.imbue(saved);
  }
  std::ostream& out;
  std::ios::fmtflags flags;
  std::streamsize precision;
  char fill;
  std::locale saved;
};

void MemoryHeader(std::ostream& out) {
  // The underscore fill turns the padding of the headings into a rule: NAME in 20 columns gets 16
  // underscores. The fill must return to blanks because the rows below are padded as well.
  out << std::setfill('_') << std::setw(20) << "NAME" << std::setw(10) << "Mem Size" << std::setw(10) << "Percent"
      << "___(  alloc, dealloc)___"
      << "Ave Size___\n"
      << std::setfill(' ');
}

}  // namespace

const char* StageTimerName(int32_t id) {
  static const char* const kNames[14] = {"KWAPPEND",    "BBFLUSH",    "OUTPUT",     "PDFAPPEND",  "INITBB",
                                         "CREATINGPG",  "OPENINGIMG", "CLOSINGIMG", "Misc System", "Extra 1",
                                         "Extra 2",     "Extra 3",    "Extra 4",    "Extra 5"};
  // Id 64 is the first name and 72 is index 8, "Misc System". The reports see these names once a
  // caller passes them to SetTimerName.
  return id >= 64 && id < kStageTimers ? kNames[id - 64] : nullptr;
}

// Puts the entries back in id order with zero sums, empties the stack and sets timer 72 running as
// its first run.
void StartStageTimers() {
  StageTimerState& g = StageTimerGlobals();
  g.depth = 0;
  g.stopTime = 0;
  for (int32_t i = 0; i < kStageTimers; ++i) {
    g.entries[i] = StageTimer();
    g.entries[i].id = i;
  }
  g.startTime = Now();
  // Must come before the switch: with an old id still here, the switch would add the current tick
  // to an entry that has just been zeroed.
  g.running = -1;
  SwitchStageTimer(kTimerMisc, nullptr, true);
}

// Starting a timer subtracts the tick from its time and stopping adds the tick. A timer started at
// 1200 holds -1200 and, stopped at 1250, holds 50. A running entry's time is therefore not a
// duration, which is why the reports stop the timers first.
int32_t SwitchStageTimer(int32_t id, const char* name, bool countFlag) {
  StageTimerState& g = StageTimerGlobals();
  int32_t now = Now();
  if (id == 0) id = kTimerMisc;
  // A rejected id returns before the running timer is touched, so that timer goes on.
  if (id < 0 || id > kTimerStop) return now;
  // The entry of the running timer's id: the table may have been sorted.
  auto entryOf = [&](int32_t want) -> StageTimer* {
    for (StageTimer& e : g.entries)
      if (e.id == want) return &e;
    return nullptr;
  };
  if (g.running >= 0) {
    if (StageTimer* e = entryOf(g.running)) e->time = static_cast<int32_t>(static_cast<uint32_t>(e->time) + static_cast<uint32_t>(now));
  }
  if (id == kTimerStop) {
    // The stop time is taken when a timer was really running, so a second stop, or a second
    // report, leaves the elapsed time as it was.
    if (g.running >= 0) g.stopTime = now;
    g.running = -1;
    return now;
  }
  StageTimer* e = entryOf(id);
  if (!e) return now;
  g.running = id;
  // When id is already the running timer, the tick added above is taken off again: the time goes
  // on unbroken and just the run count can change.
  e->time = static_cast<int32_t>(static_cast<uint32_t>(e->time) - static_cast<uint32_t>(now));
  if (countFlag) ++e->runs;
  if (name) e->name = name;
  return now;
}

// The interrupted timer keeps running until the caller switches. When nothing runs, for instance
// after a report, the start clears the earlier sums and the depth, and 72 is the id pushed.
int32_t PushStageTimer() {
  StageTimerState& g = StageTimerGlobals();
  if (g.running < 0) StartStageTimers();
  // Past 64 levels the id is dropped but the depth still grows, so later pops stay paired with
  // their pushes.
  if (g.depth < static_cast<int32_t>(std::size(g.stack))) g.stack[g.depth] = g.running;
  return ++g.depth;
}

void PopStageTimer() {
  StageTimerState& g = StageTimerGlobals();
  if (g.depth == 0) return;
  --g.depth;
  // Resuming is not counted as a new run. For a level past the stack's size there is no id to
  // resume, and the current timer keeps running.
  if (g.depth < static_cast<int32_t>(std::size(g.stack))) SwitchStageTimer(g.stack[g.depth], nullptr, false);
}

void SetTimerName(int32_t id, const char* name) {
  // Keeps the pointer, not a copy, so the text must live as long as reports may print it.
  if (id >= 0 && id < kStageTimers) StageTimerGlobals().names[id] = name;
}

// Charges the block to the running timer. bytesAllocated sums what was allocated, while netMemory
// is also lowered by frees.
void AddStageMemory(const void* block) {
  StageTimerState& g = StageTimerGlobals();
  if (g.running < 0) return;
  for (StageTimer& e : g.entries)
    if (e.id == g.running) {
      int32_t size = static_cast<int32_t>(PoolBlockSize(block));
      e.netMemory += size;
      e.bytesAllocated += size;
      ++e.allocations;
      return;
    }
}

// The free is charged to the timer running now, not to the one that allocated the block, so a
// timer's netMemory can become negative.
void SubStageMemory(const void* block) {
  StageTimerState& g = StageTimerGlobals();
  if (g.running < 0) return;
  for (StageTimer& e : g.entries)
    if (e.id == g.running) {
      e.netMemory -= static_cast<int32_t>(PoolBlockSize(block));
      ++e.frees;
      return;
    }
}

Status ReportStageTimes(std::ostream& out) {
  SwitchStageTimer(kTimerStop, nullptr, false);
  SortBy([](const StageTimer& e) { return e.time; });
  const StageTimerState& g = StageTimerGlobals();
  double total = 0;
  // This is the sum of the timers' own times and the 100 percent of the rows; the elapsed time
  // printed below is the span from start to stop.
  for (const StageTimer& e : g.entries) total += e.time * 0.001;
  ReportFormat format(out);
  out << "Elapsed Time is " << std::setprecision(2) << (g.stopTime - g.startTime) * 0.001 << "\n";
  out << "Total Time is " << std::setprecision(2) << total << "\n";
  for (const StageTimer& e : g.entries) {
    double seconds = e.time * 0.001;
    if (seconds == 0) continue;
    out << std::setw(25) << NameOf(e) << std::setprecision(3) << std::setw(10) << seconds << std::setw(10) << e.runs
        << std::setw(10) << seconds * 100.0 / total << "%\n";
  }
  return kStatusOk;
}

Status ReportMemoryChanges(std::ostream& out) {
  SwitchStageTimer(kTimerStop, nullptr, false);
  SortBy([](const StageTimer& e) { return e.netMemory; });
  const StageTimerState& g = StageTimerGlobals();
  int32_t added = 0, deleted = 0, difference = 0;
  for (const StageTimer& e : g.entries) {
    // Works on each timer's net, not on single blocks: nets of 92, 8 and -24 give 100 added, -24
    // deleted and a difference of 76.
    if (e.netMemory > 0) added += e.netMemory;
    if (e.netMemory < 0) deleted += e.netMemory;
    difference += e.netMemory;
  }
  ReportFormat format(out);
  out << "\nTotal memory added is " << added << "\n";
  out << "\nTotal memory deleted is " << deleted << "\n";
  out << "\nDifference in memory used is " << difference << "\n";
  MemoryHeader(out);
  for (const StageTimer& e : g.entries) {
    if (e.netMemory == 0) continue;
    // Gaining timers are measured against the added sum and losing ones against the deleted sum,
    // so 92 of 100 gives 92% and -24 of -24 gives 100%.
    double base = e.netMemory > 0 ? added : -static_cast<double>(deleted);
    double share = (e.netMemory > 0 ? e.netMemory : -static_cast<double>(e.netMemory)) * 100.0 / base;
    // Net bytes per block still held. The division is done in double, so equal counts of
    // allocations and frees print an infinity instead of stopping the program.
    double average = static_cast<double>(e.netMemory) / static_cast<double>(e.allocations - e.frees);
    out << std::setw(20) << NameOf(e) << std::setw(10) << e.netMemory << std::setprecision(3) << std::setw(10)
        << share << "%"
        << "  (" << std::setw(7) << e.allocations << ", " << std::setw(7) << e.frees << ")   " << average << "\n";
  }
  return kStatusOk;
}

Status ReportMemoryTotals(std::ostream& out) {
  SwitchStageTimer(kTimerStop, nullptr, false);
  SortBy([](const StageTimer& e) { return e.bytesAllocated; });
  const StageTimerState& g = StageTimerGlobals();
  // 64 bits wide, because the sum of 78 32-bit entries can exceed 32 bits.
  int64_t total = 0;
  for (const StageTimer& e : g.entries) total += e.bytesAllocated;
  ReportFormat format(out);
  out << "\nTotal Memory Allocated is " << total << "\n";
  MemoryHeader(out);
  for (const StageTimer& e : g.entries) {
    // With nothing allocated the rows are all skipped, so the zero total is never a divisor.
    if (e.bytesAllocated == 0) continue;
    out << std::setw(20) << NameOf(e) << std::setw(10) << e.bytesAllocated << std::setprecision(3) << std::setw(10)
        << e.bytesAllocated * 100.0 / static_cast<double>(total) << "%"
        << "  (" << e.allocations << ", " << e.frees << ")\n";
  }
  return kStatusOk;
}
