// Fuzz target: pdfmark, a line at a time. A line that starts with a kind's
// name runs as "[ rest /KIND pdfmark", any other line as it is; each runs
// stopped, so that an error ends only its line.
#include <cstring>
#include <string>

#include "tests/fuzz/fuzzhost.h"

namespace {

const char* const kKinds[] = {"ANN",  "LNK", "OUT", "DOCINFO", "DOCVIEW", "DEST", "PAGE", "PAGES",
                              "ARTICLE", "PS", "BP", "EP", "SP", "OBJ", "PUT", "APPEND",
                              "PUTINTERVAL", "CLOSE", "BMC", "BDC", "EMC", "MP", "DP"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string job;
  for (size_t start = 0; start < size;) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + start, end - start);
    start = end + 1;
    size_t word = line.find(' ');
    std::string kind = line.substr(0, word);
    bool mark = false;
    for (const char* k : kKinds) mark = mark || kind == k;
    std::string rest = mark ? (word == std::string::npos ? "" : line.substr(word + 1)) : line;
    std::string code = HexString(reinterpret_cast<const uint8_t*>(rest.data()), rest.size()) + " cvx exec";
    if (mark) code = "[ " + code + " /" + kind + " pdfmark";
    job += "{ " + code + " } stopped pop clear\n";
  }
  job += "0 0 1 1 rectfill showpage\n";
  RunFuzzJob(job);
  return 0;
}
