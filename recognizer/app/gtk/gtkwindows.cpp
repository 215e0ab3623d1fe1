/*
 * Puts the program's windows on GTK. Each surface is a GtkFixed with a drawing area at its origin;
 * a top-level one also has a GtkWindow around it, while a child's GtkFixed sits in its parent's.
 * Signal handlers turn GTK events into view messages and pass them on under the surface's handle,
 * mostly through kwWindowProc. Drawing outside a paint goes to an overlay image, which OnDraw lays
 * over the window's own painting. Surfaces are found by handle on each call, so a handle whose
 * surface is gone simply finds nothing.
 */
#include "recognizer/app/gtk/gtkwindows.h"

#include <string>

#include "platform/cairo/cairocontext.h"
#include "recognizer/app/accelerators.h"
#include "recognizer/app/menu.h"

namespace {

// Signals carry the handle's value in their data pointer, not the address of a Surface. A late
// signal therefore cannot reach a deleted surface.
kwHandle HandleOf(gpointer data) { return static_cast<kwHandle>(reinterpret_cast<intptr_t>(data)); }
gpointer DataOf(kwHandle handle) { return reinterpret_cast<gpointer>(static_cast<intptr_t>(handle)); }

kwModifiers ModifiersOf(guint state) {
  kwModifiers m;
  m.control = (state & GDK_CONTROL_MASK) ? 1 : 0;
  m.shift = (state & GDK_SHIFT_MASK) ? 1 : 0;
  return m;
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip is the part GTK wants painted. It becomes the update rectangle, whose edges go in as
  // top, bottom, left, right.
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // The context lives on the stack and is good only while the paint message is handled.
  CairoContext context(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  kwViewMessage m;
  m.event = kwViewEvent::kPaint;
  m.update = kwRect(static_cast<int16_t>(y1), static_cast<int16_t>(y2), static_cast<int16_t>(x1),
                    static_cast<int16_t>(x2));
  m.context = &context;
  kwWindowProc(HandleOf(data), m);
  // Looked up after the paint message, since its handler may have created or dropped the overlay.
  // Painting it last keeps it above the window's content.
  auto* windows = dynamic_cast<kwGtkWindows*>(&WindowSystem());
  if (cairo_surface_t* overlay = windows ? windows->OverlayOf(HandleOf(data)) : nullptr) {
    cairo_set_source_surface(cr, overlay, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  kwViewMessage m;
  // Buttons other than the first all count as the right one. GDK reports a double click in
  // addition to the presses, so kLeftDouble arrives after a second kLeftDown; a double click of
  // another button is left unhandled.
  const bool left = e->button == 1;
  if (e->type == GDK_BUTTON_PRESS)
    m.event = left ? kwViewEvent::kLeftDown : kwViewEvent::kRightDown;
  else if (e->type == GDK_2BUTTON_PRESS && left)
    m.event = kwViewEvent::kLeftDouble;
  else if (e->type == GDK_BUTTON_RELEASE)
    m.event = left ? kwViewEvent::kLeftUp : kwViewEvent::kRightUp;
  else
    return FALSE;
  m.modifiers = ModifiersOf(e->state);
  // kwPoint takes the vertical coordinate first.
  m.point = kwPoint(static_cast<int16_t>(e->y), static_cast<int16_t>(e->x));
  kwWindowProc(HandleOf(data), m);
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  kwViewMessage m;
  m.event = kwViewEvent::kMouseMove;
  m.point = kwPoint(static_cast<int16_t>(e->y), static_cast<int16_t>(e->x));
  kwWindowProc(HandleOf(data), m);
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  kwViewMessage m;
  m.event = e->type == GDK_KEY_PRESS ? kwViewEvent::kKeyDown : kwViewEvent::kKeyUp;
  m.modifiers = ModifiersOf(e->state);
  // The keys the windows know by their old codes.
  switch (e->keyval) {
    case GDK_KEY_Escape: m.value = 27; break;
    case GDK_KEY_Left: m.value = 37; break;
    case GDK_KEY_Right: m.value = 39; break;
    case GDK_KEY_Return: m.value = 13; break;
    case GDK_KEY_Tab: m.value = 9; break;
    case GDK_KEY_Delete: m.value = 46; break;
    case GDK_KEY_Insert: m.value = 45; break;
    case GDK_KEY_Home: m.value = 36; break;
    case GDK_KEY_End: m.value = 35; break;
    case GDK_KEY_Page_Up: m.value = 33; break;
    case GDK_KEY_Page_Down: m.value = 34; break;
    default:
      // The function keys are consecutive: F1 is 112 and F5 is 112 + 4 = 116. Other keys use their
      // upper-case value, so "a" and "A" both arrive as 65.
      if (e->keyval >= GDK_KEY_F1 && e->keyval <= GDK_KEY_F12)
        m.value = 112 + static_cast<int32_t>(e->keyval - GDK_KEY_F1);
      else
        m.value = static_cast<int32_t>(gdk_keyval_to_upper(e->keyval));
      break;
  }
  // As the message loop does: a key of the accelerator table becomes its command.
  bool translated = false;
  DeliverViewEvent(HandleOf(data), m, &translated);
  // A key that became a command must not also type a character. Otherwise the character message
  // follows the key message, on presses only.
  if (e->type == GDK_KEY_PRESS && !translated) {
    const guint32 ch = gdk_keyval_to_unicode(e->keyval);
    // 0 means the key has no character; above 255 it would not fit the single-byte range passed on
    // here.
    if (ch > 0 && ch < 256) {
      kwViewMessage c = m;
      c.event = kwViewEvent::kChar;
      c.value = static_cast<int32_t>(ch);
      kwWindowProc(HandleOf(data), c);
    }
  }
  return TRUE;
}

// Returning TRUE suppresses GTK's default, which would destroy the GtkWindow while its Surface
// still points to it.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  kwViewMessage m;
  m.event = kwViewEvent::kClose;
  kwWindowProc(HandleOf(data), m);
  return TRUE;  // the window object decides
}

// A menu item chosen: its command to the window, as the message loop sends it.
void OnMenuActivate(GtkMenuItem* item, gpointer data) {
  kwViewMessage m;
  m.event = kwViewEvent::kCommand;
  // SetSurfaceMenu stored the command number itself in the pointer value, so nothing is
  // dereferenced or freed.
  m.value = static_cast<int32_t>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(item), "kw-command")));
  kwWindowProc(HandleOf(data), m);
}

