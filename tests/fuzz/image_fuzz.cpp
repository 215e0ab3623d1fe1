// Fuzz target: an image through the PDF output. The first eight bytes pick
// the colour space, the depth and form, the size, the placement, the filter
// the samples arrive through, the job options the output chooses its
// encoding by, and the transform; the other bytes are the data source.
#include <string>
#include <vector>

#include "tests/fuzz/fuzzhost.h"

namespace {

// Turns one fuzz input into a PostScript job that draws a single image, and hands it to
// RunFuzzJob. The eight head bytes are cut by a modulus or a mask to table indexes, flags and
// sizes, so no value of theirs is out of range. The bytes after the head enter the job only as
// hexadecimal strings and so cannot change the program text around them. The text is built in
// running order: options, colour space, source definitions, placement, transform, image operator,
// showpage.
struct Space {
  const char* set;  // sets the colour space; empty for imagemask
  int components;
  int maxBits;      // Indexed tables: at most 8 bits
};
// One component with maxBits 1 marks an entry drawn by imagemask, so an ordinary space needs a
// higher maxBits. The text is searched too: "/Device" at its start allows the operand forms, and
// "Indexed" anywhere changes the Decode range.
const Space kSpaces[] = {
    {"/DeviceGray setcolorspace", 1, 12},
    {"/DeviceRGB setcolorspace", 3, 12},
    {"/DeviceCMYK setcolorspace", 4, 12},
    {"[/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff 202020>] setcolorspace", 1, 8},
    {"[/Indexed /DeviceGray 255 { 255 div } ] setcolorspace", 1, 8},
    {"[/Indexed /DeviceCMYK 1 <00000000 ff00ff00>] setcolorspace", 1, 8},
    {"[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] /MatrixLMN [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 "
     "0.1805 0.0722 0.9505] >>] setcolorspace",
     3, 12},
    {"[/CIEBasedA << /WhitePoint [0.9505 1 1.089] /DecodeA { 2.2 exp } >>] setcolorspace", 1, 12},
    {"[/Separation /Spot /DeviceCMYK { dup 0.5 mul exch 0 0 } ] setcolorspace", 1, 12},
    {"", 1, 1},  // imagemask
    {"[/Separation /All /DeviceGray { 1 exch sub } ] setcolorspace", 1, 12},
    {"0.2 0.4 0.6 setrgbcolor", 1, 1},  // imagemask in a colour
};
// The divisor for the first head byte: with 12 entries, byte 14 picks entry 2, DeviceCMYK. A
// longer table makes saved inputs pick other spaces.
constexpr size_t kSpaceCount = sizeof kSpaces / sizeof kSpaces[0];

// The reader of this table takes its byte modulo a literal 5, which must change with the number of
// depths.
const int kBits[] = {1, 2, 4, 8, 12};

// Over the data string: "" takes the string itself.
const char* const kSourceFilters[] = {
    "",
    "/ASCIIHexDecode filter",
    "/ASCII85Decode filter",
    "/RunLengthDecode filter",
    "/LZWDecode filter",
    "/FlateDecode filter",
    "<< /Predictor 15 /Columns 8 /Colors 3 >> /FlateDecode filter",
    "<< /Predictor 2 /Columns 8 /Colors 1 /BitsPerComponent 8 >> /LZWDecode filter",
    "<< /K -1 /Columns 64 >> /CCITTFaxDecode filter",
    "<< /K 0 /Columns 32 /BlackIs1 true /EncodedByteAlign true >> /CCITTFaxDecode filter",
    "/DCTDecode filter",
    "0 () /SubFileDecode filter",
    "/ASCII85Decode filter /FlateDecode filter",
};
constexpr size_t kFilterCount = sizeof kSourceFilters / sizeof kSourceFilters[0];

// What the output is told before the image.
const char* const kOptions[] = {
    "",
    "<< /CompatibilityLevel 1.1 >> setvaprillerparams",
    "<< /AutoFilterColorImages false /ColorImageFilter /DCTEncode /AutoFilterGrayImages false "
    "/GrayImageFilter /DCTEncode /MonoImageFilter /CCITTFaxEncode >> setvaprillerparams",
    "<< /AutoFilterColorImages false /ColorImageFilter /FlateEncode /AutoFilterGrayImages false "
    "/GrayImageFilter /FlateEncode /MonoImageFilter /RunLengthEncode >> setvaprillerparams",
    "<< /CompatibilityLevel 1.1 /AutoFilterColorImages false /ColorImageFilter /LZWEncode /MonoImageFilter "
    "/LZWEncode >> setvaprillerparams",
    "<< /DownsampleGrayImages true /GrayImageResolution 72 /GrayImageDownsampleType /Average "
    "/DownsampleColorImages true /ColorImageResolution 72 /ColorImageDownsampleType /Subsample "
    "/DownsampleMonoImages true /MonoImageResolution 72 /MonoImageDownsampleType /Average >> setvaprillerparams",
    "<< /GrayImageDepth 2 /ColorImageDepth 4 /MonoImageDepth 1 /DownsampleGrayImages true "
    "/GrayImageResolution 36 /RaiseGrayImageDepth true >> setvaprillerparams",
    "<< /ConvertImagesToIndexed true /EncodeColorImages false /EncodeGrayImages false >> setvaprillerparams",
    "<< /ConvertCMYKImagesToRGB true >> setvaprillerparams",
    "<< /ConvertCMYKImagesToRGB false /ImageMemory 0 >> setvaprillerparams",
    "<< /ImageMemory 4096 /DownsampleColorImages true /ColorImageResolution 20 >> setvaprillerparams",
    "<< /EncodeMonoImages false /EncodeGrayImages false /EncodeColorImages false /CompressPages false >> "
    "setvaprillerparams",
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// The image's size on the page, in points.
const int kPlaces[] = {2, 10, 36, 72, 144, 300, 500, 720};

// These run after the scale, so they work in the image's unit square: "90 rotate" turns the square
// out to x from -1 to 0, and "0 -1 translate" brings it back onto itself.
const char* const kTransforms[] = {
    "", "90 rotate 0 -1 translate", "0.5 0.5 translate 30 rotate -0.5 -0.5 translate", "1 0.3 scale",
    "0 0.2 0.8 0.6 rectclip", "1 -1 scale 0 -1 translate", "0.001 1 scale", "1 0 0 0 0 0 concat",
};
constexpr size_t kTransformCount = sizeof kTransforms / sizeof kTransforms[0];

}  // namespace

// An input shorter than the head runs no job. The answer is 0 either way, as libFuzzer expects of
// an input it may keep.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 8;
  if (size < kHead) return 0;
  const uint8_t* h = data;
  const Space& space = kSpaces[h[0] % kSpaceCount];
  const std::string set = space.set;
  bool mask = space.components == 1 && space.maxBits == 1;
  // Position 0 matters: "[/Indexed /DeviceRGB ..." names a device space too, but later in the
  // text, and must not count as one.
  bool device = set.find("/Device") == 0;
  bool indexed = set.find("Indexed") != std::string::npos;
  // The whole byte picks the depth while its upper bits also serve as flags. Byte 0x2C is 44: 44 %
  // 5 gives 12 bits, 0x08 is set so Decode is inverted, 0x10 is clear, and the form is 1. An
  // Indexed space then lowers the 12 to 8.
  int bits = kBits[h[1] % 5];
  if (bits > space.maxBits) bits = space.maxBits;
  bool invert = h[1] & 0x08;
  bool interpolate = h[1] & 0x10;
  int form = (h[1] >> 5) & 3;  // 0 dictionary, 1 operands, 2 a source per component, 3 procedures
  // Both sizes run from 1 to 128, never zero.
  int width = h[2] % 128 + 1;
  int height = h[3] % 128 + 1;
  // Three bits for each direction: 0x1D gives index 5 across, 300 points, and index 3 up, 72
  // points.
  int placeX = kPlaces[h[4] & 7];
  int placeY = kPlaces[(h[4] >> 3) & 7];
  const std::string filter = kSourceFilters[h[5] % kFilterCount];
  const char* options = kOptions[h[6] % kOptionCount];
  const char* transform = kTransforms[h[7] % kTransformCount];
  int components = space.components;
  bool separate = form == 2 && components > 1;
  // The operand form of image reads its samples as DeviceGray whatever the current space is, so
  // any other space needs the dictionary. A mask paints in the current colour and can use either
  // form.
  bool dictionary = form == 0 || form == 3 || (!mask && !device);

