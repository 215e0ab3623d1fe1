/*
 * Holds a six-level path from page down to blob through the blackboard tree and shows the printed
 * details of the object at one of those levels. Building a path finds the object's own level,
 * climbs by parent pointers and then descends by first children. Stepping moves along siblings and
 * carries into the level above at either end. The dialog prints whichever level is current, and
 * the level chosen in the combo box is the one that Prev and Next move. Path entries are plain
 * pointers into the tree, which nothing here deletes, so the objects must outlive the path.
 */
#include "recognizer/app/bboinfo.h"

#include <sstream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/fontsegdata.h"

namespace {

const int32_t kLevelTypes[kPathLevels] = {BBO_PAGE, BBO_TEXT_REGION, BBO_TEXT_LINE, BBO_WORD, BBO_CHAR, BBO_BLOB};

kwBBOInfoDlg*& OpenDialog() {
  static kwBBOInfoDlg* dialog = nullptr;
  return dialog;
}

// The index-th child of the type (in child order), none when there is none;
// -1 asks for the last one.
kwBBO* ChildOfType(kwBBO* parent, int32_t type, int32_t index) {
  if (!parent) return nullptr;
  kwBBOList& children = parent->GetChildren();
  kwBBO* last = nullptr;
  int32_t seen = 0;
  for (int32_t i = 0; i < children.Count(); ++i) {
    kwBBO* c = children.ItemAt(i);
    if (!c || c->GetType() != type) continue;
    // With index -1 this test cannot match, since seen starts at 0, so the loop runs to the end
    // and last holds the final child of the type.
    if (seen++ == index) return c;
    last = c;
  }
  return index < 0 ? last : nullptr;
}

}  // namespace

kwBBOInfoDlg* GetOpenInfoDialog() { return OpenDialog(); }

void kwBBOInfoPath::Take(int32_t level, kwBBO* object) {
  kwBBOInfoLevel& l = levels[level];
  l.object = object;
  l.index = l.count = 0;
  // The page level, or an object without a parent, keeps index and count at 0, which Step sees as
  // being at both ends.
  if (!object || level == 0 || !object->GetParent()) return;
  kwBBO* parent = object->GetParent();
  l.count = parent->CountChildrenOfType(l.type);
  for (int32_t i = 0; i < l.count; ++i)
    if (ChildOfType(parent, l.type, i)->GetSerial() == object->GetSerial()) l.index = i;
}

// Once one level has no child, ChildOfType gets a null parent and returns null, so the remaining
// levels are emptied too instead of keeping objects of the previous branch.
void kwBBOInfoPath::FillBelow(int32_t level) {
  for (int32_t i = level + 1; i < count; ++i) {
    kwBBO* child = ChildOfType(levels[i - 1].object, levels[i].type, 0);
    Take(i, child);
  }
}

void kwBBOInfoPath::Build(kwBBO* object) {
  count = kPathLevels;
  current = -1;
  for (int32_t i = 0; i < kPathLevels; ++i) {
    levels[i].type = kLevelTypes[i];
    levels[i].typeName = FindNameById(kBBOTypeNames, kLevelTypes[i]);
    levels[i].object = nullptr;
    levels[i].index = levels[i].count = -1;
    // A null object or a type outside the table leaves current at -1, and the path stays empty.
    if (object && object->GetType() == kLevelTypes[i]) current = static_cast<int16_t>(i);
  }
  if (current < 0) return;
  Take(current, object);
  for (int32_t i = current - 1; i >= 0; --i) {
    kwBBO* parent = levels[i + 1].object ? levels[i + 1].object->GetParent() : nullptr;
    if (!parent) break;
    Take(i, parent);
  }
  for (int32_t i = current + 1; i < count; ++i) {
    kwBBO* child = ChildOfType(levels[i - 1].object, levels[i].type, 0);
    if (!child) break;
    Take(i, child);
  }
}

