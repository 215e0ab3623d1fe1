// Key files through GLib's parser, written under an advisory lock.
#include "platform/settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/xdg.h"

namespace {

// Keeps an in-memory copy of a key file together with a log of unsaved edits. Reads first compare
// the file's stamp with the last one seen, load the file again if it differs, and replay the log
// on top. Saving does not write that copy: it loads the file afresh under an exclusive lock,
// replays the log on it and renames a temporary file into place. The log is emptied only when a
// save succeeds.
int64_t Stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -2;
  // Time in nanoseconds plus seven per byte, so a size change shows even within one time tick: 10
  // bytes at 5 s and 3 ns give 5000000003 + 70 = 5000000073. A missing file is -2, and -1 in
  // stamp_ forces a reload.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size * 7;
}

// The lock file beside the settings, held while reading or writing.
int Lock(const std::string& path, int how) {
  // A separate file carries the lock because Save replaces the settings file by rename, and a lock
  // on the old file would not cover the new one.
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::flock(fd, how);
  return fd;
}

// Closing the descriptor drops the lock; -1 means none was taken.
void Unlock(int fd) {
  if (fd >= 0) ::close(fd);
}

// Adds to what the map already holds, and adds nothing when the file cannot be loaded. A group
// without readable values gets no entry.
template <typename Groups>
void LoadKeyFile(const std::string& path, Groups* into) {
  GKeyFile* kf = g_key_file_new();
  if (g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gsize ng = 0;
    gchar** groups = g_key_file_get_groups(kf, &ng);
    for (gsize i = 0; i < ng; ++i) {
      gsize nk = 0;
      gchar** keys = g_key_file_get_keys(kf, groups[i], &nk, nullptr);
      for (gsize k = 0; keys && k < nk; ++k) {
        gchar* v = g_key_file_get_string(kf, groups[i], keys[k], nullptr);
        if (v) (*into)[groups[i]][keys[k]] = v;
        g_free(v);
      }
      g_strfreev(keys);
    }
    g_strfreev(groups);
  }
  g_key_file_free(kf);
}

bool HasControl(const std::string& text) {
  // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and thus below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

bool SettingsFile::ValidGroupName(const std::string& name) {
  return !name.empty() && g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) &&
         !HasControl(name) && name.find_first_of("[]") == std::string::npos;
}

bool SettingsFile::ValidKeyName(const std::string& name) {
  // The group check comes first because it refuses empty names, which front() and back() need.
  return ValidGroupName(name) && name.find('=') == std::string::npos && name.front() != ' ' && name.back() != ' ' &&
         name.front() != '#';
}

bool SettingsFile::ValidValue(const std::string& value) {
  return g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr);
}

void SettingsFile::ApplyChanges(Groups* groups) const {
  for (const auto& g : removedGroups_) groups->erase(g);
  for (const auto& [g, keys] : changes_) {
    for (const auto& [k, c] : keys) {
      if (!c.removed) {
        (*groups)[g][k] = c.value;
        continue;
      }
      // Looked up rather than indexed, so removing an absent key does not create its group.
      auto it = groups->find(g);
      if (it == groups->end()) continue;
      it->second.erase(k);
      if (it->second.empty()) groups->erase(it);
    }
  }
}

void SettingsFile::Refresh() {
  int64_t now = Stamp(path_);
  if (now == stamp_) return;
  groups_.clear();
  // The stamp was taken before reading, so a write that lands during the load is noticed next
  // time.
  stamp_ = now;
  if (now != -2) {
    size_t slash = path_.rfind('/');
    int lock = slash != std::string::npos && MakeFolders(path_.substr(0, slash)) ? Lock(path_, LOCK_SH) : -1;
    LoadKeyFile(path_, &groups_);
    Unlock(lock);
  }
  ApplyChanges(&groups_);
}

bool SettingsFile::Get(const std::string& group, const std::string& key, std::string* value) {
  Refresh();
  auto g = groups_.find(group);
  if (g == groups_.end()) return false;
  auto k = g->second.find(key);
  if (k == g->second.end()) return false;
  *value = k->second;
  return true;
}

bool SettingsFile::Set(const std::string& group, const std::string& key, const std::string& value) {
  if (!ValidGroupName(group) || !ValidKeyName(key) || !ValidValue(value)) return false;
  Refresh();
  groups_[group][key] = value;
  // groups_ answers reads at once; changes_ is what Save replays.
  changes_[group][key] = Change{false, value};
  return true;
}

std::vector<std::string> SettingsFile::Keys(const std::string& group) {
  Refresh();
  std::vector<std::string> keys;
  auto g = groups_.find(group);
  if (g == groups_.end()) return keys;
  keys.reserve(g->second.size());
  for (const auto& [k, v] : g->second) keys.push_back(k);
  return keys;
}

void SettingsFile::Remove(const std::string& group, const std::string& key) {
  Refresh();
  // Recorded even when the key is absent here, since another writer may add it before the save.
  changes_[group][key] = Change{true, ""};
  auto g = groups_.find(group);
  if (g == groups_.end()) return;
  g->second.erase(key);
  if (g->second.empty()) groups_.erase(g);
}

void SettingsFile::RemoveGroup(const std::string& group) {
  Refresh();
  groups_.erase(group);
  // Earlier edits to the group must go, or they would be replayed after the removal and bring it
  // back.
  changes_.erase(group);
  removedGroups_.insert(group);
}

bool SettingsFile::Save() {
  // Nothing changed here: nothing is made or written.
  if (changes_.empty() && removedGroups_.empty()) return true;
  if (Stamp(path_) == -2) {
    // Only removals over a file that is not there: nothing to make.
    Groups none;
    ApplyChanges(&none);
    if (none.empty()) {
      removedGroups_.clear();
      changes_.clear();
      return true;
    }
  }
  size_t slash = path_.rfind('/');
  if (slash == std::string::npos || !MakeFolders(path_.substr(0, slash))) return false;
  int lock = Lock(path_, LOCK_EX);
  Groups merged;
  // Loaded under the lock instead of using groups_, so values another writer just saved are kept.
  LoadKeyFile(path_, &merged);
  Groups before = merged;
  ApplyChanges(&merged);
  // Changes that leave every value as it is keep the file's bytes and time;
  // a file that would be empty is not made.
  bool exists = Stamp(path_) != -2;
  if (merged == before && (exists || merged.empty())) {
    removedGroups_.clear();
    changes_.clear();
    groups_ = std::move(merged);
    stamp_ = Stamp(path_);
    Unlock(lock);
    return true;
  }
  // Built from the merged values alone, so comments in the old file are not carried over.
  GKeyFile* out = g_key_file_new();
  for (auto& [g, keys] : merged)
    for (auto& [k, v] : keys) g_key_file_set_string(out, g.c_str(), k.c_str(), v.c_str());
  gsize length = 0;
  gchar* data = g_key_file_to_data(out, &length, nullptr);
  g_key_file_free(out);
  // In the same folder, so the rename stays within one file system and readers see either the old
  // file or the new one.
  std::string temp = path_ + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  bool ok = fd >= 0;
  if (ok) {
    size_t done = 0;
    while (ok && done < length) {
      ssize_t n = ::write(fd, data + done, length - done);
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0600);
    // A delayed write error may surface only at close, so it is checked before the rename.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
  }
  g_free(data);
  if (ok) {
    removedGroups_.clear();
    changes_.clear();
    groups_ = std::move(merged);
    stamp_ = Stamp(path_);
  } else {
    // The edits stay in the log for another try, and the next read loads the file again.
    stamp_ = -1;
  }
  Unlock(lock);
  return ok;
}
