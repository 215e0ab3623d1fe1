// The Watched Folders dialog model: the settings copy, the list and its folders' own options.
#include "converter/watchdialog.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "converter/optionsfile.h"
#include "converter/shell.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Strips every trailing slash but keeps a lone "/": "/jobs//" becomes "/jobs", and "/" stays as it
// is. Folder comparisons rely on this form.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The root is special-cased so that "/" gives "/dprefs" rather than "//dprefs".
std::string Dprefs(const std::string& folder) { return (folder == "/" ? "" : folder) + "/dprefs"; }

// The shell string serves as the printf format, with the folder as its one argument. The buffer
// allows 256 bytes beyond the path for the message text; anything longer is cut by snprintf.
void ShowWithFolder(int32_t id, const std::string& folder) {
  std::vector<char> buffer(folder.size() + 256);
  std::snprintf(buffer.data(), buffer.size(), ShellString(id), folder.c_str());
  ShowText(buffer.data());
}

// Drops everything but digits and stops adding at the limit: "1a2b3" with a limit of 2 gives "12".
std::string Digits(const std::string& text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9' && out.size() < limit) out += c;
  }
  return out;
}

// Expects digits only, as Digits leaves them. Empty text counts as 0, which Ok then passes through
// the range clamp.
int32_t Number(const std::string& digits) {
  int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  if (digits.empty()) return 0;
  return static_cast<int32_t>(n);
}

}  // namespace

// Returns the folder in the form to be listed, or empty when it is refused; a refusal of a
// non-empty path shows a message first.
std::string ValidateNewFolder(const std::string& chosen, const std::vector<std::string>& listed) {
  std::string folder = WithoutTrailingSlash(AbsolutePath(chosen));
  if (folder.empty()) return "";
  std::string last = folder.substr(folder.rfind('/') + 1);
  // A choice ending in "in", in any letter case, stands for the watched folder it belongs to. This
  // comes before the duplicate check so that the check sees the name that would be listed.
  if (::strcasecmp(last.c_str(), "in") == 0) folder = FolderOfSubfolder(folder);
  for (const auto& l : listed) {
    if (::strcasecmp(WithoutTrailingSlash(l).c_str(), folder.c_str()) == 0) {
      ShowWithFolder(61, folder);
      return "";
    }
  }
  // The list value separates folders with "|" and holds paths of kPathField bytes.
  if (folder.find('|') != std::string::npos || folder.size() >= static_cast<size_t>(kPathField)) {
    ShowText("The folder " + folder + " cannot be watched: its path is too long or holds \"|\".");
    return "";
  }
  // Comes last, so that a path refused for its name, length or duplication never gets this far.
  if (!MakeInAndOut(folder)) {
    ShowWithFolder(62, folder);
    return "";
  }
  return folder;
}

WatchedFoldersModel::WatchedFoldersModel() {
  settings_ = WatchedFolders();
  // Both numbers are clamped before their texts are made, so the fields open with the same values
  // as the settings copy.
  settings_.interval = ClampDialogValue(settings_.interval, 1, 10000, ShellString(71), nullptr);
  settings_.purgeAge = ClampDialogValue(settings_.purgeAge, 1, 365, ShellString(70), nullptr);
  intervalText_ = std::to_string(settings_.interval);
  ageText_ = std::to_string(settings_.purgeAge);
  for (const auto& f : settings_.folders) {
    Row r;
    r.folder = f;
    r.mark = MarkOf(f);
    rows_.push_back(std::move(r));
  }
}

WatchedFoldersModel::~WatchedFoldersModel() = default;

