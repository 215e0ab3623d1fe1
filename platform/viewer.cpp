// A viewer runs detached; the event loop hears of its end through the watcher's pipe.
#include "platform/viewer.h"

#include "platform/eventloop.h"
#include "platform/process.h"

namespace {

int g_running = 0;

}  // namespace

bool OpenInViewer(const std::string& viewer, const std::string& file, std::function<void()> failed) {
  if (viewer.empty()) return false;
  int fd = SpawnDetachedWatched({viewer, file});
  if (fd < 0) return false;
  ++g_running;
  EventLoopWatch(fd, [failed = std::move(failed)](int ended) {
    bool well = DetachedEndedWell(ended);
    --g_running;
    if (!well && failed) failed();
    return false;
  });
  return true;
}

int ViewersRunning() { return g_running; }
