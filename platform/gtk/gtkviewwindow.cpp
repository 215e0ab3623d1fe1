// The GTK view window.
#include "platform/gtk/gtkviewwindow.h"

#include "platform/cairo/cairocontext.h"
#include "platform/gtk/gtkmenus.h"
#include "platform/gtk/gtkmodal.h"
#include "platform/gtk/gtkprinterdialog.h"

// Builds the widget tree without showing it: an optional menu bar above a grid with the drawing
// area and its two scrollbars. The signals carry a raw `this`, so the window must not outlive the
// object; the destructor sees to that.
GtkViewWindow::GtkViewWindow(const std::string& title, int32_t width, int32_t height,
                             const std::vector<MenuSpec>* menus, std::function<void(int32_t)> command) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menus && !menus->empty()) {
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
    // An empty `command` is replaced by a function that does nothing, because calling an empty
    // std::function throws.
    gtk_box_pack_start(GTK_BOX(box), BuildMenuBar(*menus, accel, command ? command : [](int32_t) {}), FALSE, FALSE, 0);
    // The window holds its own reference to the group from here on.
    g_object_unref(accel);
  }
  GtkWidget* grid = gtk_grid_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_name(area_, "viewarea");
  // A size request is a minimum: the area can grow with the window but doesn't get smaller than
  // this.
  gtk_widget_set_size_request(area_, width, height);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, TRUE);
  hadj_ = gtk_adjustment_new(0, 0, 0, 1, 1, 0);
  vadj_ = gtk_adjustment_new(0, 0, 0, 1, 1, 0);
  GtkWidget* hbar = hbar_ = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, hadj_);
  GtkWidget* vbar = vbar_ = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, vadj_);
  gtk_widget_set_name(hbar, "hscroll");
  gtk_widget_set_name(vbar, "vscroll");
  gtk_grid_attach(GTK_GRID(grid), area_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), vbar, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), hbar, 0, 1, 1, 1);
  gtk_box_pack_start(GTK_BOX(box), grid, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSize), this);
  g_signal_connect(hadj_, "value-changed", G_CALLBACK(OnScroll), this);
  g_signal_connect(vadj_, "value-changed", G_CALLBACK(OnScroll), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
}

// Clearing `events_` first keeps kDestroy from reaching a listener while the view is being torn
// down. OnDestroy still runs inside gtk_widget_destroy, so `closed_` is called from here as well.
// A window that is already gone is left alone.
GtkViewWindow::~GtkViewWindow() {
  open_.clear();
  if (!gone_ && window_) {
    events_ = nullptr;
    gtk_widget_destroy(window_);
  }
  if (surface_) cairo_surface_destroy(surface_);
}

// The gate for all events to the listener: nothing is delivered before Open has set one or after
// the window is destroyed.
void GtkViewWindow::Send(const ViewEvent& event) {
  if (events_ && !gone_) events_->OnViewEvent(event);
}

// kCreate goes out before the window is shown, so the listener has it before the first kSize and
// kPaint.
void GtkViewWindow::Open(ViewWindowEvents* events) {
  events_ = events;
  ViewEvent create;
  create.kind = ViewEventKind::kCreate;
  Send(create);
  gtk_widget_show_all(window_);
}

// Returns the back buffer, still owned by the view, and replaces it when the area's size has
// changed. Before the first layout it is 1 by 1, as cairo needs some size to draw on. A new buffer
// starts white and counts as unpainted until the next OnDraw.
cairo_surface_t* GtkViewWindow::Surface() {
  int32_t w = std::max(1, width_), h = std::max(1, height_);
  if (surface_ && cairo_image_surface_get_width(surface_) == w && cairo_image_surface_get_height(surface_) == h)
    return surface_;
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface_);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  painted_ = false;
  return surface_;
}

void GtkViewWindow::OnSize(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  auto* w = static_cast<GtkViewWindow*>(self);
  // GTK also sends this signal when nothing changed; the listener gets kSize only for a real
  // change.
  if (allocation->width == w->width_ && allocation->height == w->height_) return;
  w->width_ = allocation->width;
  w->height_ = allocation->height;
  // Runs after the two size fields are set, which it reads, and before kSize is sent, so that
  // drawing from the handler lands on a buffer of the new size.
  w->Surface();
  ViewEvent size;
  size.kind = ViewEventKind::kSize;
  size.width = w->width_;
  size.height = w->height_;
  w->Send(size);
}