// The pointer or the keyboard on an item: the window shows its help.
void OnMenuItemSelect(GtkMenuItem* item, gpointer data) {
  kwViewMessage m;
  m.event = kwViewEvent::kMenuSelect;
  m.value = static_cast<int32_t>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(item), "kw-command")));
  // An item without stored data reads as null, which gives value 0 and code 0.
  m.code = m.value ? 1 : 0;
  kwWindowProc(HandleOf(data), m);
}

// A popup opens: its items are enabled or greyed first.
void OnPopupShow(GtkWidget* popup, gpointer data) {
  kwViewMessage m;
  m.event = kwViewEvent::kMenuPopup;
  // The popup's position in the menu. Popup 0 is stored as a null pointer and reads back as 0, as
  // it should.
  m.value = static_cast<int32_t>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(popup), "kw-popup")));
  kwWindowProc(HandleOf(data), m);
}

// The menu's texts mark their mnemonic with "&"; GTK marks it with "_".
std::string Mnemonic(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // The doubled mark has to be tested before the single one. "A&&B &C_d" becomes "A&B _C__d"; a
    // literal underscore is doubled so that GTK does not take it for a mnemonic.
    if (*p == '&' && p[1] == '&') {
      out += '&';
      ++p;
    } else if (*p == '&') {
      out += '_';
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

// Builds the menu bar from the menu and replaces an earlier one. It fails for a surface without
// its own window. The menu is kept by pointer and read again by UpdateSurfaceMenu, so it must live
// as long as the surface uses it.
bool kwGtkWindows::SetSurfaceMenu(kwHandle handle, const kwMenu* menu) {
  Surface* s = Live(handle);
  if (!s || !s->window || !menu) return false;
  if (s->menuBar) gtk_widget_destroy(s->menuBar);
  // These pointed to items of the bar just destroyed.
  s->menuItems.clear();
  s->menu = menu;
  s->menuBar = gtk_menu_bar_new();
  // Indexed by popup position: PopupCount must not exceed kMenuPopups, and each item's popup must
  // name one made in this loop.
  GtkWidget* popups[kMenuPopups] = {};
  for (int32_t p = 0; p < menu->PopupCount(); ++p) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(Mnemonic(menu->PopupText(p)).c_str());
    popups[p] = gtk_menu_new();
    g_object_set_data(G_OBJECT(popups[p]), "kw-popup", reinterpret_cast<gpointer>(static_cast<intptr_t>(p)));
    g_signal_connect(popups[p], "show", G_CALLBACK(OnPopupShow), DataOf(handle));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), popups[p]);
    gtk_menu_shell_append(GTK_MENU_SHELL(s->menuBar), top);
  }
  for (int32_t i = 0; i < menu->ItemCount(); ++i) {
    const kwMenuItem& item = menu->Item(i);
    // An id of 0 marks a separator. It gets no command or signals and is not remembered for later
    // enabling.
    GtkWidget* w = item.id ? gtk_menu_item_new_with_mnemonic(Mnemonic(item.text).c_str())
                           : gtk_separator_menu_item_new();
    if (item.id) {
      g_object_set_data(G_OBJECT(w), "kw-command", reinterpret_cast<gpointer>(static_cast<intptr_t>(item.id)));
      g_signal_connect(w, "activate", G_CALLBACK(OnMenuActivate), DataOf(handle));
      g_signal_connect(w, "select", G_CALLBACK(OnMenuItemSelect), DataOf(handle));
      gtk_widget_set_sensitive(w, item.enabled != 0);
      s->menuItems.emplace_back(item.id, w);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popups[item.popup]), w);
  }
  // The window holds the menu bar above the client area.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(s->window));
  // True only for the first menu, when the fixed is still the window's direct child. Later calls
  // find the box already there and just add the new bar to it.
  if (box == s->fixed) {
    // Removing the widget drops the window's reference, which may be the last one. This extra one
    // keeps it alive until the box holds its own.
    g_object_ref(s->fixed);
    gtk_container_remove(GTK_CONTAINER(s->window), s->fixed);
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The client area takes all the remaining room, while the bar packed at the start keeps its
    // natural height.
    gtk_box_pack_end(GTK_BOX(box), s->fixed, TRUE, TRUE, 0);
    g_object_unref(s->fixed);
    gtk_container_add(GTK_CONTAINER(s->window), box);
    gtk_widget_show(box);
  }
  gtk_box_pack_start(GTK_BOX(box), s->menuBar, FALSE, FALSE, 0);
  gtk_widget_show_all(s->menuBar);
  return true;
}

