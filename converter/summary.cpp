// Settings summary: the template, the names of option codes and the file.
#include "converter/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <variant>
#include <vector>

#include "converter/optionsfile.h"
#include "converter/shell.h"
#include "jobshell/datetext.h"

namespace {

// Empty until BuildSettingsTemplate succeeds; FillSettingsSummary takes the empty text as the sign
// that it has to be built.
std::string g_template;

// The placeholders are paired by position with the values in FillSettingsSummary, so a line added,
// moved or removed here needs the same change there. The first two values belong to the "%s" lines
// that BuildSettingsTemplate puts on top. The bare "%s" takes a whole line with its line break, or
// nothing.
const char* const kSummaryLines[] = {
    "Watched Folder Frequency = %d seconds\n",
    "After Vaprilling, PostScript Files = %s\n",
    "%s",
    "Compatiblity Level = %1.1f\n",
    "Generating ASCII Format Files = %s\n\n",
    "Default Page Width = %d\n",
    "Default Page Height = %d\n",
    "Default Page Units = %s\n\n",
    "Default Resolution = %d\n\n",
    "Text and Graphics LZW Compression = %s\n\n",
    "Color Image %s = %s\n",
    "Color Image %s Resolution = %d\n",
    "Color Image Automatic Filter Selection = %s\n",
    "Color Image Compression = %s\n",
    "Color Image Compression Using = %s\n\n",
    "Grayscale Image %s = %s\n",
    "Grayscale Image %s Resolution = %d\n",
    "Grayscale Image Automatic Filter Selection = %s\n",
    "Grayscale Image Compression = %s\n",
    "Grayscale Image Compression Using = %s\n\n",
    "Monochrome Image %s = %s\n",
    "Monochrome Image %s Resolution = %d\n",
    "Monochrome Image Compression = %s\n",
    "Monochrome Image Compression Using = %s\n",
    "Subset Embedded Fonts = %s\n",
    "Maximum Subset Percentage = %d\n",
    "Embed All Fonts = %s\n\n",
    "Use Prologue/Epilogue = %s\n",
    "Preserve OPI Comments = %s\n",
    "Color Conversion Method = %s\n",
    "%s Transfer Functions\n",
    "%s Under Color Removal / Black Generation Functions\n",
    "Preserve Overprint Settings = %s\n",
    "Preserve Halftone Screen Info = %s\n",
    "Convert CMYK Images To RGB = %s\n",
};

// Indexed by the color and grayscale filter codes, so the order matters: 4 gives "JPEG Low" and 5
// gives "LZW (4 bit)". The blank at the end of "JPEG Medium " is part of the text that the tests
// expect.
const char* const kCompression[] = {"JPEG High", "JPEG Medium-High", "JPEG Medium ", "JPEG Medium-Low",
                                    "JPEG Low",  "LZW (4 bit)",      "LZW (8 bit)"};
const char* const kMonoCompression[] = {"CCITT Group 3", "CCITT Group 4", "LZW", "Run Length"};
const char* const kUnits[] = {"Points", "Picas", "Inches", "Centimeters"};
const char* const kColorConversion[] = {"Unchanged", "Device Dependent", "Device Independent"};

// A code outside its table names nothing.
template <size_t N>
std::string Name(const char* const (&table)[N], int32_t code) {
  // N comes from the array, so the range follows the table when an entry is added. kCompression
  // has seven entries, so 6 is its last code and 7 gives an empty string.
  return code >= 0 && static_cast<size_t>(code) < N ? table[code] : "";
}

std::string Switch(int32_t on) { return on ? "ON" : "OFF"; }
// Used twice for each kind of image, because the wording stands in both the switch line and the
// resolution line.
std::string Sampling(int32_t subsample) { return subsample ? "Subsample to" : "Downsample to"; }
// Only 1 means preserve; 0 and other codes read as "Apply".
std::string Functions(int32_t setting) { return setting == 1 ? "Preserve" : "Apply"; }

using Value = std::variant<int32_t, std::string>;

// Fills %s, %d and %1.1f (the level, given as its text) in order, without printf and without the locale.
std::string Fill(const std::string& pattern, const std::vector<Value>& values) {
  // Values are appended to a separate string and not scanned again, so a percent sign inside a
  // date or name comes out unchanged.
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    // Skips to the conversion letter, so "%1.1f" is consumed whole and takes one value. There is
    // no escape for a literal percent sign: the text after it, up to the next s, d or f, would be
    // swallowed.
    size_t end = pattern.find_first_of("sdf", i + 1);
    if (end == std::string::npos) break;
    i = end;
    // A placeholder with no value left prints nothing and the text after it still follows.
    if (next >= values.size()) continue;
    const Value& v = values[next++];
    // The type of the value decides how it is printed, not the letter in the pattern; this is how
    // the level goes in as ready text under "%1.1f".
    if (const auto* s = std::get_if<std::string>(&v)) {
      out += *s;
    } else {
      out += std::to_string(std::get<int32_t>(v));
    }
  }
  return out;
}

