// Fuzz target: a font defined by the job and shown, so that the PDF output
// embeds it. The first byte picks the kind: a Type 1 font embedded as Type 1
// or in its compact (CFF) form, whole or as a subset, or a Type 42 font. A
// Type 1 input is the font file with its eexec part in clear (encrypted
// here, so that mutations stay local); a Type 42 input is the sfnt file.
#include <cstring>
#include <string>

#include "tests/fuzz/fuzzhost.h"

namespace {

const char* const kType1Options[] = {
    "<< /CompatibilityLevel 1.1 >> setvaprillerparams",
    "<< /CompatibilityLevel 1.2 >> setvaprillerparams",
    "<< /CompatibilityLevel 1.2 /SubsetFonts false >> setvaprillerparams",
    "<< /CompatibilityLevel 1.1 /MaxSubsetPct 10 >> setvaprillerparams",
};
constexpr int kType1Kinds = sizeof kType1Options / sizeof kType1Options[0];
const char* const kType42Options[] = {
    "",
    "<< /CompatibilityLevel 1.1 /SubsetFonts false >> setvaprillerparams",
};
constexpr int kType42Kinds = sizeof kType42Options / sizeof kType42Options[0];

// The eexec cipher with its start key and four lead bytes.
std::string EexecEncrypt(const std::string& plain) {
  std::string out;
  out.reserve(plain.size() + 4);
  uint16_t r = 55665;
  auto put = [&](uint8_t p) {
    uint8_t c = p ^ (r >> 8);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  };
  for (uint8_t lead : {0x5A, 0x11, 0xC3, 0x07}) put(lead);
  for (char p : plain) put(static_cast<uint8_t>(p));
  return out;
}

// The font file: the clear part, then what follows "eexec" and a blank encrypted, then the trailer.
std::string Type1File(const std::string& input) {
  size_t at = input.find("eexec");
  if (at == std::string::npos || at + 6 > input.size() || std::strchr(" \t\r\n", input[at + 5]) == nullptr)
    return input;
  std::string file = input.substr(0, at + 6) + EexecEncrypt(input.substr(at + 6)) + "\n";
  for (int i = 0; i < 8; ++i) file += std::string(64, '0') + "\n";
  return file + "cleartomark\n";
}

// A Type 42 font over the sfnt (in strings of at most 65534 bytes): codes
// 0 to 255 show glyphs 0 to 255.
std::string Type42Job(const uint8_t* data, size_t size) {
  std::string sfnts = "[";
  for (size_t at = 0; at < size; at += 65534) {
    size_t n = size - at < 65534 ? size - at : 65534;
    sfnts += " " + HexString(data + at, n);
  }
  sfnts += " ]";
  return "/enc 256 array def /cs 257 dict def cs /.notdef 0 put\n"
         "0 1 255 { dup (c000) dup 3 -1 roll 3 string cvs dup length 4 exch sub exch putinterval cvn "
         "2 copy enc 3 1 roll put exch cs 3 1 roll put } for\n"
         "{ /FuzzFont << /FontType 42 /FontName /FuzzFont /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /PaintType 0 "
         "/Encoding enc /CharStrings cs /sfnts " +
         sfnts + " >> definefont pop } stopped pop\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int kind = data[0] % (kType1Kinds + kType42Kinds);
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string job;
  if (kind < kType1Kinds) {
    std::string file = Type1File(input);
    job = std::string(kType1Options[kind]) + "\n{ " +
          HexString(reinterpret_cast<const uint8_t*>(file.data()), file.size()) +
          " 0 () /SubFileDecode filter cvx exec } stopped pop cleardictstack clear\n";
  } else {
    job = std::string(kType42Options[kind - kType1Kinds]) + "\n" + Type42Job(data + 1, size - 1);
  }
  // Every font the job made, with every code and at two sizes.
  job +=
      "/all 256 string def 0 1 255 { all exch dup put } for\n"
      "FontDirectory { exch pop { dup 12 scalefont setfont 20 700 moveto all show\n"
      "  0.5 scalefont setfont 20 400 moveto (AB) show all stringwidth pop pop } stopped pop } forall\n"
      "showpage\n";
  RunFuzzJob(job);
  return 0;
}