// Copies the enabled states from the kept menu to the GTK items. The menu has to be changed first;
// an id it no longer finds keeps its state.
void kwGtkWindows::UpdateSurfaceMenu(kwHandle handle) {
  Surface* s = Live(handle);
  if (!s || !s->menu) return;
  for (const auto& kept : s->menuItems)
    if (const kwMenuItem* item = s->menu->FindItem(kept.first)) gtk_widget_set_sensitive(kept.second, item->enabled != 0);
}

// The surface keeps ownership. The result is null until GetSurfaceDC first makes an overlay, and
// ends with a resize or the surface's destruction.
cairo_surface_t* kwGtkWindows::OverlayOf(kwHandle handle) {
  Surface* s = Live(handle);
  return s ? s->overlay : nullptr;
}

// Overlays can go before the contexts drawn on them, because each scratch entry holds its own
// reference to its image. ReleaseSurfaceDC removes the entry it is given, so the last loop ends.
kwGtkWindows::~kwGtkWindows() {
  for (Surface* s : surfaces_) {
    if (s->overlay) cairo_surface_destroy(s->overlay);
    delete s;
  }
  while (!scratches_.empty()) ReleaseSurfaceDC(0, scratches_.back().context);
}

kwGtkWindows::Surface* kwGtkWindows::Live(kwHandle handle) {
  for (Surface* s : surfaces_)
    if (s->handle == handle) return s;
  return nullptr;
}

GtkWidget* kwGtkWindows::TopLevel(kwHandle handle) {
  // Climbs from the surface through its parents to the first one with a window. A top-level
  // surface finds its own at once, and a missing parent ends the climb with null.
  for (Surface* s = Live(handle); s; s = Live(s->parent))
    if (s->window) return s->window;
  return nullptr;
}

