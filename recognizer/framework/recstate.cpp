// The reset of every module's state.
#include "recognizer/framework/recstate.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/dirscan.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/skiplist.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/statcounter.h"
#include "recognizer/framework/status.h"
#include "recognizer/framework/symbols.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr int kMaxResets = 64;
struct ResetTable {
  void (*resets[kMaxResets])() = {};
  int count = 0;
};
ResetTable& Resets() {
  static ResetTable table;
  return table;
}

}  // namespace

void RegisterStateReset(void (*reset)()) {
  ResetTable& t = Resets();
  for (int i = 0; i < t.count; ++i)
    if (t.resets[i] == reset) return;
  if (t.count < kMaxResets) t.resets[t.count++] = reset;
}

void ResetRecognizerState() {
  ResetTable& t = Resets();
  for (int i = t.count - 1; i >= 0; --i) t.resets[i]();
  // What holds blocks of the pools lets go of them first; the pools go last.
  ResetBlackboardState();
  ResetBBOState();
  ResetSkipListState();
  ResetStrategyState();
  ResetDirScanState();
  ResetErrorLogState();
  ResetFileTableState();
  ResetSymbolState();
  ResetLanguageState();
  ResetHostState();
  ResetMessageArgState();
  ResetStageTimerState();
  ResetStatCounterState();
  ResetObjectState();
  ResetStatusState();
  ResetPoolState();
}
