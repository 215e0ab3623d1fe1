// The Job Options dialog, Add Font Name and the compatibility prompt driven through their GTK widgets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "converter/compatprompt.h"
#include "converter/fontfolders.h"
#include "converter/fontnamedialog.h"
#include "converter/joboptionsdialog.h"
#include "converter/shell.h"
#include "converter/writerparams.h"
#include "platform/gtk/gtkboxes.h"
#include "platform/gtk/gtkdialoghost.h"
#include "platform/gtk/gtktesting.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

using Names = std::vector<std::string>;

// The window's dialogs and boxes without the main window; information boxes are only recorded.
struct GtkDialogView : ShellView {
  Names infos;
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool Ask(const std::string&, bool d) override { return d; }
  bool HasWindow() const override { return true; }
  int32_t MessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon, int32_t answer) override {
    return GtkMessageBox(text, buttons, icon, answer);
  }
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override { return GtkRunDialog(spec, proc); }
};

// Shell state, the font folder table and both option records outlive a test, so SetUp resets them.
// A new record is copied over the two, which also replaces lists left by an earlier test. The view
// is taken out in TearDown because it is destroyed with the fixture.
struct GtkJobDialog : ::testing::Test {
  TempFolder t;
  GtkDialogView view;
  void SetUp() override {
    Paths().settingsFile = t.At("quorvapr.conf");
    Shell() = ShellState{};
    SetFontFolderTable({});
    SetView(&view);
    DefaultCompatibility() = PDFCompatibility::PDF12;
    JobOptionsRecord fresh;
    CopyJobOptionsRecord(&fresh, &DefaultJobOptions());
    CopyJobOptionsRecord(&fresh, &PendingJobOptions());
    FontNameChoseNever() = false;
  }
  void TearDown() override {
    SetView(nullptr);
    SetFontFolderTable({});
    Shell() = ShellState{};
  }
  // Opens the file anew, so that the test sees what was written to disk and not what
  // ShellSettings() holds in memory.
  std::string Conf(const char* key) {
    SettingsFile file(Paths().settingsFile);
    std::string v;
    return file.Get("JobOptions", key, &v) ? v : "<absent>";
  }
};

GtkWidget* W(GtkWidget* dialog, int id) {
  GtkWidget* w = gtktesting::ControlWidget(dialog, id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}
void Click(GtkWidget* dialog, int id) { gtk_button_clicked(GTK_BUTTON(W(dialog, id))); }
void Choose(GtkWidget* dialog, int id, int index) { gtk_combo_box_set_active(GTK_COMBO_BOX(W(dialog, id)), index); }
std::string Text(GtkWidget* dialog, int id) { return gtk_entry_get_text(GTK_ENTRY(W(dialog, id))); }
void Type(GtkWidget* dialog, int id, const char* text) { gtk_entry_set_text(GTK_ENTRY(W(dialog, id)), text); }
// Switching pages also runs the dialog's leave and show steps, so an edit on the old page is
// stored in the working copy.
void Tab(GtkWidget* dialog, int page) {
  gtk_notebook_set_current_page(GTK_NOTEBOOK(gtktesting::FindByName(dialog, "pages")), page);
}

// Reads column 0 of each row. gtk_tree_model_get hands out a new string that must be freed; a null
// one becomes an empty text.
Names Rows(GtkTreeModel* model) {
  Names rows;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* s = nullptr;
    gtk_tree_model_get(model, &it, 0, &s, -1);
    rows.emplace_back(s ? s : "");
    g_free(s);
  }
  return rows;
}
Names ComboItems(GtkWidget* dialog, int id) { return Rows(gtk_combo_box_get_model(GTK_COMBO_BOX(W(dialog, id)))); }
Names ListRows(GtkWidget* dialog, int id) { return Rows(gtk_tree_view_get_model(GTK_TREE_VIEW(W(dialog, id)))); }
void SelectRow(GtkWidget* dialog, int id, int row) {
  // The -1 ends the index list; the path belongs to the caller and is freed once the selection has
  // used it.
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(W(dialog, id))), path);
  gtk_tree_path_free(path);
}

// Lets the dialog draw a frame, so that buttons enabled since the last one are drawn so.
void SettleStyles(GtkWidget* dialog) {
  gtktesting::Settle(dialog);
  gtktesting::WaitForFrame(dialog);
}

// Builds a small PFB font file: a text segment, a binary segment and the end mark 80 03. Each
// segment starts with 80, its type and its length in four bytes, lowest first, so the 16 binary
// bytes give 10 00 00 00 in hexadecimal.
std::string Pfb(const std::string& text) {
  auto header = [](int type, size_t length) {
    std::string h = {'\x80', static_cast<char>(type)};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return h;
  };
  std::string binary(16, '\x5A');
  return header(1, text.size()) + text + header(2, binary.size()) + binary + std::string("\x80\x03", 2);
}