// Builds the widgets, registers the surface and then sends its first size message. A handle
// already in use is refused.
bool kwGtkWindows::CreateSurface(kwHandle handle, const kwSurfaceRequest& request) {
  if (Live(handle)) return false;
  Surface* parent = Live(request.parent);
  // A popup or main surface gets its own window even when it has a parent; the parent then only
  // matters for stacking and for lookups up the chain.
  const bool topLevel = !parent || request.style.popup || request.style.main;
  auto* s = new Surface;
  s->handle = handle;
  s->parent = request.parent;
  s->frame = request.frame;
  s->placement.normal = request.frame;
  const int32_t w = request.frame.right - request.frame.left, h = request.frame.bottom - request.frame.top;
  s->fixed = gtk_fixed_new();
  s->area = gtk_drawing_area_new();
  // An empty or reversed frame still gives a 1 by 1 area, as GTK reads -1 as "no size set" and
  // windows need a positive size.
  gtk_widget_set_size_request(s->area, w > 0 ? w : 1, h > 0 ? h : 1);
  // A drawing area does not ask for pointer events by itself; without this the button and motion
  // handlers would stay silent.
  gtk_widget_add_events(s->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(s->area, "draw", G_CALLBACK(OnDraw), DataOf(handle));
  g_signal_connect(s->area, "button-press-event", G_CALLBACK(OnButton), DataOf(handle));
  g_signal_connect(s->area, "button-release-event", G_CALLBACK(OnButton), DataOf(handle));
  g_signal_connect(s->area, "motion-notify-event", G_CALLBACK(OnMotion), DataOf(handle));
  gtk_fixed_put(GTK_FIXED(s->fixed), s->area, 0, 0);
  if (topLevel) {
    s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s->window), request.title);
    gtk_window_set_decorated(GTK_WINDOW(s->window), request.style.caption || request.style.main);
    gtk_window_set_resizable(GTK_WINDOW(s->window), request.style.sizingFrame != 0);
    gtk_window_set_default_size(GTK_WINDOW(s->window), w > 0 ? w : 1, h > 0 ? h : 1);
    gtk_window_move(GTK_WINDOW(s->window), request.frame.left, request.frame.top);
    if (parent && TopLevel(parent->handle))
      gtk_window_set_transient_for(GTK_WINDOW(s->window), GTK_WINDOW(TopLevel(parent->handle)));
    gtk_container_add(GTK_CONTAINER(s->window), s->fixed);
    // Key signals are connected to windows only, so keys arrive under the top-level surface's
    // handle and never under a child's.
    g_signal_connect(s->window, "key-press-event", G_CALLBACK(OnKey), DataOf(handle));
    g_signal_connect(s->window, "key-release-event", G_CALLBACK(OnKey), DataOf(handle));
    g_signal_connect(s->window, "delete-event", G_CALLBACK(OnDelete), DataOf(handle));
  } else {
    // Child frames are relative to the parent's client area.
    gtk_fixed_put(GTK_FIXED(parent->fixed), s->fixed, request.frame.left, request.frame.top);
  }
  // Registered before showing and before the size message, because both lead to code that finds
  // the surface by its handle.
  surfaces_.push_back(s);
  gtk_widget_show(s->area);
  gtk_widget_show(s->fixed);
  if (request.style.visible) ShowSurface(handle, true);
  kwViewMessage m;
  m.event = kwViewEvent::kSize;
  kwWindowProc(handle, m);
  return true;
}

bool kwGtkWindows::DestroySurface(kwHandle handle) {
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    Surface* s = surfaces_[i];
    if (s->handle != handle) continue;
    kwViewMessage m;
    m.event = kwViewEvent::kDestroy;
    // The destroy message goes out while the surface is still registered, so its handler can still
    // ask about it.
    kwWindowProc(handle, m);
    // Taken off the list before its widgets go, so signals raised during their destruction find no
    // surface. Destroying the outer widget takes the fixed and the area with it.
    surfaces_.erase(surfaces_.begin() + static_cast<std::ptrdiff_t>(i));
    gtk_widget_destroy(s->window ? s->window : s->fixed);
    if (s->overlay) cairo_surface_destroy(s->overlay);
    delete s;
    return true;
  }
  return false;
}

