// The main window's menu and the program's accelerators from the language
// library: the items the build's library holds, greyed or enabled as the
// window answers when a popup opens, and keys that send their commands
// through the message loop.
#include "recognizer/app/menu.h"

#include <string>
#include <vector>

#include "recognizer/app/accelerators.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/app/mainwindow.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/testks/recenv.h"

namespace {

// A main window that writes down the commands and menu items that reach it.
class RecordingMain : public kwMainWindow {
 public:
  RecordingMain() : kwMainWindow("main") {}
  bool OnCommand(int32_t id) override {
    commands.push_back(id);
    // Only kCommandNothing goes on to the base class; the other commands are written down and
    // reported as handled, so their usual handling does not run.
    return id == kCommandNothing ? kwMainWindow::OnCommand(id) : true;
  }
  bool OnMenuSelect(int32_t item, bool isPlainItem) override {
    selected.push_back(item);
    return kwMainWindow::OnMenuSelect(item, isPlainItem);
  }
  // Answers from the list the test filled; with an empty list every command is greyed.
  bool IsCommandEnabled(int32_t id) override {
    for (int32_t e : enabled)
      if (e == id) return true;
    return false;
  }
  std::vector<int32_t> commands, selected, enabled;
};

// A child that writes down the keys it gets.
class KeyChild : public kwWindow {
 public:
  explicit KeyChild(kwWindow* parent) : kwWindow(parent, "child", 7) {
    rect_ = kwRect(0, 50, 0, 50);
    style_.visible = 1;
  }
  bool OnKeyDown(int32_t key, kwModifiers) override {
    keys.push_back(key);
    return true;
  }
  bool OnChar(int32_t c, kwModifiers) override {
    // Characters are stored negated so that one list can hold both kinds: the key 'Q' is 81, while
    // the character 'Q' would be -81.
    keys.push_back(-c);
    return true;
  }
  std::vector<int32_t> keys;
};

class MenuTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // A fatal failure here makes the test framework skip the test body.
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
  }
  // Writes the text as a library file in the test's home folder and loads it in place of the
  // library in force, so later lookups see only this text.
  void LoadLibrary(const std::string& text) {
    home_.Write("test.lng", text);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(LoadLanguageLibrary(home_.At("test.lng").c_str()), kStatusOk);
  }
  // Makes a key-down message; a test that needs another event changes the field afterwards.
  static kwViewMessage Key(int32_t key, bool control = false, bool shift = false) {
    kwViewMessage m;
    m.event = kwViewEvent::kKeyDown;
    m.value = key;
    m.modifiers.control = control ? 1 : 0;
    m.modifiers.shift = shift ? 1 : 0;
    return m;
  }
};