// Paints in two stages: the listener draws the damaged part into the back buffer, then the buffer
// is copied to the window. That buffer is also what ReadPixels reads and GetDC draws on.
gboolean GtkViewWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* w = static_cast<GtkViewWindow*>(self);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // Rounds outward to whole pixels so that no damaged edge is missed: a right edge of 10.2 becomes
  // 11, while 10.0 stays 10.
  dc::Rect update{static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 + 0.999),
                  static_cast<int32_t>(y2 + 0.999)};
  cairo_surface_t* surface = w->Surface();
  cairo_t* back = cairo_create(surface);
  cairo_rectangle(back, update.left, update.top, update.right - update.left, update.bottom - update.top);
  // Pixels outside the update keep what was painted earlier, since both the white fill and the
  // listener's drawing are clipped.
  cairo_clip(back);
  cairo_set_source_rgb(back, 1, 1, 1);
  cairo_paint(back);
  {
    // Lives for this block only, so it is gone before `back` is destroyed; a listener must not
    // keep the pointer past the event.
    CairoContext context(back, w->width_, w->height_);
    ViewEvent paint;
    paint.kind = ViewEventKind::kPaint;
    paint.update = update;
    paint.context = &context;
    w->Send(paint);
  }
  cairo_destroy(back);
  cairo_surface_flush(surface);
  w->painted_ = true;
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void GtkViewWindow::OnScroll(GtkAdjustment* adjustment, gpointer self) {
  auto* w = static_cast<GtkViewWindow*>(self);
  // Set while the view itself moves or configures the bar, so that its own changes don't come back
  // as scroll events.
  if (w->setting_) return;
  ViewEvent scroll;
  scroll.kind = adjustment == w->vadj_ ? ViewEventKind::kVScroll : ViewEventKind::kHScroll;
  scroll.code = ScrollCode::kThumbPosition;
  // The fraction is cut off: a bar at 41.7 reports 41.
  scroll.position = static_cast<int32_t>(gtk_adjustment_get_value(adjustment));
  w->Send(scroll);
  // The view may round or clamp the position: the bar shows the view's.
}

void GtkViewWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkViewWindow*>(self);
  ViewEvent destroy;
  destroy.kind = ViewEventKind::kDestroy;
  // Must precede `gone_`, because Send drops everything once that is set.
  w->Send(destroy);
  w->gone_ = true;
  w->window_ = nullptr;
  // Comes last, when the fields already say that the window is gone, and `w` is not used after it.
  if (w->closed_) w->closed_();
}

// Copies the back buffer as packed RGB, three bytes a pixel from the top row down. Until a paint
// has filled the current buffer it returns false and leaves the outputs untouched.
bool GtkViewWindow::ReadPixels(int32_t* width, int32_t* height, std::vector<uint8_t>* rgb) const {
  if (!surface_ || !painted_) return false;
  cairo_surface_flush(surface_);
  int32_t w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  int32_t stride = cairo_image_surface_get_stride(surface_);
  const uint8_t* data = cairo_image_surface_get_data(surface_);
  rgb->assign(static_cast<size_t>(w) * h * 3, 0);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are found by the stride, which cairo chooses and which may be wider than the pixels
    // need.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* out = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
      // Cairo's RGB24 is one 32-bit word in native byte order, so shifts work on any machine:
      // 0x00102030 gives 16, 32, 48.
      out[0] = static_cast<uint8_t>(row[x] >> 16);
      out[1] = static_cast<uint8_t>(row[x] >> 8);
      out[2] = static_cast<uint8_t>(row[x]);
    }
  }
  *width = w;
  *height = h;
  return true;
}

void GtkViewWindow::GetClientSize(int32_t* width, int32_t* height) {
  *width = width_;
  *height = height_;
}