  // The data (split in equal parts for separate sources): the string itself,
  // a file through the filter, or a procedure answering either.
  std::string job = std::string(options) + "\n" + set + "\n";
  const uint8_t* body = data + kHead;
  size_t bodySize = size - kHead;
  int parts = separate ? components : 1;
  std::string sources;
  for (int i = 0; i < parts; ++i) {
    // Neighbouring parts share their bounds, so no byte is lost or used twice: 10 bytes for 3
    // sources split as 0-3, 3-6 and 6-10.
    size_t from = bodySize * i / parts, to = bodySize * (i + 1) / parts;
    std::string source = HexString(body + from, to - from);
    if (!filter.empty()) source += " " + filter;
    if (form == 3) {
      // The source is defined once, outside the procedure, so that each call reads on where the
      // last one stopped; a filter made inside would begin again at the first byte. Without a
      // filter, each call answers the same whole string.
      std::string name = "src" + std::to_string(i);
      job += "/" + name + " " + source + " def\n";
      source = filter.empty() ? "{ " + name + " }" : "{ " + name + " 64 string readstring pop }";
    }
    sources += source + " ";
  }

  std::string decode = "[";
  // Indexed samples decode to table indexes, not to 0..1: 4 bits give [0 15], or [15 0] when
  // inverted.
  std::string lo = "0", hi = indexed ? std::to_string((1 << bits) - 1) : "1";
  for (int i = 0; i < components; ++i) decode += invert ? " " + hi + " " + lo : " " + lo + " " + hi;
  decode += " ]";
  std::string w = std::to_string(width), hh = std::to_string(height);
  // Maps the unit square to samples with the top row first: for 4 by 2 the matrix is [4 0 0 -2 0
  // 2], which takes the corner (0, 1) to sample (0, 0).
  std::string matrix = "[" + w + " 0 0 -" + hh + " 0 " + hh + "]";
  std::string depth = std::to_string(mask ? 1 : bits);