TEST_F(GtkJobDialog, InchesTypedGiveSixHundredTwelvePointsShownInOtherUnits) {
  // The handler must be registered before the dialog runs, because RunDefaultJobOptionsDialog
  // returns only after the dialog has closed. The flag proves that the handler ran.
  bool ran = false;
  gtktesting::OnNextModal([&](GtkWidget* d) {
    ran = true;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Quorinth Vapriller - Job Options");
    Choose(d, 1007, 2);
    // 700 points / 72 = 9.7222 inches; the 8.5 typed next gives 8.5 * 72 = 612 points.
    EXPECT_EQ(Text(d, 1005), "9.7222");
    Type(d, 1005, "8.5");
    gtktesting::Leave(W(d, 1005));
    EXPECT_TRUE(gtktesting::SaveScreenshot(d, "joboptions_general"));
    Click(d, kDialogOk);
  });
  DefaultJobOptions().PageWidth = 700;
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogOk);
  ASSERT_TRUE(ran);
  ASSERT_TRUE(Shell().jobOptionsPending);
  // OK only leaves the options pending, so the test applies and saves them itself before it looks
  // at the file.
  MoveJobOptionsRecord(&PendingJobOptions(), &DefaultJobOptions());
  SaveJobOptions(&DefaultJobOptions());
  EXPECT_EQ(Conf("PageWidth"), "612");

  std::string cm, picas;
  gtktesting::OnNextModal([&](GtkWidget* d) {
    Choose(d, 1007, 3);
    cm = Text(d, 1005);
    Choose(d, 1007, 1);
    picas = Text(d, 1005);
    Click(d, kDialogCancel);
  });
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogCancel);
  // 612 points at 28.345 to the centimetre show as 21.5911; at 12 to the pica they are exactly 51,
  // shown without decimals.
  EXPECT_EQ(cm, "21.5911");
  EXPECT_EQ(picas, "51");
}

TEST_F(GtkJobDialog, Level30ShowsZipLabelsAndDefaultsKeepTheUnit) {
  DefaultJobOptions().CompatibilityLevel = PDFCompatibility::PDF11;
  DefaultJobOptions().PageWidth = 700;
  Names before, after;
  std::string width;
  int units = -1;
  gtktesting::OnNextModal([&](GtkWidget* d) {
    Tab(d, 1);
    before = ComboItems(d, 1116);
    Tab(d, 0);
    Choose(d, 1001, 1);
    // Leaving the General page stores level 3.0, and showing the Compression page again takes its
    // labels from the working copy.
    Tab(d, 1);
    after = ComboItems(d, 1116);
    EXPECT_EQ(ComboItems(d, 1135)[2], "ZIP");
    EXPECT_TRUE(gtktesting::SaveScreenshot(d, "joboptions_compression"));
    Tab(d, 3);
    EXPECT_TRUE(gtktesting::SaveScreenshot(d, "joboptions_advanced"));
    Tab(d, 0);
    Choose(d, 1007, 2);
    // Defaults sets the width from 700 back to 612 but keeps inches, so the field shows 612 / 72 =
    // 8.5000.
    Click(d, kJobOptionsDefaults);
    units = gtk_combo_box_get_active(GTK_COMBO_BOX(W(d, 1007)));
    width = Text(d, 1005);
    Click(d, kDialogOk);
  });
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogOk);
  EXPECT_EQ(before[0], "LZW/JPEG High");
  EXPECT_EQ(after, (Names{"ZIP/JPEG High", "ZIP/JPEG Medium High", "ZIP/JPEG Medium", "ZIP/JPEG Medium Low",
                          "ZIP/JPEG Low"}));
  EXPECT_EQ(units, 2);
  EXPECT_EQ(width, "8.5000");
  EXPECT_EQ(PendingJobOptions().PageSizeUnits, 2);
  EXPECT_EQ(PendingJobOptions().PageWidth, 612);
}

