// The event loop over GLib's default main context.
#include "platform/eventloop.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <map>

namespace {

// Turns timers, descriptor readiness, posted tasks and signals into callbacks on one GLib context.
// The callbacks are kept here, and timer and watch sources carry just an id or key in their data
// pointer, so a source looks its callback up when it fires. Signals go through a pipe, because
// little is allowed inside a handler. EventLoopInit comes first, since it sets the context and the
// pipe.
GMainContext* g_context = nullptr;
bool g_quit = false;
std::map<uint32_t, guint> g_timers;  // timer id -> source id
std::map<uint32_t, std::function<void(uint32_t)>> g_timerProcs;
std::map<guint, std::function<bool(int)>> g_watches;
std::deque<std::function<void()>> g_tasks;
guint g_taskSource = 0;
std::function<void(int)> g_signalProc;
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_interrupts = 0;
uint64_t (*g_tick)() = nullptr;

void OnSignalRaw(int sig) {
  if (sig == SIGINT) {
    g_interrupts = g_interrupts + 1;
    if (g_interrupts >= 2) _exit(130);
  }
  // The pipe is non-blocking, so a full one cannot stall the handler; errno is put back because
  // the interrupted code may be about to read it.
  unsigned char b = static_cast<unsigned char>(sig);
  int saved = errno;
  ssize_t ignored = ::write(g_signalPipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

gboolean SignalReady(gint fd, GIOCondition, gpointer) {
  unsigned char b;
  while (::read(fd, &b, 1) == 1) {
    if (g_signalProc) g_signalProc(b);
  }
  return G_SOURCE_CONTINUE;
}

gboolean TimerFired(gpointer data) {
  uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  auto it = g_timerProcs.find(id);
  if (it != g_timerProcs.end()) {
    auto proc = it->second;  // the callback may reset the timer
    proc(id);
  }
  return G_SOURCE_CONTINUE;
}

gboolean WatchReady(gint fd, GIOCondition, gpointer data) {
  guint key = static_cast<guint>(reinterpret_cast<uintptr_t>(data));
  auto it = g_watches.find(key);
  // EventLoopUnwatch only drops the callback; the source goes here when the descriptor is next
  // ready.
  if (it == g_watches.end()) return G_SOURCE_REMOVE;
  auto proc = it->second;
  if (proc(fd)) return G_SOURCE_CONTINUE;
  // Erased by key, since the callback may have unwatched itself and left the iterator invalid.
  g_watches.erase(key);
  return G_SOURCE_REMOVE;
}

gboolean RunTasks(gpointer) {
  // Tasks posted while these run wait for the next dispatch.
  size_t n = g_tasks.size();
  for (size_t i = 0; i < n && !g_tasks.empty(); ++i) {
    auto task = std::move(g_tasks.front());
    g_tasks.pop_front();
    task();
  }
  // With two tasks queued and the first posting a third, n is 2, so the third stays and the source
  // is kept for another round.
  if (!g_tasks.empty()) return G_SOURCE_CONTINUE;
  // Zero lets the next EventLoopPost attach a new idle source.
  g_taskSource = 0;
  return G_SOURCE_REMOVE;
}

void AttachIdle(GSourceFunc proc) {
  GSource* s = g_idle_source_new();
  g_source_set_callback(s, proc, nullptr, nullptr);
  g_taskSource = g_source_attach(s, g_context);
  g_source_unref(s);
}

}  // namespace

void EventLoopInit() {
  if (g_context) return;
  g_context = g_main_context_default();
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = OnSignalRaw;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    g_unix_fd_add(g_signalPipe[0], G_IO_IN, SignalReady, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

void EventLoopSetTimer(uint32_t id, uint32_t intervalMs, std::function<void(uint32_t)> fire) {
  // Without this the old source would stay attached and fire the new callback at its old interval
  // too.
  EventLoopKillTimer(id);
  g_timerProcs[id] = std::move(fire);
  GSource* s = g_timeout_source_new(intervalMs);
  g_source_set_callback(s, TimerFired, reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)), nullptr);
  g_timers[id] = g_source_attach(s, g_context);
  g_source_unref(s);
}

void EventLoopKillTimer(uint32_t id) {
  auto it = g_timers.find(id);
  if (it == g_timers.end()) return;
  if (GSource* s = g_main_context_find_source_by_id(g_context, it->second)) g_source_destroy(s);
  g_timers.erase(it);
  g_timerProcs.erase(id);
}

uint32_t EventLoopWatch(int fd, std::function<bool(int)> ready) {
  static guint next = 1;
  guint key = next++;
  g_watches[key] = std::move(ready);
  // Hang-up and error also wake the callback, so it can see the end of input and answer false.
  GSource* s = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(s, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(WatchReady)),
                        reinterpret_cast<gpointer>(static_cast<uintptr_t>(key)), nullptr);
  g_source_attach(s, g_context);
  g_source_unref(s);
  return key;
}

void EventLoopUnwatch(uint32_t watch) { g_watches.erase(watch); }

void EventLoopPost(std::function<void()> task) {
  g_tasks.push_back(std::move(task));
  if (!g_taskSource) AttachIdle(RunTasks);
}

void EventLoopOnSignal(std::function<void(int)> signal) { g_signalProc = std::move(signal); }

void EventLoopPumpPending() {
  // The cap lets the pump return even if some source is always ready.
  for (int i = 0; i < 1000 && g_main_context_iteration(g_context, FALSE); ++i) {
  }
}

void EventLoopRun() {
  // A quit asked for before this call is forgotten.
  g_quit = false;
  while (!g_quit) g_main_context_iteration(g_context, TRUE);
}

void EventLoopQuit() {
  g_quit = true;
  g_main_context_wakeup(g_context);
}

uint64_t EventLoopTick() {
  if (g_tick) return g_tick();
  return static_cast<uint64_t>(g_get_monotonic_time() / 1000);
}

void EventLoopSetTick(uint64_t (*tick)()) { g_tick = tick; }