bool kwGtkWindows::MoveSurface(kwHandle handle, const kwRect& frame, bool repaint) {
  Surface* s = Live(handle);
  if (!s) return false;
  const int32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
  // Compared before the old frame is overwritten. Moving a 100 by 50 surface from left 10 to 30
  // leaves resized false, so its overlay stays and no size message is sent.
  const bool resized = w != s->frame.right - s->frame.left || h != s->frame.bottom - s->frame.top;
  if (frame.SameEdges(s->frame)) {
    // Nothing moves: no new layout (a paint that places its children
    // would otherwise ask for one on every paint).
    if (repaint) gtk_widget_queue_draw(s->area);
    return true;
  }
  s->frame = frame;
  s->placement.normal = frame;
  if (resized && s->overlay) {
    // The image has the old size. The next GetSurfaceDC makes one that fits, and what was drawn on
    // this one is lost.
    cairo_surface_destroy(s->overlay);
    s->overlay = nullptr;
  }
  gtk_widget_set_size_request(s->area, w > 0 ? w : 1, h > 0 ? h : 1);
  if (s->window) {
    gtk_window_move(GTK_WINDOW(s->window), frame.left, frame.top);
    gtk_window_resize(GTK_WINDOW(s->window), w > 0 ? w : 1, h > 0 ? h : 1);
  } else if (Surface* p = Live(s->parent)) {
    // Only the child's outer widget moves; its area stays at the origin within it.
    gtk_fixed_move(GTK_FIXED(p->fixed), s->fixed, frame.left, frame.top);
  }
  if (repaint) gtk_widget_queue_draw(s->area);
  // Sent last, when the frame and the widgets already have the new size.
  if (resized) {
    kwViewMessage m;
    m.event = kwViewEvent::kSize;
    kwWindowProc(handle, m);
  }
  return true;
}

void kwGtkWindows::ShowSurface(kwHandle handle, bool show) {
  Surface* s = Live(handle);
  if (!s) return;
  GtkWidget* w = s->window ? s->window : s->fixed;
  if (show) gtk_widget_show(w); else gtk_widget_hide(w);
}

bool kwGtkWindows::IsSurfaceVisible(kwHandle handle) {
  Surface* s = Live(handle);
  // Tells the surface's own state: a shown child of a hidden parent still counts as visible.
  return s && gtk_widget_get_visible(s->window ? s->window : s->fixed);
}

