// Receiving hand-over frames.
#include "converter/handover.h"

#include "converter/queue.h"
#include "converter/shell.h"
#include "platform/eventloop.h"
#include "platform/handover.h"

namespace {

void (*g_nudge)() = nullptr;

}  // namespace

void SetNudgeProc(void (*nudge)()) { g_nudge = nudge; }

int32_t ReceiveHandoverFrame(uint32_t tag, const std::vector<uint8_t>& block, uint32_t id) {
  if (tag == kNudgeTag) {
    if (g_nudge) EventLoopPost(g_nudge);
    return -1;
  }
  if (tag == kRequestTag) {
    JobHandoffRecord r;
    if (!DecodeHandoffRecord(block, &r)) return 0;
    if (!r.input.empty()) {
      EventLoopPost([r, id] {
        bool saved = Shell().quitWhenIdle;
        Shell().quitWhenIdle = false;
        QueueFileList(r.input, r.output, r.flag, id);
        Shell().quitWhenIdle = saved;
      });
    }
    return 1;
  }
  if (tag == kSecondInstanceTag) {
    SecondInstanceBlock b;
    if (!DecodeSecondInstance(block, &b)) return 0;
    // A second start brings the window forward, with or without names.
    EventLoopPost([] { View().Present(); });
    if (!b.text.empty()) {
      EventLoopPost([b] {
        bool saved = Shell().quitWhenIdle;
        Shell().quitWhenIdle = false;
        QueueFileList(b.text, b.output, b.mode, 0);
        Shell().quitWhenIdle = saved;
      });
    }
    return 1;
  }
  return 0;
}
