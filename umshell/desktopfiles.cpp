// The flush: what the libraries' records name becomes the desktop's MIME
// package, the types' icons and the "&Open" desktop entry.
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/xdg.h"
#include "umshell/registration.h"
#include "umshell/wholefile.h"

namespace {

// Derives desktop files under the XDG data folder from the records of both libraries.
// FlushShellRegistrations gathers the extensions mapped to each class of kTypes, then writes or
// removes the MIME package, the icons and the desktop entry, and has the MIME database indexed
// again. It works from the records alone, so registering and unregistering take the same path. One
// file that fails does not stop the others; it only turns the result false.
struct FileType {
  const char* className;
  const char* mimeType;
  const char* icon;  // null: the file's own icon, per instance
  const char* picture;
};

// Icons 1 (module files) and 2 (randomizer files).
constexpr const char* kIcon1 =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
    "<rect x=\"6\" y=\"4\" width=\"36\" height=\"40\" rx=\"3\" fill=\"#3b6ea5\"/>"
    "<circle cx=\"24\" cy=\"24\" r=\"10\" fill=\"#f2c14e\"/></svg>\n";
constexpr const char* kIcon2 =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
    "<rect x=\"6\" y=\"4\" width=\"36\" height=\"40\" rx=\"3\" fill=\"#7a3ba5\"/>"
    "<path d=\"M14 34 L24 12 L34 34 Z\" fill=\"#f2c14e\"/></svg>\n";

const FileType kTypes[] = {
    {"UMFile", "application/x-umbrelle-module", nullptr, nullptr},
    {"UMMMFile", "application/x-umbrelle-multimodule", "application-x-umbrelle-multimodule", kIcon1},
    {"UMRFile", "application/x-umbrelle-randomizer", "application-x-umbrelle-randomizer", kIcon2},
};

// The order counts: the flush takes the first record as the icon handler's and the second as the
// menu handler's.
const char* const kLibraries[] = {"UMICONEX", "UMMENUEX"};

std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A path as one argument of a desktop entry's Exec line.
std::string ExecArgument(const std::string& path) {
  // Two layers of escaping, in this order: first the Exec line's quoting, then the key file's. A
  // path /a$b becomes "/a\$b" and then "/a\\$b"; a backslash in the path ends up as four.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // The key file's own escape of the backslash.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool Has(const std::vector<std::string>& list, const std::string& s) {
  for (const std::string& x : list)
    if (x == s) return true;
  return false;
}

// Folds ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The default value of key in one record, or empty.
std::string DefaultValue(const std::vector<RegistryEntry>& record, const char* key) {
  for (const RegistryEntry& e : record)
    if (strcasecmp(e.key.c_str(), key) == 0 && e.valueName.empty()) return e.value;
  return {};
}

void UpdateMimeDatabase(const std::string& mimeFolder) {
  if (access((mimeFolder + "/packages").c_str(), F_OK) != 0) return;  // no package of anyone's to index
  int pid = SpawnProgram({"update-mime-database", mimeFolder});
  if (pid <= 0) return;  // not installed: the package is read when it is
  int status = 0;
  // A signal may interrupt the wait; waiting again reaps the child. Its exit status is not looked
  // at, so a failing tool does not fail the flush.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool FlushShellRegistrations() {
  std::vector<RegistryEntry> records[2];
  for (int i = 0; i < 2; ++i) records[i] = ReadRegistrationRecord(kLibraries[i]);
  const std::vector<RegistryEntry>& iconRecord = records[0];
  const std::vector<RegistryEntry>& menuRecord = records[1];
  std::string data = XdgDataHome();
  bool ok = true;

  // The types: every class some record names, with the extensions mapped to it.
  std::string xml;
  std::vector<std::string> menuTypes;
  // The icons belong to the icon handler: without its record no type names one and the picture
  // files are removed.
  bool icons = !iconRecord.empty();
  for (const FileType& t : kTypes) {
    std::string comment;
    std::vector<std::string> globs;
    for (const auto& record : records) {
      // The icon record is read first, so its description wins and the menu record's serves only
      // when that is empty.
      if (comment.empty()) comment = DefaultValue(record, t.className);
      for (const RegistryEntry& e : record) {
        // A mapping is a key starting with a dot whose default value is the class name. Keys .UM4
        // and .um4 give the single glob *.um4, even when they come from different records.
        if (!e.key.empty() && e.key[0] == '.' && e.valueName.empty() && strcasecmp(e.value.c_str(), t.className) == 0 &&
            !Has(globs, "*" + Lower(e.key)))
          globs.push_back("*" + Lower(e.key));
      }
    }
    if (globs.empty()) continue;
    // Only a class that the menu record itself describes gets the Open command; a type known from
    // the icon record alone stays out of the desktop entry.
    if (!DefaultValue(menuRecord, t.className).empty()) menuTypes.push_back(t.mimeType);
    xml += std::string("  <mime-type type=\"") + t.mimeType + "\">\n";
    if (!comment.empty()) xml += "    <comment>" + XmlText(comment) + "</comment>\n";
    if (icons && t.icon) xml += std::string("    <icon name=\"") + t.icon + "\"/>\n";
    // Weight 80 is above the MIME database's default of 50, so this type wins where another
    // package claims the same extension.
    for (const std::string& g : globs) xml += "    <glob pattern=\"" + XmlText(g) + "\" weight=\"80\"/>\n";
    xml += "  </mime-type>\n";
  }
  std::string mimeFolder = data + "/mime";
  std::string package = mimeFolder + "/packages/quorinth-umbrelle.xml";
  if (xml.empty()) {
    // With &= the call runs even when ok is already false, which && would skip.
    ok &= RemoveFileIfThere(package);
  } else {
    ok &= WriteWholeFile(package,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
                             xml + "</mime-info>\n");
  }

  for (const FileType& t : kTypes) {
    if (!t.icon) continue;
    std::string path = data + "/icons/hicolor/scalable/mimetypes/" + t.icon + ".svg";
    ok &= icons ? WriteWholeFile(path, t.picture) : RemoveFileIfThere(path);
  }

  // The "&Open" command runs umopen from the menu handler's own folder.
  std::string entry = data + "/applications/quorinth-umbrelle.desktop";
  std::string server;
  // The suffix has 15 characters, and the key must be longer than that. When several keys match,
  // the last one wins.
  for (const RegistryEntry& e : menuRecord)
    if (e.valueName.empty() && e.key.size() > 15 && strcasecmp(e.key.c_str() + e.key.size() - 15, "\\InProcServer32") == 0)
      server = e.value;
  // A server value without a slash names no folder to run umopen from, so the entry is removed.
  if (menuTypes.empty() || server.find('/') == std::string::npos) {
    ok &= RemoveFileIfThere(entry);
  } else {
    // A server /opt/um/UMMENUEX.so gives "/opt/um/umopen" %f. The %f stays outside the quotes so
    // that the desktop replaces it with the chosen file.
    std::string exec = ExecArgument(server.substr(0, server.rfind('/')) + "/umopen") + " %f";
    std::string mime;
    for (const std::string& m : menuTypes) mime += m + ";";
    ok &= WriteWholeFile(entry, "[Desktop Entry]\nType=Application\nName=Umbrelle\nNoDisplay=true\nExec=" + exec +
                                    "\nMimeType=" + mime + "\nActions=Open;\n\n[Desktop Action Open]\nName=&Open\nExec=" +
                                    exec + "\n");
  }

  UpdateMimeDatabase(mimeFolder);
  return ok;
}
