// Settings of the server: $XDG_CONFIG_HOME/quorinth/scrivserve.conf, a group per section.
#include <cstdio>
#include <string>

#include "platform/settings.h"
#include "platform/xdg.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/resstring.h"

namespace {

// The settings file: the config folder, "quorinth/", text 2520 and ".conf".
bool SettingsPath(std::string* path) {
  kwResString name;
  // Both callers turn a failed name load into kStatusMissing, the same status as for an absent
  // key.
  if (name.Load(kTextProgramName) != kStatusOk) return false;
  std::string folder = XdgConfigHome() + "/quorinth";
  *path = folder + "/" + name.GetText() + ".conf";
  return true;
}

// The Parts' section "Scrivserve" is the group ScrivServe.
std::string Group(const char* section) {
  std::string g = section;
  // Only this exact spelling is mapped; any other section name passes unchanged, so reads and
  // writes under either spelling meet in one group.
  if (g == "Scrivserve") g = "ScrivServe";
  return g;
}

}  // namespace

Status kwString::ReadProfile(const char* section, const char* key) {
  std::string path, value;
  if (!section || !key || !SettingsPath(&path)) return kStatusMissing;
  SettingsFile file(path);
  file.Refresh();
  // An empty value counts as missing, so on this path the string keeps the text it had before the
  // call.
  if (!file.Get(Group(section), key, &value) || value.empty()) return kStatusMissing;
  if (value.size() > static_cast<size_t>(kResStringChars)) value.resize(kResStringChars);
  AssignText(value.c_str());
  return kStatusOk;
}

Status kwString::WriteProfile(const char* section, const char* key) const {
  std::string path;
  if (!section || !key || !SettingsPath(&path)) return kStatusMissing;
  if (!MakeFolders(XdgConfigHome() + "/quorinth", 0700)) return kStatusMissing;
  SettingsFile file(path);
  file.Refresh();
  // The short circuit matters: when Set refuses the key or value, Save is not called and the
  // refusal is reported as kStatusMissing.
  if (!file.Set(Group(section), key, GetText()) || !file.Save()) return kStatusMissing;
  return kStatusOk;
}
