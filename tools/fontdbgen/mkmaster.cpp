// mkmaster: a copy of a Type 1 font under another name, its UniqueID and XUID taken out.
// mkmaster IN.t1 NEWNAME OUT.t1
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The clear-text part with the font's name replaced and the id lines dropped.
std::string CleanClearText(const std::string& text, const std::string& oldName, const std::string& newName) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    // A line keeps its single end character. With CR LF, the LF becomes a line of its own and is
    // copied, so the line ends stay as they were.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    // The whole line goes, with whatever else stands on it.
    if (line.find("/UniqueID") != std::string::npos || line.find("/XUID") != std::string::npos) continue;
    for (size_t at; (at = line.find(oldName)) != std::string::npos;) line.replace(at, oldName.size(), newName);
    out += line;
  }
  return out;
}

// Decrypts only to look. The encrypted part is copied unchanged by main, so ids found there cannot
// be taken out and the font is refused.
bool PrivateHasIds(const std::string& data, size_t from) {
  std::string plain;
  uint16_t r = 55665;
  for (size_t i = from; i < data.size(); ++i) {
    auto c = uint8_t(data[i]);
    plain.push_back(char(c ^ (r >> 8)));
    r = uint16_t((c + r) * 52845u + 22719u);
  }
  return plain.find("/UniqueID") != std::string::npos || plain.find("/XUID") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mkmaster IN.t1 NEWNAME OUT.t1\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t name = data.find("/FontName /");
  size_t eexec = data.find("currentfile eexec");
  // The name has to stand before eexec because only the clear text is rewritten.
  if (name == std::string::npos || eexec == std::string::npos || name > eexec) {
    std::cerr << "mkmaster: no FontName before eexec in " << argv[1] << "\n";
    return 1;
  }
  // 11 is the length of "/FontName /", so the old name is taken without its slash.
  size_t nameEnd = data.find_first_of(" \t\r\n", name + 11);
  std::string oldName = data.substr(name + 11, nameEnd - (name + 11));
  // 17 is the length of "currentfile eexec"; the blanks after it are not cipher bytes and would
  // put the decryption out of step.
  size_t cipher = eexec + 17;
  while (cipher < data.size() && (data[cipher] == '\r' || data[cipher] == '\n' || data[cipher] == ' ')) ++cipher;
  if (PrivateHasIds(data, cipher)) {
    std::cerr << "mkmaster: " << argv[1] << " holds a UniqueID or XUID in its private part\n";
    return 1;
  }
  // Everything from "currentfile eexec" on is copied byte for byte.
  std::string out = CleanClearText(data.substr(0, eexec), oldName, argv[2]) + data.substr(eexec);
  std::string tmp = std::string(argv[3]) + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary);
    o << out;
    if (!o) {
      std::cerr << "mkmaster: cannot write " << tmp << "\n";
      return 1;
    }
  }
  // The output gets its name only once the temporary file is written and closed.
  return std::rename(tmp.c_str(), argv[3]) == 0 ? 0 : 1;
}