  job += "72 72 translate " + std::to_string(placeX) + " " + std::to_string(placeY) + " scale " + transform + "\n";
  if (dictionary) {
    job += "<< /ImageType 1 /Width " + w + " /Height " + hh + " /BitsPerComponent " + depth + " /Decode " + decode +
           " /ImageMatrix " + matrix + " /Interpolate " + (interpolate ? "true" : "false") +
           " /MultipleDataSources " + (separate ? "true" : "false") + " /DataSource " +
           (separate ? "[ " + sources + "]" : sources) + " >> " + (mask ? "imagemask" : "image") + "\n";
  } else if (mask) {
    // The operand form has no Decode array; polarity true does what Decode [1 0] does in the
    // dictionary.
    job += w + " " + hh + (invert ? " true " : " false ") + matrix + " " + sources + "imagemask\n";
  } else if (components == 1) {
    job += w + " " + hh + " " + depth + " " + matrix + " " + sources + "image\n";
  } else {
    // Reached only by DeviceRGB and DeviceCMYK. colorimage wants the sources first, then whether
    // they are separate, then the component count.
    job += w + " " + hh + " " + depth + " " + matrix + " " + sources + (separate ? "true " : "false ") +
           std::to_string(components) + " colorimage\n";
  }
  job += "showpage\n";
  RunFuzzJob(job);
  return 0;
}