TEST_F(GtkJobDialog, FontListsThroughTheWidgets) {
  t.MakeFolder("fonts");
  t.Write("fonts/a.pfb", Pfb("%!PS-AdobeFont-1.0: Alpha\n/FontName /Alpha def\n"));
  SetFontFolderTable({t.At("fonts")});
  const char* never[] = {"/Courier"};
  DefaultJobOptions().NeverInclude = MakeFontNameList(never, 1);

  Names always1, never1, always2, never2, always3, left3;
  std::string boxText;
  gtktesting::OnNextModal([&](GtkWidget* d) {
    Tab(d, 2);
    // A name typed without a slash, then Done.
    gtktesting::OnNextModal([&](GtkWidget* f) {
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(f)), "Quorinth Vapriller - Add Font Name");
      Type(f, kFontNameEdit, "Helve tica");
      // The entry drops the blank; the leading slash is added only afterwards, so the list gets
      // /Helvetica.
      EXPECT_EQ(Text(f, kFontNameEdit), "Helvetica");
      EXPECT_TRUE(gtktesting::SaveScreenshot(f, "add_font_name"));
      // OK takes the name and opens the dialog again for another, so a second handler has to be
      // waiting to close it.
      gtktesting::OnNextModal([](GtkWidget* again) { Click(again, kDialogCancel); });
      Click(f, kDialogOk);
    });
    Click(d, 906);
    always1 = ListRows(d, 907);

    // Never to Always asks; Cancel leaves both lists.
    SelectRow(d, 908, 0);
    gtktesting::OnNextModal([&](GtkWidget* box) {
      EXPECT_TRUE(gtktesting::SaveScreenshot(box, "embed_warning"));
      gtktesting::Respond(box, kDialogCancel);
    });
    Click(d, 909);
    always2 = ListRows(d, 907);
    never2 = ListRows(d, 908);

    // A folder's fonts moved to Always stay in the folder's list.
    Choose(d, 903, 1);
    SelectRow(d, 904, 0);
    Click(d, 909);
    // /Alpha comes before /Helvetica although it was added later, so new names are not simply put
    // at the end.
    always3 = ListRows(d, 907);
    // The moved name is selected in the Always list, so both arrows and Remove work on it.
    EXPECT_TRUE(gtk_widget_is_sensitive(W(d, 909)));
    EXPECT_TRUE(gtk_widget_is_sensitive(W(d, 905)));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(W(d, 909))), " <<");
    left3 = ListRows(d, 904);
    SettleStyles(d);
    EXPECT_TRUE(gtktesting::SaveScreenshot(d, "joboptions_fonts"));
    Click(d, kDialogOk);
  });
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogOk);
  EXPECT_EQ(always1, Names{"/Helvetica"});
  EXPECT_EQ(always2, Names{"/Helvetica"});
  EXPECT_EQ(never2, Names{"/Courier"});
  EXPECT_EQ(always3, (Names{"/Alpha", "/Helvetica"}));
  EXPECT_EQ(left3, Names{"/Alpha"});
  char* a = PendingJobOptions().AlwaysInclude;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "/Alpha");
  // The second entry starts 42 bytes in, whatever the length of the first name.
  EXPECT_STREQ(a + kFontNameEntry, "/Helvetica");
}

TEST_F(GtkJobDialog, CancelLeavesTheSettingsFileAsItWas) {
  SaveJobOptions(&DefaultJobOptions());
  std::string before = t.Read("quorvapr.conf");
  gtktesting::OnNextModal([&](GtkWidget* d) {
    Type(d, 1005, "100");
    // Two kinds of edit are covered: the width is stored in the working copy by the page switch,
    // while the click on 1201 is still only on its page when Cancel comes.
    gtktesting::Leave(W(d, 1005));
    Tab(d, 3);
    Click(d, 1201);
    Click(d, kDialogCancel);
  });
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogCancel);
  EXPECT_FALSE(Shell().jobOptionsPending);
  EXPECT_EQ(t.Read("quorvapr.conf"), before);
}

TEST_F(GtkJobDialog, TheCompatibilityPromptOpensAnswersAndCloses) {
  // Closing the prompt with Escape counts as an answer: 2.1 is stored, just as the button stores
  // 3.0.
  struct Case {
    bool escape;
    const char* stored;
  } cases[] = {{false, "3.0"}, {true, "2.1"}};
  for (const auto& c : cases) {
    // Without DefaultCompatibility in the file the prompt appears; the file is rewritten for each
    // case because the case before has stored an answer.
    t.Write("quorvapr.conf", "[JobOptions]\nPageWidth=700\n");
    ShellSettings().Refresh();
    bool shown = false;
    gtktesting::OnNextModal([&](GtkWidget* d) {
      shown = true;
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Select Compatibility Option");
      if (c.escape) {
        gtktesting::PressKey(d, GDK_KEY_Escape, GdkModifierType(0));
      } else {
        EXPECT_TRUE(gtktesting::SaveScreenshot(d, "compat_prompt"));
        Click(d, kCompat30);
      }
    });
    JobOptionsRecord r;
    EXPECT_TRUE(LoadJobOptions(&r));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Conf("DefaultCompatibility"), c.stored);
    // The other settings are read in the same load that asked.
    EXPECT_EQ(r.PageWidth, 700);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
