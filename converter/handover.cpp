// Receiving hand-over frames.
#include "converter/handover.h"

#include "converter/queue.h"
#include "converter/shell.h"
#include "platform/eventloop.h"
#include "platform/handover.h"

namespace {

void (*g_nudge)() = nullptr;
// Names of second starts taken but not yet queued.
int64_t g_namesPosted = 0;

// Queues names taken whole; QuitWhenIdle is off meanwhile.
void QueueNames(const std::vector<std::string>& names, const std::string& output, int32_t mode, uint32_t submitter) {
  bool saved = Shell().quitWhenIdle;
  Shell().quitWhenIdle = false;
  for (const auto& n : names) {
    bool full = QueueFull();
    QueueOneFile(n, output, mode, submitter);  // a full queue says so and takes nothing
    if (full) break;
  }
  Shell().quitWhenIdle = saved;
}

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
  if (tag == kNamesRequestTag) {
    NamesRequest r;
    if (!DecodeNamesRequest(block, &r)) return 0;
    if (!r.names.empty()) EventLoopPost([r, id] { QueueNames(r.names, r.output, r.flag, id); });
    return 1;
  }
  if (tag == kSecondInstanceTag) {
    SecondInstanceBlock b;
    if (!DecodeSecondInstance(block, &b)) return 0;
    // A second start brings the window forward, with or without names.
    EventLoopPost([] { View().Present(); });
    if (!b.names.empty()) {
      // Names the queue has no room for are refused here, so that the
      // second start says so instead of ending as if they were queued.
      int64_t queued = QueueCount() < 0 ? 0 : QueueCount();
      if (queued + g_namesPosted + static_cast<int64_t>(b.names.size()) > kQueueCapacity) {
        EventLoopPost([] { ShowMessage(64); });  // the full-queue message, here too
        return 0;
      }
      g_namesPosted += static_cast<int64_t>(b.names.size());
      EventLoopPost([b] {
        g_namesPosted -= static_cast<int64_t>(b.names.size());
        QueueNames(b.names, b.output, b.mode, 0);
      });
    } else if (!b.text.empty()) {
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