// Replaces the last part of the path: "Folder/in" gives "Folder/dprefs" and a bare "in" gives
// "dprefs". Slashes at the end go first, or "Folder/in/" would give "Folder/in/dprefs". The size
// test keeps a lone "/" from becoming empty.
std::string DprefsPath(std::string inPath) {
  while (inPath.size() > 1 && inPath.back() == '/') inPath.pop_back();
  size_t slash = inPath.rfind('/');
  return (slash == std::string::npos ? std::string() : inPath.substr(0, slash + 1)) + "dprefs";
}

}  // namespace

int32_t BuildSettingsTemplate() {
  try {
    std::string rule(53, '=');
    // Assembled in a local string and moved at the end, so running out of memory midway leaves
    // g_template as it was.
    std::string t = "%s\n%s\n" + rule + "\n";
    for (const char* line : kSummaryLines) t += line;
    t += rule + "\n";
    g_template = std::move(t);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

const std::string& SettingsTemplate() { return g_template; }

std::string FillSettingsSummary(const FolderSummarySettings& f, const JobOptionsRecord& o,
                                const std::string& dateText) {
  // Built on demand, so a caller need not have called BuildSettingsTemplate before.
  if (g_template.empty()) BuildSettingsTemplate();
  // Carries its own line break, so with purging off the line vanishes without leaving a blank one.
  // A purgeAge of 10 gives "Files Deleted After = 10 days".
  std::string purge;
  if (f.purgeOut) purge = "Files Deleted After = " + std::to_string(f.purgeAge) + " days\n";
  // One value for each placeholder, in template order: one too few or too many shifts every value
  // behind it into the wrong line.
  std::vector<Value> values = {
      std::string(ShellString(0)),
      dateText,
      f.interval,
      std::string(f.deletePostScript ? "Deleted" : "Moved"),
      purge,
      std::string(CompatibilitySettingsText(o.CompatibilityLevel)),
      Switch(o.ASCII85EncodePages),
      o.PageWidth,
      o.PageHeight,
      Name(kUnits, o.PageSizeUnits),
      o.HWResolution,
      Switch(o.CompressPages),
      Sampling(o.ColorImageDownsampleType),
      Switch(o.DownsampleColorImages),
      Sampling(o.ColorImageDownsampleType),
      o.ColorImageResolution,
      Switch(o.AutoFilterColorImages),
      Switch(o.EncodeColorImages),
      Name(kCompression, o.ColorImageFilter),
      Sampling(o.GrayImageDownsampleType),
      Switch(o.DownsampleGrayImages),
      Sampling(o.GrayImageDownsampleType),
      o.GrayImageResolution,
      Switch(o.AutoFilterGrayImages),
      Switch(o.EncodeGrayImages),
      Name(kCompression, o.GrayImageFilter),
      Sampling(o.MonoImageDownsampleType),
      Switch(o.DownsampleMonoImages),
      Sampling(o.MonoImageDownsampleType),
      o.MonoImageResolution,
      Switch(o.EncodeMonoImages),
      Name(kMonoCompression, o.MonoImageFilter),
      Switch(o.SubsetFonts),
      o.MaxSubsetPct,
      Switch(o.EmbedAllFonts),
      Switch(o.ProcessPrologueAndEpilogue),
      Switch(o.PreserveOPIComments),
      Name(kColorConversion, o.ColorConversionStrategy),
      Functions(o.TransferFunctionInfo),
      Functions(o.UCRandBGInfo),
      Switch(o.PreserveOverprintSettings),
      Switch(o.PreserveHalftoneInfo),
      Switch(o.ConvertCMYKImagesToRGB),
  };
  return Fill(g_template, values);
}

int32_t WriteFolderSettingsFile(const std::string& inPath, const std::string& outPath,
                                const FolderSummarySettings& folder) {
  JobOptionsRecord options;
  // The options are loaded first and the folder's dprefs is read over them. The result of that
  // read is not checked, so a folder without dprefs shows the loaded options.
  LoadJobOptions(&options);
  ReadJobOptionsFile(DprefsPath(inPath), &options);
  std::string text = FillSettingsSummary(folder, options, FormatDateTime(ShellSettings()));
  std::string path = outPath;
  if (path.empty() || path.back() != '/') path += '/';
  path += "dtime.txt";
  // A link planted in the out folder is not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t done = 0;
  // write may take only part of the text, so each round goes on from the bytes already done; a
  // call interrupted by a signal is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return 0;
}
