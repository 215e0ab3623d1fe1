/*
 * Prints ruling lines and graphic blocks, reports their sizes and memory records, and sets the
 * order in which blocks sort. That order weighs height against horizontal distance: a block
 * further left still comes first when it lies lower by up to a sixteenth of the distance between
 * the left edges.
 */
#include "recognizer/framework/graphics.h"

#include "recognizer/framework/page.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/framework/dumproutines.h"

kwBBOClassMemStats& GrLineMemStats() { return BBOClassMemStats(kClassGrLine, "kwGrLine"); }

kwBBOMemStats* kwGrLine::GetMemStats() const { return &GrLineMemStats(); }

void kwGrLine::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwGrLine));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwGrLine::PrintOn(std::ostream& out) const {
  out << "GRAPHIC LINE start=";
  // PrintPoint ends its own line, so the whole text runs over three lines.
  PrintPoint(out, start_);
  out << " end=";
  PrintPoint(out, end_);
  out << " width=" << width_ << "\n";
}

// Allocation from the pool can give null, hence the test before the value replaces the default
// grey.
kwGrBlock* kwGrBlock::CreateWithData(int32_t type, const kwRect& position, int32_t value) {
  kwGrBlock* block = new (PoolGlobals().lastPool) kwGrBlock(type, position);
  if (block) block->data_ = value;
  return block;
}

kwBBOClassMemStats& GrBlockMemStats() { return BBOClassMemStats(kClassGrBlock, "kwGrBlock"); }

kwBBOMemStats* kwGrBlock::GetMemStats() const { return &GrBlockMemStats(); }

void kwGrBlock::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwGrBlock));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

bool kwGrBlock::IsLessThan(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  if (!o) return false;
  // Example: top 102, left 68 against top 100, left 100 gives d = -32 and v = 102 - 2 - 100 = 0,
  // so d decides and this block comes first.
  int16_t d = Wrap16(Position().left - o->Position().left);
  // An arithmetic shift divides by 16 toward minus infinity.
  int16_t v = Wrap16(Wrap16(Position().top + (d >> 4)) - o->Position().top);
  if (v != 0) return v < 0;
  if (d != 0) return d < 0;
  return GetSerial() < o->GetSerial();
}

void kwGrBlock::PrintOn(std::ostream& out) const {
  const kwRect& r = Position();
  out << "Graphic Block top=" << r.top << " bottom=" << r.bottom << " left=" << r.left << " right=" << r.right
      << "\n";
}

void kwGrBlock::PrintDetails(std::ostream& out) const {
  const kwRect& r = Position();
  DumpInt(out, r.top, "top:", 0);
  DumpInt(out, r.bottom, "bottom:", 0);
  DumpInt(out, r.left, "left:", 0);
  DumpInt(out, r.right, "right:", 0);
  out << ")\n";
  PrintDetailsRule(out);
}