// For the second of two words in a line, index 1 >= 2 - 1 is an end: the line level steps first,
// then the word level takes the first word of the new line. Recursion stops with false at level 0,
// before any Take has run.
bool kwBBOInfoPath::Step(int32_t a, bool forward, bool refreshBelow) {
  if (a <= 0 || a >= count) return false;
  kwBBOInfoLevel& l = levels[a];
  if (!l.object) return false;
  const bool atEnd = forward ? l.index >= l.count - 1 : l.index <= 0;
  if (atEnd) {
    // The recursive call skips the refresh because this level picks its own child next, and the
    // outermost call refills what lies below.
    if (!Step(a - 1, forward, false)) return false;
    // Going backward enters the previous parent at its last child.
    Take(a, ChildOfType(levels[a - 1].object, l.type, forward ? 0 : -1));
  } else {
    kwBBO* parent = l.object->GetParent();
    Take(a, ChildOfType(parent, l.type, l.index + (forward ? 1 : -1)));
  }
  if (refreshBelow) FillBelow(a);
  return true;
}

kwBBOInfoDlg::kwBBOInfoDlg(kwWinBase* parent, kwBBO* object, bool fontSegregation)
    : kwModalDlg(parent), fontSeg_(fontSegregation) {
  path_.Build(object);
  OpenDialog() = this;
}

kwBBOInfoDlg::~kwBBOInfoDlg() {
  // A newer dialog may have registered since, and its entry must survive this destructor.
  if (OpenDialog() == this) OpenDialog() = nullptr;
}

void kwBBOInfoDlg::ShowBBO(kwBBO* object, bool fontSegregation) {
  path_.Build(object);
  fontSeg_ = fontSegregation;
  // Without controls the path and mode still change, so DetailsText already answers for the new
  // object.
  if (DialogControls* c = Controls()) {
    c->SetChecked(kInfoFontSeg, fontSeg_);
    c->Choose(kInfoTypeCombo, path_.current);
  }
  Refresh();
}

bool kwBBOInfoDlg::OnInitDialog() {
  DialogControls* c = Controls();
  if (!c) return true;
  c->SetChecked(kInfoFontSeg, fontSeg_);
  std::vector<std::string> names;
  // Names go in by level order, so a combo index is also a path level; OnNotify relies on this.
  for (int32_t i = 0; i < path_.count && path_.levels[i].typeName; ++i) names.push_back(path_.levels[i].typeName);
  c->SetItems(kInfoTypeCombo, names);
  c->Choose(kInfoTypeCombo, path_.current);
  Refresh();
  c->Focus(kInfoNext);
  return true;
}

bool kwBBOInfoDlg::OnNotify(int32_t id) {
  if (id == kInfoTypeCombo && Controls()) {
    path_.current = static_cast<int16_t>(Controls()->Chosen(kInfoTypeCombo));
    Refresh();
  }
  return true;
}

int32_t kwBBOInfoDlg::OnControl(int32_t id) {
  if (id == kDialogCancel) return 0;
  if (id == kInfoPrev || id == kInfoNext) {
    // At the first or last object the step fails and the shown text stays as it is.
    if ((id == kInfoNext ? path_.Next(path_.current) : path_.Prev(path_.current))) Refresh();
  } else if (id == kInfoFontSeg && Controls()) {
    fontSeg_ = Controls()->Checked(kInfoFontSeg);
    Refresh();
  }
  return 1;
}

std::string kwBBOInfoDlg::DetailsText() const {
  if (path_.current < 0 || path_.current >= path_.count) return std::string();
  kwBBO* object = path_.levels[path_.current].object;
  if (!object) return std::string();
  std::ostringstream out;
  if (object->GetType() == BBO_CHAR && fontSeg_) {
    auto* ch = dynamic_cast<KW_CHAR*>(object);
    if (kwFontSegData* data = ch ? ch->GetFontSegData() : nullptr)
      data->Print(out);
    else
      out << "No font segregation data was collected for this char\n";
  } else {
    object->PrintDetails(out);
  }
  std::string text;
  for (char ch : out.str()) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  return text;
}

void kwBBOInfoDlg::Refresh() {
  if (path_.current < 0 || !Controls()) return;
  Controls()->SetText(kInfoText, DetailsText());
}
