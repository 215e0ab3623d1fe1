/*
 * Turns a folder's members into MANIFEST text and later checks the folder against that text.
 * ManifestText hashes the bytes it is handed and asks PackageVersion for each package;
 * CheckManifest reads the files again and compares sizes and digests. The two sides share nothing
 * but the line format, so a change to one needs the same change in the other. Only the header and
 * member lines are checked; configuration and package lines are a record.
 */
#include "tools/kwtool/netmanifest.h"

#include <dirent.h>

#include <filesystem>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tools/kwtool/sha256.h"

namespace {

bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A name the MANIFEST may list: a file of its folder, or "../FOLDER/FILE"
// for a file of a folder beside it (RR's model beside the nets); never a
// path that reaches anywhere else.
bool PlainName(const std::string& n) { return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos; }
bool ListableName(const std::string& name) {
  if (PlainName(name)) return true;
  // Just one step up is accepted: "../rr/a.db" splits into "rr" and "a.db", while "../../a" fails
  // on its first part and "../a/b/c" on its second, which still holds a slash.
  if (name.rfind("../", 0) != 0) return false;
  const std::string rest = name.substr(3);
  const size_t slash = rest.find('/');
  return slash != std::string::npos && PlainName(rest.substr(0, slash)) && PlainName(rest.substr(slash + 1));
}

}  // namespace

std::string ManifestMemberName(const std::string& dir, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code e1, e2;
  // Both paths are resolved first, so that symlinks and ".." do not hide that two folders are the
  // same or lie side by side.
  const fs::path d = fs::weakly_canonical(dir, e1), f = fs::weakly_canonical(path, e2);
  if (!e1 && !e2) {
    if (f.parent_path() == d) return f.filename().string();
    if (f.parent_path().parent_path() == d.parent_path())
      return "../" + f.parent_path().filename().string() + "/" + f.filename().string();
  }
  // Reached when resolving failed or the file lies elsewhere; the bare file name is then used.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PackageVersion(const std::string& package) {
  std::ifstream in("/var/lib/dpkg/status");
  std::string line;
  bool inPackage = false, installed = false;
  std::string version;
  // Stanzas end with a blank line; the one of the package counts when installed.
  auto done = [&]() { return inPackage && installed && !version.empty(); };
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (done()) return version;
      inPackage = installed = false;
      version.clear();
    } else if (line.rfind("Package: ", 0) == 0) {
      inPackage = line.substr(9) == package;
    } else if (line.rfind("Status: ", 0) == 0) {
      // The leading space matters: "install ok installed" matches, "install ok not-installed" does
      // not.
      installed = line.find(" installed") != std::string::npos;
    } else if (line.rfind("Version: ", 0) == 0) {
      version = line.substr(9);
    }
  }
  // The last stanza may end at the end of the file without a blank line, so it is tested once
  // more.
  return done() ? version : "none";
}

std::string ManifestText(const std::string& configText, const std::vector<std::string>& packages,
                         const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "# quorinth nets manifest 1\nconfiguration " + Sha256Hex(configText) + "\n";
  for (const std::string& p : packages) out += "package " + p + " " + PackageVersion(p) + "\n";
  // CheckManifest splits these lines at whitespace, so a name must not contain any.
  for (const auto& [name, bytes] : members)
    out += "member " + name + " " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes) + "\n";
  return out;
}

std::vector<std::string> CheckManifest(const std::string& dir) {
  std::vector<std::string> faults;
  std::string text;
  if (!ReadBytes(dir + "/" + kManifestName, &text)) return {dir + "/" + kManifestName + ": cannot be read"};
  std::istringstream in(text);
  std::string line;
  std::set<std::string> listed;
  bool header = false;
  while (std::getline(in, line)) {
    if (line == "# quorinth nets manifest 1") header = true;
    std::istringstream words(line);
    std::string kind, name, size, digest;
    words >> kind;
    if (kind != "member") continue;
    if (!(words >> name >> size >> digest)) {
      faults.push_back("not a member line: " + line);
      continue;
    }
    // Listed even if it proves faulty below, so that the folder scan does not report it a second
    // time.
    listed.insert(name);
    std::string bytes;
    // The name is tested before the path is built, so a name that reaches elsewhere is never
    // opened and counts as missing.
    if (!ListableName(name) || !ReadBytes(dir + "/" + name, &bytes))
      faults.push_back(name + ": missing");
    else if (std::to_string(bytes.size()) != size || Sha256Hex(bytes) != digest)
      faults.push_back(name + ": not the member the MANIFEST lists");
  }
  if (!header) faults.push_back(std::string(kManifestName) + ": not a nets manifest");
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0 && name != "scrivserve.db" && !listed.count(name))
        faults.push_back(name + ": not in the MANIFEST");
    }
    closedir(d);
  }
  return faults;
}