// A regular dprefs file decides first; only without one does the folder's own existence matter.
WatchedFolderMark WatchedFoldersModel::MarkOf(const std::string& folder) {
  struct stat st;
  if (::stat(Dprefs(folder).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return kMarkChanged;
  return IsFolder(folder) ? kMarkWatched : kMarkNone;
}

std::string WatchedFoldersModel::Text(int32_t id) const {
  if (id == kWfInterval) return intervalText_;
  if (id == kWfPurgeAge) return ageText_;
  return "";
}

bool WatchedFoldersModel::Checked(int32_t id) const {
  if (id == kWfDeleted) return settings_.deletePostScript != 0;
  if (id == kWfMoved) return settings_.deletePostScript == 0;
  if (id == kWfPurge) return settings_.purgeOut != 0;
  return false;
}

bool WatchedFoldersModel::Enabled(int32_t id) const {
  switch (id) {
    case kWfAdd:
      return RowCount() < kMostWatchedFolders;
    case kWfRemove:
      return HasRow();
    case kWfEditOptions:
      // Editing needs a folder that exists now, so this asks the disk each time instead of
      // trusting the row's mark.
      return HasRow() && IsFolder(RowFolder(selected_));
    case kWfClearOptions:
      return HasRow() && RowMark(selected_) == kMarkChanged;
    default:
      return true;
  }
}

std::string WatchedFoldersModel::RowText(int32_t row) const { return AbbreviatePath(RowFolder(row)); }

void WatchedFoldersModel::SetText(int32_t id, const std::string& text) {
  if (id != kWfInterval && id != kWfPurgeAge) return;
  (id == kWfInterval ? intervalText_ : ageText_) = Digits(text, static_cast<size_t>(TextLimit(id)));
  changed_ = true;
}

// Copies the typed text into the settings without any range check; Ok does the clamping.
void WatchedFoldersModel::TakeNumber(int32_t id) {
  if (id == kWfInterval) settings_.interval = Number(intervalText_);
  if (id == kWfPurgeAge) settings_.purgeAge = Number(ageText_);
}

void WatchedFoldersModel::KillFocus(int32_t id) { TakeNumber(id); }

// Changes only this model. Settings, dprefs files and removals reach the disk when kWfOk runs Ok.
void WatchedFoldersModel::Click(int32_t id) {
  switch (id) {
    case kWfMoved:
    case kWfDeleted: {
      int32_t v = id == kWfDeleted ? 1 : 0;
      // Clicking the choice already in force does not count as a change.
      if (v != settings_.deletePostScript) changed_ = true;
      settings_.deletePostScript = v;
      break;
    }
    case kWfPurge:
      settings_.purgeOut = !settings_.purgeOut;
      changed_ = true;
      break;
    case kWfRemove:
      if (!HasRow()) break;
      rows_.erase(rows_.begin() + selected_);
      changed_ = true;
      // Keeps the selection in range after removing the last row: with three rows and row 2
      // removed, row 1 is selected; removing the only row gives -1, no selection.
      if (selected_ >= RowCount()) selected_ = RowCount() - 1;
      break;
    case kWfClearOptions:
      if (!HasRow()) break;
      // Only notes the removal and drops any held edits; the dprefs file stays until Ok unlinks
      // it.
      rows_[static_cast<size_t>(selected_)].state = kOptionsRemoved;
      rows_[static_cast<size_t>(selected_)].options.reset();
      rows_[static_cast<size_t>(selected_)].mark = kMarkWatched;
      optionsChanged_ = true;
      break;
    case kWfOk:
      Ok();
      break;
    default:
      break;
  }
}

void WatchedFoldersModel::Select(int32_t row) { selected_ = row >= 0 && row < RowCount() ? row : -1; }

bool WatchedFoldersModel::DoubleClick(int32_t row) {
  Select(row);
  return Enabled(kWfEditOptions);
}

bool WatchedFoldersModel::AddFolder(const std::string& chosen) {
  if (!Enabled(kWfAdd)) return false;
  std::vector<std::string> listed;
  // Rows not yet saved are included, so a folder added twice in one session is caught as well.
  for (const auto& r : rows_) listed.push_back(r.folder);
  std::string folder = ValidateNewFolder(chosen, listed);
  if (folder.empty()) return false;
  Row r;
  r.folder = folder;
  r.mark = MarkOf(folder);
  rows_.push_back(std::move(r));
  lastAdded_ = folder;
  changed_ = true;
  return true;
}

// Null unless edited options are held for the row. The row must be valid, and the record stays
// owned by it.
const JobOptionsRecord* WatchedFoldersModel::HeldFolderOptions(int32_t row) const {
  return rows_[static_cast<size_t>(row)].options.get();
}

// Pending changes win over the disk: held edits first, then the defaults if the options were
// cleared, and otherwise the stored options.
void WatchedFoldersModel::LoadFolderOptions(int32_t row, JobOptionsRecord* working) const {
  const Row& r = rows_[static_cast<size_t>(row)];
  if (r.state == kOptionsEdited && r.options) {
    CopyJobOptionsRecord(r.options.get(), working);
  } else if (r.state == kOptionsRemoved) {
    CopyJobOptionsRecord(&DefaultJobOptions(), working);
  } else {
    // The general options go in first, and the folder's dprefs is then read into the same record;
    // the other order would put the general options on top.
    LoadJobOptions(working);
    ReadJobOptionsFile(Dprefs(r.folder), working);
  }
  working->FolderOptions = 1;
}

void WatchedFoldersModel::StoreFolderOptions(int32_t row, JobOptionsRecord* edited) {
  Row& r = rows_[static_cast<size_t>(row)];
  // The mark that LoadFolderOptions sets for editing is taken off before the record is held and
  // later written.
  edited->FolderOptions = 0;
  if (!r.options) r.options = std::make_unique<JobOptionsRecord>();
  MoveJobOptionsRecord(edited, r.options.get());
  // The user font list is shared by every set of options.
  FreeFontNameList(&DefaultJobOptions().UserFontList);
  // A copy, not the same pointer: the next store frees the default's list, which would otherwise
  // leave this row with a dangling one.
  DefaultJobOptions().UserFontList = CopyFontNameList(r.options->UserFontList);
  r.state = kOptionsEdited;
  r.mark = kMarkChanged;
  optionsChanged_ = true;
}

void WatchedFoldersModel::Ok() {
  if (!changed_ && !optionsChanged_) return;
  // The fields are read again here, as Ok can come without a KillFocus for the field last typed
  // in.
  TakeNumber(kWfInterval);
  TakeNumber(kWfPurgeAge);
  settings_.interval = ClampDialogValue(settings_.interval, 1, 10000, ShellString(71), nullptr);
  settings_.purgeAge = ClampDialogValue(settings_.purgeAge, 1, 365, ShellString(70), nullptr);
  intervalText_ = std::to_string(settings_.interval);
  ageText_ = std::to_string(settings_.purgeAge);
  // The two flags are separate, so a change to folder options alone does not rewrite the watch
  // settings.
  if (changed_) {
    settings_.folders.clear();
    for (const auto& r : rows_) settings_.folders.push_back(r.folder);
    SaveWatchedFolders(settings_);
  }
  if (optionsChanged_) {
    // Only rows still listed are visited: pending edits of a removed row are dropped, and its
    // dprefs file is left alone.
    for (const auto& r : rows_) {
      if (r.state == kOptionsEdited && r.options) {
        if (!WriteJobOptionsFile(Dprefs(r.folder), r.options.get()))
          ShowText("Could not write " + Dprefs(r.folder) + ".");
      } else if (r.state == kOptionsRemoved) {
        ::unlink(Dprefs(r.folder).c_str());
      }
    }
  }
}
