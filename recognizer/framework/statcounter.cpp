// Statistics counters and their dumps.
#include "recognizer/framework/statcounter.h"

#include <cstdio>
#include <iomanip>
#include <string>

#include "recognizer/framework/dumproutines.h"

StatCounterState& StatCounterGlobals() {
  static StatCounterState state;
  return state;
}

void ResetStatCounterState() { StatCounterGlobals() = StatCounterState(); }

namespace {

// Adds as unsigned, so a sum past the 32-bit range wraps instead of being undefined signed
// overflow.
int32_t Plus(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

void Label(std::ostream& out, const char* name, int32_t tabs) {
  char label[256];
  std::snprintf(label, sizeof label, "%s:", name ? name : "");
  DumpLabel(out, label, tabs, 15);
}

}  // namespace

// The first parent gets the sums alone, so its count keeps to its own Add calls. The second gets a
// count as well, but AddLocal ends there and its own parents hear nothing.
void kwStatCounter::Add(int32_t size, int32_t value) {
  ++count_;
  sizeSum_ = Plus(sizeSum_, size);
  valueSum_ = Plus(valueSum_, value);
  if (parent_) parent_->AddSums(size, value);
  if (second_) second_->AddLocal(size, value);
}

// Recurses until a counter has no parents, so the links must not form a cycle. A counter reached
// by two paths gets the sums twice.
void kwStatCounter::AddSums(int32_t size, int32_t value) {
  sizeSum_ = Plus(sizeSum_, size);
  valueSum_ = Plus(valueSum_, value);
  if (parent_) parent_->AddSums(size, value);
  if (second_) second_->AddSums(size, value);
}

void kwStatCounter::AddLocal(int32_t size, int32_t value) {
  ++count_;
  sizeSum_ = Plus(sizeSum_, size);
  valueSum_ = Plus(valueSum_, value);
}

// Keeps the parent links and does not take the sums back from the parents.
void kwStatCounter::Reset() {
  count_ = 0;
  sizeSum_ = 0;
  valueSum_ = 0;
}

// In titled style a counter with count 0 prints no sums, even if children passed some up. In line
// style just the first counter after a title prints, without its name.
void kwStatCounter::Dump(std::ostream& out, const char* name, int32_t indent) {
  StatCounterState& g = StatCounterGlobals();
  if (g.titledBlocks) {
    Label(out, name, indent + 1);
    out << std::setw(10) << count_;
    if (count_ > 0) out << std::setw(10) << valueSum_ << std::setw(10) << sizeSum_;
    out << "\n";
  } else if (g.titlePending) {
    out << std::setw(10) << count_ << std::setw(10) << valueSum_ << "\n";
  }
  g.titlePending = false;
}

void SetStatsDumpStyle(bool titledBlocks) { StatCounterGlobals().titledBlocks = titledBlocks; }

void DumpStatsTitle(std::ostream& out, const char* name) {
  StatCounterGlobals().titlePending = true;
  // In line style the label ends without a newline; the next Dump completes the line.
  if (StatCounterGlobals().titledBlocks)
    out << (name ? name : "") << " Statistics\n";
  else
    Label(out, name, 0);
}
