// The status panel pushed to a window view, throttled.
#include "converter/log.h"
#include "converter/shell.h"
#include "platform/eventloop.h"

namespace {

constexpr uint32_t kPanelTimer = 5;
// The shortest time between two throttled pushes, in the units of EventLoopTick.
constexpr uint64_t kPanelInterval = 50;

PanelState g_shown;
bool g_everShown = false;
bool g_armed = false;
uint64_t g_lastPush = 0;
const ShellView* g_view = nullptr;  // the view g_shown went to

// Has to compare each field CurrentPanelState fills in. A change in a field left out here would
// never reach the view.
bool Same(const PanelState& a, const PanelState& b) {
  return a.status == b.status && a.size == b.size && a.source == b.source && a.pageText == b.pageText &&
         a.percentText == b.percentText && a.progress == b.progress && a.cancelEnabled == b.cancelEnabled &&
         a.pauseText == b.pauseText && a.list == b.list;
}

}  // namespace

PanelState CurrentPanelState() {
  const PanelModel& m = Panel();
  PanelState s;
  s.status = m.status;
  s.size = m.size;
  s.source = m.source;
  s.pageText = m.pageText;
  s.percentText = m.percentText;
  s.progress = m.progress;
  s.cancelEnabled = m.cancelEnabled;
  // A pause that is only requested already shows the same text as one in force.
  s.pauseText = ShellString(Shell().paused || Shell().pauseRequested ? 23 : 22);
  s.list = m.list;
  return s;
}

void FlushPanel() {
  // Whoever calls, a waiting timer is dropped first, since this push already carries the newest
  // state.
  if (g_armed) {
    g_armed = false;
    EventLoopKillTimer(kPanelTimer);
  }
  if (!View().HasWindow()) return;
  PanelState s = CurrentPanelState();
  g_lastPush = EventLoopTick();
  // A view other than the last one gets the state even when nothing changed.
  if (g_view == &View() && g_everShown && Same(s, g_shown)) return;
  g_shown = s;
  g_everShown = true;
  g_view = &View();
  View().ShowPanel(s);
}

void PanelChanged() {
  if (!View().HasWindow()) return;
  if (EventLoopTick() - g_lastPush >= kPanelInterval) {
    FlushPanel();
    return;
  }
  // One timer serves all changes until it fires: after a push at 1000, changes at 1010 and 1020
  // share the push due at about 1060.
  if (g_armed) return;
  g_armed = true;
  EventLoopSetTimer(kPanelTimer, static_cast<uint32_t>(kPanelInterval), [](uint32_t) { FlushPanel(); });
}