void GtkViewWindow::SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) {
  GtkAdjustment* adj = vertical ? vadj_ : hadj_;
  setting_ = true;
  // The bar's thumb spans the visible part: a range of nothing to scroll
  // fills the trough, and positions still run from minimum to maximum.
  double page = std::max(1, vertical ? height_ : width_);
  // GTK stops the value at upper minus page, which is why the page is added: with a height of 300
  // and a range of 0 to 1000, upper is 1300 and the value ends at 1000.
  gtk_adjustment_configure(adj, std::min<double>(gtk_adjustment_get_value(adj), maximum), minimum, maximum + page, 32,
                           64, page);
  // A range set while the area is being laid out reaches the bar's slider
  // only when the bar is laid out again, after this layout.
  GtkWidget* bar = vertical ? vbar_ : hbar_;
  if (bar && !gone_) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer widget) -> gboolean {
          gtk_widget_queue_resize(GTK_WIDGET(widget));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(bar), g_object_unref);
  }
  setting_ = false;
}

// The adjustment clamps `position` to its range, so a new range has to be set before a position
// that lies only in it.
void GtkViewWindow::SetScrollPos(bool vertical, int32_t position) {
  setting_ = true;
  gtk_adjustment_set_value(vertical ? vadj_ : hadj_, position);
  setting_ = false;
}

// A null `rect` means the whole area and an empty one means nothing. The flag changes nothing, as
// OnDraw clears the update to white in either case.
void GtkViewWindow::Invalidate(const dc::Rect* rect, bool) {
  if (gone_ || !area_) return;
  if (!rect) {
    gtk_widget_queue_draw(area_);
    return;
  }
  if (rect->right > rect->left && rect->bottom > rect->top)
    gtk_widget_queue_draw_area(area_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

// Moves no pixels: the whole area is drawn again, whatever the distance.
void GtkViewWindow::ScrollContents(int32_t, int32_t) { Invalidate(nullptr, true); }

// For drawing outside a paint event. The view owns the context, and the pointer is valid until
// ReleaseDC or the destructor.
dc::DeviceContext* GtkViewWindow::GetDC() {
  cairo_t* cr = cairo_create(Surface());
  open_.push_back(std::make_unique<CairoContext>(cr, width_, height_));
  // Drops only this function's reference, so the context must hold its own to `cr`.
  cairo_destroy(cr);
  return open_.back().get();
}

// A pointer that is not among the open contexts is ignored.
void GtkViewWindow::ReleaseDC(dc::DeviceContext* context) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() != context) continue;
    open_.erase(it);
    // What was drawn on the surface shows at the next draw; the rest of the surface stays as painted.
    if (area_ && !gone_) gtk_widget_queue_draw(area_);
    return;
  }
}

void GtkViewWindow::TakeFocus() {
  if (area_ && !gone_) gtk_widget_grab_focus(area_);
}

void GtkViewWindow::Destroy() {
  if (gone_ || !window_) return;
  // Runs OnDestroy before it returns, so the listener has received kDestroy and `window_` is null
  // by then.
  gtk_widget_destroy(window_);
}

// Calls nest: after true, true, false the count is 1 and the wait cursor stays. The count is kept
// even when there is no window to show it on, so that pairs still balance.
void GtkViewWindow::SetBusy(bool busy) {
  busy_ += busy ? 1 : -1;
  if (gone_ || !window_) return;
  GdkWindow* w = gtk_widget_get_window(window_);
  if (!w) return;
  GdkCursor* cursor = busy_ > 0 ? gdk_cursor_new_from_name(gdk_window_get_display(w), "wait") : nullptr;
  // A null cursor puts the default one back. The window keeps its own reference, so ours is
  // released below.
  gdk_window_set_cursor(w, cursor);
  if (cursor) g_object_unref(cursor);
}

bool GtkViewWindow::ChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                                  PrinterPick* pick) {
  if (gone_ || !window_) return false;
  // A program whose only window is this view has the dialog over it.
  bool owner = MainGtkWindow() == nullptr;
  if (owner) SetMainWindow(GTK_WINDOW(window_));
  bool chosen = GtkChoosePrinter(printers, initial, path, pick);
  if (owner) SetMainWindow(nullptr);
  return chosen;
}