TEST_F(MenuTest, TheLanguageLibraryHoldsTheMainMenuWithItsFourCommands) {
  kwMenu* menu = kwMenu::Load("KWMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->PopupCount(), 2);
  EXPECT_STREQ(menu->PopupText(0), "&File");
  EXPECT_STREQ(menu->PopupText(1), "&Help");
  std::vector<std::pair<int32_t, int32_t>> items;  // {popup, id}
  // The pairs keep the order of the resource, so the comparison also checks the order. Separators
  // show up with id 0.
  for (int32_t i = 0; i < menu->ItemCount(); ++i) items.emplace_back(menu->Item(i).popup, menu->Item(i).id);
  EXPECT_EQ(items, (std::vector<std::pair<int32_t, int32_t>>{
                       {0, kCommandNothing}, {0, 0}, {0, kCommandClose}, {1, kCommandHelp}, {1, 0}, {1, kCommandAbout}}));
  ASSERT_NE(menu->FindItem(kCommandAbout), nullptr);
  EXPECT_STREQ(menu->FindItem(kCommandAbout)->text, "&About Scrivan Server...");
  EXPECT_EQ(menu->FindItem(0), nullptr);  // a separator is no command
  // Load gives the menu to its caller, who has to delete it; the class's own operator delete
  // returns the block to the pool.
  delete menu;
}

TEST_F(MenuTest, AMenuWithALineItDoesNotUnderstandIsNone) {
  // 64 characters, the shortest text that no longer fits an item.
  const std::string longText(kMenuTextChars + 1, 'x');
  const struct {
    const char* why;
    std::string body;
  } rows[] = {
      {"item outside a popup", "ITEM\t3001\tClose\n"},
      {"popup never closed", "POPUP\tFile\nITEM\t3001\tClose\n"},
      {"popup inside a popup", "POPUP\tFile\nPOPUP\tMore\nENDPOPUP\nENDPOPUP\n"},
      {"id not a number", "POPUP\tFile\nITEM\t30x1\tClose\nENDPOPUP\n"},
      {"id 0", "POPUP\tFile\nITEM\t0\tClose\nENDPOPUP\n"},
      {"item without text", "POPUP\tFile\nITEM\t3001\nENDPOPUP\n"},
      {"text too long", "POPUP\tFile\nITEM\t3001\t" + longText + "\nENDPOPUP\n"},
      {"unknown line", "POPUP\tFile\nBUTTON\t3001\tClose\nENDPOPUP\n"},
  };
  for (const auto& row : rows) {
    // Each body stands in a well-formed MENU and END frame, so the fault named in the row is what
    // makes Load return null.
    LoadLibrary("MENU\tKWMenu\n" + row.body + "END\n");
    EXPECT_EQ(kwMenu::Load("KWMenu"), nullptr) << row.why;
  }
  // The counterpart that must load: the same frame with a comment line and a closed popup. It is
  // asked for in lower case, which shows that the name lookup ignores case.
  LoadLibrary("MENU\tKWMenu\n# a comment\nPOPUP\tFile\nITEM\t3001\tClose\nENDPOPUP\nEND\n");
  kwMenu* menu = kwMenu::Load("kwmenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->ItemCount(), 1);
  delete menu;
}

TEST_F(MenuTest, AMainWindowShowsTheMenuAndAnOpeningPopupGreysWhatTheWindowDoesNotEnable) {
  RecordingMain main;
  main.enabled = {kCommandNothing};
  ASSERT_EQ(main.Create(true), kStatusOk);
  kwHeadlessWindows& screen = HeadlessWindows();
  const kwHeadlessWindows::Surface* s = screen.Find(main.GetHandle());
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->menu, nullptr);
  // The surface holds the window's own menu, not a copy, so greying an item through one shows in
  // the other.
  EXPECT_EQ(s->menu, main.GetMenu());
  // The File popup opens: Keep Working enabled, Close greyed; Help not yet looked at.
  screen.OpenMenuPopup(main.GetHandle(), 0);
  // Runs the queued messages, in which the window answers for the popup's items, before those
  // items are checked.
  screen.Pump();
  EXPECT_TRUE(main.GetMenu()->FindItem(kCommandNothing)->enabled);
  EXPECT_FALSE(main.GetMenu()->FindItem(kCommandClose)->enabled);
  EXPECT_TRUE(main.GetMenu()->FindItem(kCommandHelp)->enabled);
  // A greyed item cannot be chosen, so Close appears in neither list below.
  EXPECT_FALSE(screen.ChooseMenuItem(main.GetHandle(), kCommandClose));
  EXPECT_TRUE(screen.ChooseMenuItem(main.GetHandle(), kCommandNothing));
  screen.Pump();
  EXPECT_EQ(main.commands, (std::vector<int32_t>{kCommandNothing}));
  EXPECT_EQ(main.selected, (std::vector<int32_t>{kCommandNothing}));
  // The system menu is not the window's to enable.
  kwViewMessage system;
  // The value 1 would be the index of the Help popup, but code 1 marks the system menu. Were the
  // code ignored, Help would be greyed here, since this window enables only kCommandNothing.
  system.event = kwViewEvent::kMenuPopup;
  system.value = 1;
  system.code = 1;
  screen.Post(main.GetHandle(), system);
  screen.Pump();
  EXPECT_TRUE(main.GetMenu()->FindItem(kCommandHelp)->enabled);
  // The plain main window enables nothing: every item greyed once its popup opens.
  kwMainWindow plain("plain");
  ASSERT_EQ(plain.Create(true), kStatusOk);
  screen.OpenMenuPopup(plain.GetHandle(), 0);
  // Items are greyed popup by popup, so both must be opened before all four commands can be
  // checked.
  screen.OpenMenuPopup(plain.GetHandle(), 1);
  screen.Pump();
  for (int32_t id : {kCommandClose, kCommandHelp, kCommandAbout, kCommandNothing})
    EXPECT_FALSE(plain.GetMenu()->FindItem(id)->enabled) << id;
}

TEST_F(MenuTest, AMainWindowWithoutTheMenuIsNotMade) {
  LoadLibrary("2601\tTitle\n");
  RecordingMain main;
  // The library loaded above holds a single text and no menu, so creation fails and the window
  // keeps no menu.
  EXPECT_EQ(main.Create(true), kStatusNoDrawingContext);
  EXPECT_EQ(main.GetMenu(), nullptr);
}

TEST_F(MenuTest, AcceleratorKeysAreReadWithTheirModifiers) {
  // Function keys run from 112 for F1 to 123 for F12, which is 111 plus the number, so F0 and F13
  // are refused. Letters come out in upper case: "ctrl+shift+a" gives 'A' with both modifiers set.
  const struct {
    const char* text;
    bool good;
    int32_t key;
    bool control, shift;
  } rows[] = {
      {"F1", true, 112, false, false},     {"F12", true, 123, false, false},   {"Ctrl+Q", true, 'Q', true, false},
      {"ctrl+shift+a", true, 'A', true, true}, {"Shift+Escape", true, 27, false, true}, {"7", true, '7', false, false},
      {"PageDown", true, 34, false, false}, {"F13", false, 0, false, false},  {"F0", false, 0, false, false},
      {"Ctrl+", false, 0, false, false},   {"QQ", false, 0, false, false},    {"Alt+Q", false, 0, false, false},
  };
  for (const auto& row : rows) {
    kwAccelerator a;
    ASSERT_EQ(ParseAcceleratorKeys(row.text, &a), row.good) << row.text;
    // The key and modifier columns of a refused row are only fillers, so they are not compared.
    if (!row.good) continue;
    EXPECT_EQ(a.key, row.key) << row.text;
    EXPECT_EQ(a.control != 0, row.control) << row.text;
    EXPECT_EQ(a.shift != 0, row.shift) << row.text;
  }
  // In turn: no command, command 0, letters after the number, an unknown modifier and an unknown
  // keyword. One such line is enough for the whole table to be refused.
  for (const char* bad : {"KEY\tF1\n", "KEY\tF1\t0\n", "KEY\tF1\t3002x\n", "KEY\tAlt+X\t3002\n", "BUTTON\tF1\t3002\n"}) {
    LoadLibrary(std::string("ACCELERATORS\tscrivserve\n") + bad + "END\n");
    EXPECT_EQ(LoadAcceleratorTable("scrivserve"), nullptr) << bad;
  }
}

TEST_F(MenuTest, AKeyOfTheProgramsTableSendsItsCommandToTheMainWindowFromAnyWindow) {
  kwAcceleratorTable* table = LoadAcceleratorTable(FindText(kTextProgramName));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LoadAcceleratorTable("nothing"), nullptr);
  RecordingMain main;
  ASSERT_EQ(main.Create(true), kStatusOk);
  KeyChild child(&main);
  ASSERT_EQ(child.Create(true), kStatusOk);
  // From here on the loop compares keys with the table before the target window gets them, and
  // sends a match to the main window as a command.
  SetLoopAccelerators(main.GetHandle(), table);
  kwHeadlessWindows& screen = HeadlessWindows();
  screen.Post(child.GetHandle(), Key(112));                 // F1: help
  screen.Post(child.GetHandle(), Key('Q', true));           // Ctrl+Q: close
  screen.Post(child.GetHandle(), Key('Q'));                 // Q alone is a key
  screen.Post(child.GetHandle(), Key(112, false, true));    // Shift+F1 is not in the table
  kwViewMessage up = Key(112);
  up.event = kwViewEvent::kKeyUp;
  screen.Post(child.GetHandle(), up);                       // only a key going down is translated
  screen.Pump();
  EXPECT_EQ(main.commands, (std::vector<int32_t>{kCommandHelp, kCommandClose}));
  // Plain Q and Shift+F1 matched no entry and went to the child. F1 and Ctrl+Q were turned into
  // commands and never reached it, and the key going up is no key-down.
  EXPECT_EQ(child.keys, (std::vector<int32_t>{'Q', 112}));
  // Without the loop's table the keys are only keys.
  SetLoopAccelerators(0, nullptr);
  screen.Post(child.GetHandle(), Key(112));
  screen.Pump();
  // Still the two commands from before: F1 now arrives at the child as a key.
  EXPECT_EQ(main.commands.size(), 2u);
  EXPECT_EQ(child.keys.back(), 112);
  // The loop was given a null table above, so it no longer points at this one.
  delete table;
}

}  // namespace
