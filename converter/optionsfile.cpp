// The job-options file: writing, reading back and the conversion of its text at job start.
#include "converter/optionsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/log.h"
#include "converter/optionparsers.h"
#include "converter/shell.h"
#include "converter/writerparams.h"

namespace {

bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writer parameters of the current defaults, with their dictionary.
WriterParamsRecord* DefaultWriterParams() {
  WriterParamsRecord* p = NewUnsetWriterParams();
  if (!p) return nullptr;
  JobOptionsToWriterParams(&DefaultJobOptions(), p);
  if (BuildWriterParamsDict(p) != 0) FreeWriterParams(&p);
  return p;
}

// The page-size unit rides in a comment line of its own ahead of the
// texts, written only for a unit other than points: no text the
// interpreter runs carries it, and a file without the line reads as points.
constexpr const char* kUnitsLine = "%PageSizeUnits: ";

// The manual filter "lossless 8 bit" of the colour and gray classes reads
// back from the texts only through the class depth, which is 8 only while
// manual compression is on. Otherwise the choice rides in a comment line of
// its own like the unit; a file without the line reads as the texts say.
constexpr const char* kColorFilterLine = "%ColorImageFilter: ";
constexpr const char* kGrayFilterLine = "%GrayImageFilter: ";
constexpr int32_t kLossless8 = 6;

// Takes the first line that starts with the prefix out of the text: true
// with its value (trailing blanks dropped) when there is one.
bool TakeCommentLine(std::string* text, const char* prefix, std::string* value) {
  const size_t n = std::strlen(prefix);
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find_first_of("\r\n", at);
    if (end == std::string::npos) end = text->size();
    if (text->compare(at, n, prefix) == 0) {
      *value = text->substr(at + n, end - at - n);
      while (!value->empty() && (value->back() == ' ' || value->back() == '\t')) value->pop_back();
      size_t next = text->find_first_not_of("\r\n", end);
      text->erase(at, (next == std::string::npos ? text->size() : next) - at);
      return true;
    }
    at = text->find_first_not_of("\r\n", end);
    if (at == std::string::npos) break;
  }
  return false;
}

// Takes the unit line out of the text: its unit, or -1 when there is none.
int32_t TakeUnitsLine(std::string* text) {
  std::string value;
  if (!TakeCommentLine(text, kUnitsLine, &value)) return -1;
  return value.size() == 1 && value[0] >= '0' && value[0] <= '3' ? value[0] - '0' : 0;
}

// The two filter lines: whether each asks for lossless 8 bit.
struct FilterLines {
  bool color = false, gray = false;
};

FilterLines TakeFilterLines(std::string* text) {
  FilterLines f;
  std::string value;
  while (TakeCommentLine(text, kColorFilterLine, &value)) f.color = value == std::to_string(kLossless8);
  while (TakeCommentLine(text, kGrayFilterLine, &value)) f.gray = value == std::to_string(kLossless8);
  return f;
}

// The lines a record needs: only where its texts would read back as
// lossless 4 bit.
std::string FilterLinesOf(const JobOptionsRecord* o) {
  std::string lines;
  if (o->ColorImageFilter == kLossless8 && o->ColorImageDepth != 8)
    lines += kColorFilterLine + std::to_string(kLossless8) + "\n";
  if (o->GrayImageFilter == kLossless8 && o->GrayImageDepth != 8)
    lines += kGrayFilterLine + std::to_string(kLossless8) + "\n";
  return lines;
}

// A line counts where the texts gave lossless 4 bit without manual
// compression, as the writer leaves them for lossless 8 bit.
void ApplyFilterLines(const FilterLines& f, JobOptionsRecord* o) {
  if (f.color && o->ColorImageFilter == 5 && !o->EncodeColorImages) o->ColorImageFilter = kLossless8;
  if (f.gray && o->GrayImageFilter == 5 && !o->EncodeGrayImages) o->GrayImageFilter = kLossless8;
  DeriveImageDepths(o);
}

}  // namespace