bool kwGtkWindows::IsSurfaceIconic(kwHandle handle) {
  Surface* s = Live(handle);
  // Children are never iconic, and a window has no GDK window to ask before it is realized.
  if (!s || !s->window || !gtk_widget_get_window(s->window)) return false;
  return (gdk_window_get_state(gtk_widget_get_window(s->window)) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void kwGtkWindows::SetSurfaceText(kwHandle handle, const char* text) {
  Surface* s = Live(handle);
  if (s && s->window) gtk_window_set_title(GTK_WINDOW(s->window), text ? text : "");
}

bool kwGtkWindows::GetSurfaceFrame(kwHandle handle, kwRect* frame) {
  Surface* s = Live(handle);
  if (!s) return false;
  *frame = s->frame;
  return true;
}

void kwGtkWindows::InvalidateSurface(kwHandle handle, const kwRect* rect, bool) {
  Surface* s = Live(handle);
  if (!s) return;
  // The rectangle is in the area's own coordinates; null stands for the whole area.
  if (rect)
    gtk_widget_queue_draw_area(s->area, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  else
    gtk_widget_queue_draw(s->area);
}

void kwGtkWindows::UpdateSurface(kwHandle) {
  // The queued paints run when the loop next turns.
}

dc::DeviceContext* kwGtkWindows::GetSurfaceDC(kwHandle handle) {
  Surface* s = Live(handle);
  if (!s) return nullptr;
  // Drawn on the surface's overlay, shown over the paints from the repaint
  // asked for here.
  gtk_widget_queue_draw(s->area);
  const int32_t w = s->frame.right - s->frame.left, h = s->frame.bottom - s->frame.top;
  // Made on first use and kept between calls, so later drawing adds to what is there. A new image
  // is fully transparent and lets the window's own painting show through.
  if (!s->overlay) s->overlay = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w > 0 ? w : 1, h > 0 ? h : 1);
  Scratch scratch;
  // With its own reference the context stays usable even if a resize drops the overlay before it
  // is released.
  scratch.surface = cairo_surface_reference(s->overlay);
  scratch.cr = cairo_create(scratch.surface);
  scratch.context = new CairoContext(scratch.cr, w > 0 ? w : 1, h > 0 ? h : 1);
  // The entry owns the context until ReleaseSurfaceDC; several may be open at the same time.
  scratches_.push_back(scratch);
  return scratch.context;
}

// Finds the entry by the context alone, and an unknown one is ignored. The context goes before the
// cairo objects beneath it. The pixels remain on the overlay.
void kwGtkWindows::ReleaseSurfaceDC(kwHandle, dc::DeviceContext* context) {
  for (size_t i = 0; i < scratches_.size(); ++i) {
    if (scratches_[i].context != context) continue;
    delete scratches_[i].context;
    cairo_destroy(scratches_[i].cr);
    cairo_surface_destroy(scratches_[i].surface);
    scratches_.erase(scratches_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void kwGtkWindows::GrabPointer(kwHandle handle, bool grab) {
  Surface* s = Live(handle);
  if (!s) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (grab) {
    // The pointer stays with the surface (its events come here, as when
    // the cursor is confined to the window) until the grab ends.
    gtk_grab_add(s->area);
    // The GTK grab steers events within the application; the seat grab also holds the pointer
    // outside its windows, and needs the area's GDK window to exist.
    if (seat && gtk_widget_get_window(s->area))
      gdk_seat_grab(seat, gtk_widget_get_window(s->area), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                    nullptr, nullptr);
  } else {
    // Ends both grabs, in the application and at the display.
    gtk_grab_remove(s->area);
    if (seat) gdk_seat_ungrab(seat);
  }
}

void kwGtkWindows::Beep() { gdk_display_beep(gdk_display_get_default()); }

void kwGtkWindows::SetFocusTo(kwHandle handle) {
  // Focus belongs to whole windows here, so asking for a child brings its top-level window
  // forward.
  if (GtkWidget* w = TopLevel(handle)) gtk_window_present(GTK_WINDOW(w));
}

void kwGtkWindows::BringToTop(kwHandle handle) { SetFocusTo(handle); }

bool kwGtkWindows::ScrollSurface(kwHandle handle, int32_t, int32_t, const kwRect&) {
  Surface* s = Live(handle);
  if (!s) return false;
  // No pixels are shifted: the distances and the rectangle are ignored, and the full repaint shows
  // the content at its new position.
  gtk_widget_queue_draw(s->area);
  return true;
}

kwSurfaceBars* kwGtkWindows::BarsOf(kwHandle handle) {
  Surface* s = Live(handle);
  // Points into the surface itself, so it is good only until the surface is destroyed.
  return s ? &s->bars : nullptr;
}

bool kwGtkWindows::GetPlacement(kwHandle handle, kwPlacement* out) {
  Surface* s = Live(handle);
  if (!s) return false;
  *out = s->placement;
  // The stored command is replaced by the present state, 2 when iconified and otherwise 1, as the
  // user may have changed it since.
  out->showCmd = IsSurfaceIconic(handle) ? 2 : 1;
  return true;
}

bool kwGtkWindows::SetPlacement(kwHandle handle, const kwPlacement& placement) {
  Surface* s = Live(handle);
  if (!s) return false;
  s->placement = placement;
  MoveSurface(handle, placement.normal, true);
  // Applied after the move, so the window comes back with the new frame. Other show commands are
  // stored but change nothing on the window.
  if (s->window && placement.showCmd == 2) gtk_window_iconify(GTK_WINDOW(s->window));
  return true;
}

void kwGtkWindows::GetScreenSize(int32_t* width, int32_t* height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may have no primary monitor; the first one then stands in. Without any, the base
  // class answers.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) {
    kwWindowSystem::GetScreenSize(width, height);
    return;
  }
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  *width = r.width;
  *height = r.height;
}

bool kwGtkWindows::WaitForEvents() {
  // Blocks until there is something to do and handles one round of it. Queued repaints also run
  // from here.
  gtk_main_iteration_do(TRUE);
  return true;
}
