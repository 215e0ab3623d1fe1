/*
 * Sends made-up drops to the main window and checks what arrives at ShellCommands::OnDrop. Carry
 * puts an Offer on a private selection and reads it back, which yields genuine GtkSelectionData
 * without a drag. The test then emits "drag-data-received" with that data. The drop is reported
 * from an idle callback, so Flush has to run before the results are compared.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"

namespace {

// paths and keys grow together, one entry for each reported drop, so their sizes also count the
// reports.
struct Drops : ShellCommands {
  std::vector<std::vector<std::string>> paths;
  std::vector<std::pair<bool, bool>> keys;
  void OnCommand(int32_t) override {}
  void OnDrop(const std::vector<std::string>& p, bool shift, bool ctrl) override {
    paths.push_back(p);
    keys.emplace_back(shift, ctrl);
  }
  void OnCloseRequest() override {}
};

struct Offer {
  std::string target;
  std::string bytes;
};

// Runs when the selection's contents are asked for, not when it is set, so the Offer must stay
// alive until Carry has fetched them.
void Give(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
  auto* offer = static_cast<Offer*>(user);
  gtk_selection_data_set(data, gdk_atom_intern(offer->target.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(offer->bytes.data()), static_cast<gint>(offer->bytes.size()));
}

// Selection data as a drop carries it, fetched through a private selection.
GtkSelectionData* Carry(Offer* offer) {
  GtkClipboard* clip = gtk_clipboard_get(gdk_atom_intern_static_string("QUOR_TEST_DROP"));
  GtkTargetEntry target = {const_cast<gchar*>(offer->target.c_str()), 0, 0};
  if (!gtk_clipboard_set_with_data(clip, &target, 1, Give, nullptr, offer)) return nullptr;
  // The result belongs to the caller, which frees it with gtk_selection_data_free.
  return gtk_clipboard_wait_for_contents(clip, gdk_atom_intern(offer->target.c_str(), FALSE));
}

TEST(WindowDrops, UriListsReachTheProgramAsNativePaths) {
  Drops drops;
  std::unique_ptr<ShellView> view = OpenGtkWindow({"Quorinth Vapriller", {}, "", ""}, drops);
  GtkWidget* window = gtktesting::MainWindow();
  ASSERT_NE(window, nullptr);
  gtktesting::Flush();
  GtkTargetList* targets = gtk_drag_dest_get_target_list(window);
  ASSERT_NE(targets, nullptr);
  EXPECT_TRUE(gtk_target_list_find(targets, gdk_atom_intern_static_string("text/uri-list"), nullptr));

  struct Case {
    Offer offer;
    // One inner list for each report; an empty outer list means that OnDrop was not called at all.
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      {{"text/uri-list", "file:///tmp/a%20b.ps\r\nfile:///tmp/caf%E9.ps\r\n"}, {{"/tmp/a b.ps", "/tmp/caf\xe9.ps"}}},
      {{"text/uri-list", "http://example.com/x.ps\r\n"}, {}},
      {{"text/plain", "file:///tmp/a.ps\r\n"}, {}},
  };
  for (Case& c : cases) {
    drops.paths.clear();
    GtkSelectionData* data = Carry(&c.offer);
    ASSERT_NE(data, nullptr) << c.offer.bytes;
    // There is no drag context here, so the modifier keys are read from the default seat's
    // pointer.
    g_signal_emit_by_name(window, "drag-data-received", nullptr, 10, 10, data, 0u, guint(GDK_CURRENT_TIME));
    gtk_selection_data_free(data);
    gtktesting::Flush();
    EXPECT_EQ(drops.paths, c.expected) << c.offer.bytes;
  }
  // Only the first of the three cases has a usable file, and paths is cleared between cases while
  // keys is not, so one entry remains.
  ASSERT_EQ(drops.keys.size(), 1u);
  EXPECT_EQ(drops.keys[0], std::make_pair(false, false));

  // The keys held at the drop.
  struct Held {
    GdkModifierType mods;
    std::pair<bool, bool> shiftCtrl;
  } held[] = {
      {GDK_SHIFT_MASK, {true, false}},
      {GDK_CONTROL_MASK, {false, true}},
      {GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK), {true, true}},
      {GdkModifierType(0), {false, false}},
  };
  // Letting go of every key doubles as a probe: where the display cannot do even that, the rest is
  // skipped.
  if (!gtktesting::HoldModifiers(GdkModifierType(0))) GTEST_SKIP() << "the display cannot hold keys";
  struct LetGo {
    ~LetGo() { gtktesting::HoldModifiers(GdkModifierType(0)); }
  } letGo;  // whatever fails, later tests find no key held
  Offer two{"text/uri-list", "file:///tmp/a.ps\r\n"};
  for (const Held& h : held) {
    drops.keys.clear();
    ASSERT_TRUE(gtktesting::HoldModifiers(h.mods));
    GtkSelectionData* data = Carry(&two);
    ASSERT_NE(data, nullptr);
    g_signal_emit_by_name(window, "drag-data-received", nullptr, 10, 10, data, 0u, guint(GDK_CURRENT_TIME));
    gtk_selection_data_free(data);
    // Let go before the report: what counts is the state at the drop.
    gtktesting::HoldModifiers(GdkModifierType(0));
    gtktesting::Flush();
    // Exactly one report for each drop; its keys must match those held when the signal was
    // emitted, although they are up by the time OnDrop runs.
    ASSERT_EQ(drops.keys.size(), 1u);
    EXPECT_EQ(drops.keys[0], h.shiftCtrl) << h.mods;
  }
}

}  // namespace