bool WriteJobOptionsFile(const std::string& path, const JobOptionsRecord* options) {
  WriterParamsRecord params;
  JobOptionsToWriterParams(options, &params);
  if (BuildWriterParamsDict(&params) != 0) return false;
  std::string config, writer, page;
  if (WriteSetJobConfigText(&config, &params) || WriteVaprillerParamsText(&writer, &params, true) ||
      WriteSetPageDeviceText(&page, &params))
    return false;
  std::string text = FilterLinesOf(options) + config + "\n" + writer + "\n" + page + "\n";
  if (options->PageSizeUnits >= 1 && options->PageSizeUnits <= 3)
    text = kUnitsLine + std::to_string(options->PageSizeUnits) + "\n" + text;
  // Written whole beside the file and renamed over it.
  std::string temp = PathFolder(path) + ".dprefs-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0 && WriteWhole(fd, text);
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool ReadJobOptionsText(const std::string& path, std::string* text, std::string* why) {
  text->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "cannot read " + path;
    if (fd >= 0) ::close(fd);
    return false;
  }
  char b[4096];
  ssize_t n;
  while ((n = ::read(fd, b, sizeof b)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || static_cast<int64_t>(text->size()) + n > kMaxJobOptionsFile) break;
    text->append(b, static_cast<size_t>(n));
  }
  ::close(fd);
  if (n != 0) {
    if (why) *why = n < 0 ? "cannot read " + path : path + " is larger than 64 KB";
    text->clear();
    return false;
  }
  return true;
}

bool ReadJobOptionsFile(const std::string& path, JobOptionsRecord* options) {
  std::string text;
  if (!ReadJobOptionsText(path, &text, nullptr) || text.empty()) return false;
  // A NUL ends the text as it would a C string.
  text.resize(std::strlen(text.c_str()));
  int32_t units = TakeUnitsLine(&text);
  const FilterLines filters = TakeFilterLines(&text);
  size_t config = text.find("SetJobConfig");
  if (config == std::string::npos) return false;
  size_t configEnd = config + std::strlen("SetJobConfig");
  size_t dict = text.find("<<", configEnd);
  std::string error;
  if (dict != std::string::npos) {
    size_t op = text.find("setvaprillerparams", dict);
    if (op == std::string::npos) return false;
    size_t dictEnd = op + std::strlen("setvaprillerparams");
    std::string dictText = text.substr(dict, dictEnd - dict);
    size_t pageAt = text.find("<<", dictEnd);
    // Keys the file leaves out keep the values the record holds.
    WriterParamsRecord* params = NewUnsetWriterParams();
    if (!params) return false;
    JobOptionsToWriterParams(options, params);
    const char* cursor = dictText.c_str();
    if (ParseVaprillerParams(&cursor, &params, &error) != kParseOk) {
      FreeWriterParams(&params);
      return false;
    }
    params->PageSizeUnits = units < 0 ? 0 : units;
    if (pageAt != std::string::npos) {
      std::string pageText = text.substr(pageAt);
      // A page-device part that fails keeps the record's page.
      if (ParseSetPageDevice(pageText.c_str(), &params, &error) != kParseOk) {
        params->PageWidth = options->PageWidth;
        params->PageHeight = options->PageHeight;
        params->HWResolution = options->HWResolution;
      }
    }
    WriterParamsToJobOptions(params, options);
    ApplyFilterLines(filters, options);
    FreeWriterParams(&params);
    return true;
  }
  WriterParamsRecord* defaults = DefaultWriterParams();
  WriterParamsRecord* parsed = nullptr;
  if (!defaults) return false;
  std::string older = text.substr(0, configEnd);
  bool ok = ParseSetJobConfig(older.c_str(), &parsed, &error) == kParseOk;
  if (ok) {
    MergeWriterParams(defaults, parsed, false);
    WriterParamsToJobOptions(defaults, options);
    ApplyFilterLines(filters, options);
    if (units >= 0) options->PageSizeUnits = units;
  }
  FreeWriterParams(&parsed);
  FreeWriterParams(&defaults);
  return ok;
}

int32_t ConvertJobOptionsBlock(std::string* block) {
  TakeUnitsLine(block);
  TakeFilterLines(block);
  size_t dict = block->find("<<");
  if (dict != std::string::npos) {
    block->erase(0, dict);
    return static_cast<int32_t>(block->size());
  }
  WriterParamsRecord* defaults = DefaultWriterParams();
  WriterParamsRecord* parsed = nullptr;
  std::string error = "memory exhausted";
  std::string text;
  bool ok = defaults && ParseSetJobConfig(block->c_str(), &parsed, &error) == kParseOk;
  if (ok) {
    MergeWriterParams(defaults, parsed, false);
    if (!defaults->Dictionary) BuildWriterParamsDict(defaults);
    ok = WriteVaprillerParamsText(&text, defaults, true) == 0;
  } else {
    LogString(error.back() == '\n' ? error : error + "\n");
  }
  FreeWriterParams(&parsed);
  FreeWriterParams(&defaults);
  *block = ok ? text : "";
  return static_cast<int32_t>(block->size());
}
