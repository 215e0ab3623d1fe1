/*
 * Drives the open, save and folder choosers as a user would and compares the paths they answer
 * byte for byte. Each test fills a temporary folder and registers a handler before it calls the
 * chooser, because the call returns only once the handler has answered. The handler checks the
 * chooser's folder and action, then picks a path or cancels. Names that are not UTF-8 are used on
 * purpose, since the answers must be native file names.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gtkchooser.h"
#include "platform/gtk/gtktesting.h"
#include "tests/tempdir.h"

namespace {

// Copies the folder and frees GTK's string; a chooser without a current folder gives an empty
// string.
std::string CurrentFolder(GtkWidget* chooser) {
  gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  std::string out = f ? f : "";
  g_free(f);
  return out;
}

TEST(Choosers, OpenStartsInTheFolderAndAnswersNativeNames) {
  TempFolder dir;
  dir.Write("a b.ps", "%!\n");
  dir.Write("caf\xe9.ps", "%!\n");  // not UTF-8
  dir.Write("fig.eps", "%!\n");
  for (const std::string& name : {std::string("a b.ps"), std::string("caf\xe9.ps")}) {
    bool ran = false;
    gtktesting::OnNextModal([&](GtkWidget* chooser) {
      ran = true;
      EXPECT_EQ(CurrentFolder(chooser), dir.path);
      EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
      GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
      std::vector<std::string> names;
      for (GSList* f = filters; f; f = f->next) names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      // The list is the caller's to free, but the filters in it stay with the chooser.
      g_slist_free(filters);
      EXPECT_EQ(names.size(), 3u);
      // EXPECT_EQ goes on after a failure, so the size is tested again before indexing.
      if (names.size() == 3u) {
        EXPECT_NE(names[0].find("*.ps"), std::string::npos);
        EXPECT_NE(names[1].find("*.eps"), std::string::npos);
      }
      EXPECT_TRUE(gtktesting::AnswerChooser(chooser, dir.At(name))) << name;
    });
    std::string path;
    EXPECT_TRUE(GtkChooseOpenFile(dir.path, &path));
    EXPECT_TRUE(ran);
    EXPECT_EQ(path, dir.At(name));
  }

  gtktesting::OnNextModal([&](GtkWidget* chooser) { gtktesting::Respond(chooser, GTK_RESPONSE_CANCEL); });
  // A cancelled chooser must leave the caller's path alone, so it starts with a value that would
  // show a change.
  std::string path = "unchanged";
  EXPECT_FALSE(GtkChooseOpenFile(dir.path, &path));
  EXPECT_EQ(path, "unchanged");
}

TEST(Choosers, SaveOffersTheNameAndConfirmsOverwriting) {
  TempFolder dir;
  dir.MakeFolder("out\xe9");  // a folder name that is not UTF-8
  gtktesting::OnNextModal([&](GtkWidget* chooser) {
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    EXPECT_EQ(CurrentFolder(chooser), dir.At("out\xe9"));
    gchar* name = gtk_file_chooser_get_current_name(fc);
    EXPECT_STREQ(name, "x.pdf");
    g_free(name);
    EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(fc));
    EXPECT_TRUE(gtktesting::SaveScreenshot(chooser, "chooser_save"));
    // The folder part is not UTF-8 while the file name is, so one path mixes both and must come
    // back unconverted.
    EXPECT_TRUE(gtktesting::AnswerChooser(chooser, dir.At("out\xe9/r\xc3\xa9sum\xc3\xa9.pdf")));
  });
  std::string path;
  EXPECT_TRUE(GtkChooseSaveFile(dir.At("out\xe9"), "x.pdf", &path));
  EXPECT_EQ(path, dir.At("out\xe9/r\xc3\xa9sum\xc3\xa9.pdf"));
}

TEST(Choosers, FolderChoice) {
  TempFolder dir;
  dir.MakeFolder("watch/in");
  gtktesting::OnNextModal([&](GtkWidget* chooser) {
    // The chooser starts in the parent, so the answer "watch/in" can't simply be the starting
    // folder handed back.
    EXPECT_EQ(CurrentFolder(chooser), dir.At("watch"));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(gtktesting::AnswerChooser(chooser, dir.At("watch/in")));
  });
  std::string path;
  EXPECT_TRUE(GtkChooseFolder(dir.At("watch"), &path));
  EXPECT_EQ(path, dir.At("watch/in"));
}

}  // namespace
