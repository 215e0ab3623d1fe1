// The PDF printer's device context.
#include "pdfprinter/printercontext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "pdfcore/errors.h"
#include "pdfcore/filesink.h"
#include "pdfcore/numberform.h"
#include "pdfcore/writer.h"
#include "codecs/flate.h"
#include "pdfprinter/standardfonts.h"

namespace pdfprinter {
namespace {

// Turns device-context calls into a PDF file. The output path must arrive through the escape block
// before StartDoc, which opens a temporary file beside it. Between StartPage and EndPage the
// drawing calls add operators to the page, while abutting picture bands gather in pending_ until
// FlushImage writes them. EndPage writes the page's objects, and EndDoc adds the shared ones and
// renames the file into place. An error during a page sets failed_, after which drawing is refused
// and EndDoc discards the file.
constexpr double kPoint = 72.0 / kUnitsPerInch;  // points a device unit
// A picture gathered from bands is written once it holds this much.
constexpr size_t kMaxImageBytes = size_t{1} << 30;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file can be made beside the path, and the path names no folder.
bool CanWriteBeside(const std::string& path) {
  if (NameOf(path).empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  // Making a real file tests the folder itself, where both the temporary file and the final rename
  // need write permission. The name is unique, so no existing file is touched.
  std::string probe = FolderOf(path) + "/.scribex-probe-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  // The descriptor is closed even when fsync failed, and either failure makes the result false.
  return close(fd) == 0 && ok;
}

// SOURCE_DATE_EPOCH as a time, when it is set to one.
bool FixedTime(time_t* out) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // The whole text must be a number: "123x" leaves *end at 'x' and is refused, as are negative and
  // overflowing values.
  if (errno || *end || v < 0) return false;
  *out = static_cast<time_t>(v);
  return true;
}

// The date as a PDF date: D:YYYYMMDDHHmmSS and the offset from UTC.
std::string DateText(time_t when, bool utc) {
  struct tm t;
  char text[64];
  if (utc) {
    gmtime_r(&when, &t);
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    localtime_r(&when, &t);
    // Seconds to minutes, with the sign kept apart so that it appears once: -5400 seconds become
    // -90 minutes and are written as -01'30'.
    long off = t.tm_gmtoff / 60;
    char sign = off < 0 ? '-' : '+';
    off = std::labs(off);
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, sign, off / 60, off % 60);
  }
  return text;
}

// The bytes as a PDF literal string.
std::string Literal(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char oct[5];
      // Always three octal digits, so that a digit following in the text is not taken as part of
      // the code: byte 10 before a '1' gives \0121.
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

void Put(pdfcore::Writer& w, const char* key, const char* name) {
  w.Key(key);
  w.Name(name, pdfcore::kNewLineAfter);
}

}  // namespace

PrinterContext::PrinterContext(std::string printerName) : printer_(std::move(printerName)) {
  // Twelve points in device units, used while no created font is selected.
  defaultFont_.em = kUnitsPerInch * 12.0 / 72.0;
}

PrinterContext::~PrinterContext() { Discard(); }

std::string PrinterContext::Num(double v) const {
  char text[pdfcore::kNumberTextSize];
  pdfcore::FormatReal(v, 4, text);
  return text;
}
double PrinterContext::Px(double x) const { return x * kPoint; }
// Device y grows downwards from the top edge, PDF y upwards from the bottom. On A4, y = 0 gives
// about 841.89 points, and one inch further down gives 72 less.
double PrinterContext::Py(double y) const { return pageHeight_ - y * kPoint; }

// Leaves the document open, so the caller still has to end or abort it; dropping the gathered
// picture keeps later calls from trying to write it.
void PrinterContext::Fail() {
  failed_ = true;
  pending_.reset();
}

// Serves failed starts, aborts, failed ends and the destructor, so it must work in any state and
// let no exception out. The writer goes first because it was built on the sink. The partial file
// is unlinked by name as well, which covers the case where no sink was made.
void PrinterContext::Discard() {
  writer_.reset();
  if (sink_) {
    try {
      sink_->Remove();
    } catch (...) {
    }
    sink_.reset();
  }
  if (!partPath_.empty()) unlink(partPath_.c_str());
  partPath_.clear();
  docOpen_ = pageOpen_ = false;
  pending_.reset();
}

// --- the print job --------------------------------------------------------------------

int32_t PrinterContext::StartDoc(const std::string&) {
  if (docOpen_ || path_.empty()) return -1;
  finalPath_ = path_;
  // In the same folder as the target, so that the rename in EndDoc stays within one file system
  // and can replace the old file in a single step.
  std::string part = FolderOf(finalPath_) + "/." + NameOf(finalPath_) + ".XXXXXX.part";
  // The 5 is the length of ".part", which stays behind the generated characters. The file is
  // closed again and reopened by the sink through its name.
  int fd = mkstemps(part.data(), 5);
  if (fd < 0) return -1;
  close(fd);
  partPath_ = part;
  failed_ = false;
  try {
    sink_ = std::make_unique<pdfcore::FileSink>(partPath_);
    writer_ = std::make_unique<pdfcore::Writer>(*sink_);
    writer_->Header("1.2");
    // Reserved now because each page names this object as its Parent, while the object itself can
    // be written only when all the pages are known.
    pagesNumber_ = writer_->NewObjectNumber();
  } catch (...) {
    Discard();
    return -1;
  }
  docOpen_ = true;
  pages_.clear();
  fontObjects_.clear();
  return 1;
}

int32_t PrinterContext::AbortDoc() {
  if (!docOpen_) return -1;
  Discard();
  return 1;
}

int32_t PrinterContext::StartPage() {
  if (!docOpen_ || pageOpen_ || failed_) return -1;
  pageOpen_ = true;
  // Neither switch outlives a page: one left on by the previous page ends here.
  hidden_ = priming_ = false;
  pageWidthUnits_ = paperWidth_ * kUnitsPerInch / 254;
  pageHeightUnits_ = paperLength_ * kUnitsPerInch / 254;
  // Kept as a fraction, apart from the unit height above, which is cut to a whole number. It must
  // be set before anything is drawn, since Py turns every y around with it.
  pageHeight_ = paperLength_ * 72.0 / 254.0;
  content_.clear();
  pageImages_.clear();
  pageFonts_.clear();
  pending_.reset();
  return 1;
}

// The gathered picture has to go first: FlushImage writes an object of its own, which cannot start
// inside another, and adds the operator that draws it to the content. Then come the compressed
// content and the page dictionary that refers to it. On an exception the job is marked failed.
int32_t PrinterContext::EndPage() {
  if (!pageOpen_) return -1;
  pageOpen_ = false;
  if (failed_) return -1;
  try {
    FlushImage();
    pdfcore::Writer& w = *writer_;
    // Under a fixed date the identifier comes from what the pages draw, not
    // from the name the file is written under (often a temporary one).
    time_t when;
    if (FixedTime(&when)) w.FeedIdentifier(content_.data(), content_.size());
    // The content has been collected in memory, so the picture objects written during the page lie
    // complete in the file before this one starts.
    const int32_t contents = w.NewObjectNumber();
    w.BeginObject(contents);
    w.BeginDict();
    const pdfcore::StreamFilter flate[] = {{"FlateDecode", {}}};
    w.FilterEntries(flate);
    w.IndirectLength();
    w.EndDict();
    w.BeginStream();
    {
      class Sink final : public codecs::ByteSink {
       public:
        explicit Sink(pdfcore::Writer& w) : w_(w) {}
        bool Write(const uint8_t* b, size_t n) override {
          w_.StreamData(b, n);
          return !w_.Failed();
        }
        pdfcore::Writer& w_;
      } sink(w);
      codecs::FlateEncoder coder(&sink);
      if (!coder.started() || !coder.Write(reinterpret_cast<const uint8_t*>(content_.data()), content_.size()) ||
          !coder.Finish())
        throw pdfcore::Error(pdfcore::ErrorKind::Io);
    }
    w.EndObject();

    const int32_t page = w.NewObjectNumber();
    w.BeginObject(page);
    w.BeginDict();
    Put(w, "Type", "Page");
    w.Key("Parent");
    w.Reference(pagesNumber_, pdfcore::kNewLineAfter);
    w.Key("MediaBox");
    w.BeginArray();
    w.Integer(0, pdfcore::kSpaceAfter);
    w.Integer(0, pdfcore::kSpaceAfter);
    w.Real(paperWidth_ * 72.0 / 254.0, 4, pdfcore::kSpaceAfter);
    w.Real(pageHeight_, 4);
    w.EndArray(pdfcore::kNewLineAfter);
    w.Key("Resources");
    w.BeginDict();
    w.Key("ProcSet");
    w.BeginArray();
    w.Name("PDF", pdfcore::kSpaceAfter);
    w.Name("Text", pdfcore::kSpaceAfter);
    w.Name("ImageB", pdfcore::kSpaceAfter);
    w.Name("ImageC");
    w.EndArray(pdfcore::kNewLineAfter);
    if (!pageImages_.empty()) {
      w.Key("XObject");
      w.BeginDict();
      // Names restart at Im1 on each page and follow the order in which FlushImage stored the
      // numbers, because it uses the list's size as the name.
      for (size_t i = 0; i < pageImages_.size(); ++i) {
        w.Key("Im" + std::to_string(i + 1));
        w.Reference(pageImages_[i], pdfcore::kNewLineAfter);
      }
      w.EndDict();
    }
    if (!pageFonts_.empty()) {
      w.Key("Font");
      w.BeginDict();
      for (int32_t f : pageFonts_) {
        // The name comes from the standard font's index, as in DrawText, so a font has the same
        // name on every page. The object it refers to may not be written until FinishDocument.
        w.Key("F" + std::to_string(f + 1));
        w.Reference(fontObjects_[f], pdfcore::kNewLineAfter);
      }
      w.EndDict();
    }
    w.EndDict();
    w.Key("Contents");
    w.Reference(contents, pdfcore::kNewLineAfter);
    w.EndDict();
    w.EndObject();
    w.CheckSink();
    // Listed only after everything above has succeeded, so Kids and Count name no half-written
    // page.
    pages_.push_back(page);
  } catch (...) {
    Fail();
    return -1;
  }
  return 1;
}

// Writes what had to wait for the last page: the fonts and the page tree under their reserved
// numbers, then the information and catalog objects that Finish needs.
void PrinterContext::FinishDocument() {
  pdfcore::Writer& w = *writer_;
  for (const auto& [standard, number] : fontObjects_) {
    w.BeginObject(number);
    w.BeginDict();
    Put(w, "Type", "Font");
    Put(w, "Subtype", "Type1");
    Put(w, "BaseFont", StandardFontAt(standard).name);
    // A font with its own encoding keeps its built-in codes; WinAnsiEncoding would map them to the
    // wrong characters.
    if (!HasOwnEncoding(standard)) Put(w, "Encoding", "WinAnsiEncoding");
    w.EndDict();
    w.EndObject();
  }
  w.BeginObject(pagesNumber_);
  w.BeginDict();
  Put(w, "Type", "Pages");
  w.Key("Kids");
  w.BeginArray();
  for (size_t i = 0; i < pages_.size(); ++i)
    w.Reference(pages_[i], i + 1 < pages_.size() ? pdfcore::kSpaceAfter : 0);
  w.EndArray(pdfcore::kNewLineAfter);
  w.Key("Count");
  w.Integer(static_cast<int64_t>(pages_.size()), pdfcore::kNewLineAfter);
  w.EndDict();
  w.EndObject();

  time_t when;
  bool fixed = FixedTime(&when);
  // Without a fixed date the current moment is written in local time with its offset; a fixed one
  // is written as UTC, so that the time zone of the machine does not change the file.
  if (!fixed) when = time(nullptr);
  const std::string date = DateText(when, fixed);
  const int32_t info = w.NewObjectNumber();
  w.BeginObject(info);
  w.BeginDict();
  w.Key("Producer");
  w.Literal(printer_.empty() ? "Quorinth Scribex" : printer_, pdfcore::kNewLineAfter);
  w.Key("CreationDate");
  w.Literal(date, pdfcore::kNewLineAfter);
  w.EndDict();
  w.EndObject();
  const int32_t catalog = w.NewObjectNumber();
  w.BeginObject(catalog);
  w.BeginDict();
  Put(w, "Type", "Catalog");
  w.Key("Pages");
  w.Reference(pagesNumber_, pdfcore::kNewLineAfter);
  w.EndDict();
  w.EndObject();

  // The identifier: the date and, fixed, the pages' contents fed as they
  // ended; else the file's name, the moment and the process, so that two
  // files differ.
  w.FeedIdentifier(date.data(), date.size());
  if (!fixed) {
    const std::string name = NameOf(finalPath_);
    w.FeedIdentifier(name.data(), name.size());
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    pid_t pid = getpid();
    w.FeedIdentifier(&now, sizeof now);
    w.FeedIdentifier(&pid, sizeof pid);
    w.FeedIdentifier(finalPath_.data(), finalPath_.size());
  }
  w.Finish(catalog, info);
}

// Closes a page still open, then completes the file under its temporary name. Only a file that was
// finished, closed and synced takes the final name; on the failures before that, Discard removes
// it and an older file at the target stays as it was.
int32_t PrinterContext::EndDoc() {
  if (!docOpen_) return -1;
  if (pageOpen_) EndPage();
  if (failed_) {
    Discard();
    return -1;
  }
  try {
    FinishDocument();
    writer_.reset();
    sink_->Close();
    sink_.reset();
  } catch (...) {
    Discard();
    return -1;
  }
  // Syncing before the rename matters: otherwise a crash could leave the final name on a file
  // whose data never reached the disk.
  if (!SyncPath(partPath_, O_WRONLY) || rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
    Discard();
    return -1;
  }
  // The temporary name no longer exists; clearing it keeps a later Discard from unlinking it.
  partPath_.clear();
  // Makes the rename itself durable. The result is ignored because the document is already in
  // place.
  SyncPath(FolderOf(finalPath_), O_RDONLY | O_DIRECTORY);
  docOpen_ = false;
  return 1;
}

// Sizes are in tenths of a millimetre. An explicit width or length wins over the paper code, and a
// side not given keeps its value, as do both sides for an unknown code. Nothing is stored unless
// both are positive, so a refused mode leaves the old paper.
bool PrinterContext::ResetDC(const dc::DevMode& mode) {
  int32_t width = paperWidth_, length = paperLength_;
  if (mode.fields & (dc::kDmPaperWidth | dc::kDmPaperLength)) {
    if (mode.fields & dc::kDmPaperWidth) width = mode.paperWidth;
    if (mode.fields & dc::kDmPaperLength) length = mode.paperLength;
  } else if (mode.fields & dc::kDmPaperSize) {
    switch (mode.paperSize) {
      case 1: width = 2159, length = 2794; break;  // Letter
      case 5: width = 2159, length = 3556; break;  // Legal
      case 9: width = 2100, length = 2970; break;  // A4
      default: break;
    }
  }
  if (width <= 0 || length <= 0) return false;
  paperWidth_ = width;
  paperLength_ = length;
  return true;
}

int32_t PrinterContext::AnswerBlock(const void* in, int32_t inSize) {
  DriverBlock block;
  int32_t answer = ReadDriverBlock(in, inSize, &block);
  if (answer != kBlockAccepted) return answer;
  switch (block.kind) {
    case kKindOutputFile:
      if (block.path.empty()) break;
      if (!CanWriteBeside(block.path)) return kBlockNoFolder;
      // Takes effect at the next StartDoc, which copies it to finalPath_; a job already running
      // keeps its target.
      path_ = block.path;
      break;
    case kKindSettings:
      // These settings are read when a picture is flushed, so they also apply to one that is still
      // being gathered.
      images_.lowResolution = block.lowResolution != 0;
      images_.monoResolution = block.monoResolution;
      images_.colourResolution = block.colourResolution;
      break;
    default:
      options_ = block;
      break;
  }
  return kBlockAccepted;
}

int32_t PrinterContext::ExtEscape(int32_t escape, int32_t inSize, const void* in, int32_t, void*) {
  int32_t value = 0;
  switch (escape) {
    case dc::kQueryEscSupport:
      if (!ReadSwitch(in, inSize, &value)) return 0;
      return value == dc::kQueryEscSupport || value == kEscapeBlock || value == kEscapeHiddenText ||
                     value == kEscapePriming
                 ? 1
                 : 0;
    case kEscapeBlock:
      return AnswerBlock(in, inSize);
    case kEscapeHiddenText:
      if (!ReadSwitch(in, inSize, &value) || (value != 0 && value != 1)) return -1;
      hidden_ = value == 0;
      return 1;
    case kEscapePriming:
      if (!ReadSwitch(in, inSize, &value)) return -1;
      if (value && pageOpen_ && !failed_) {
        try {
          // Closes the picture drawn so far, so that a band arriving after the priming cannot be
          // appended to it. A failure marks the job, yet the switch is still accepted.
          FlushImage();
        } catch (...) {
          Fail();
        }
      }
      priming_ = value != 0;
      return 1;
    default:
      return 0;
  }
}

int32_t PrinterContext::GetDeviceCaps(int32_t index) {
  switch (index) {
    case dc::kTechnology: return dc::kRasterPrinter;
    // Tenths of a millimetre to millimetres: A4 gives 210. The resolution and physical size below
    // are equal, so the page is reported without margins.
    case dc::kHorzSize: return paperWidth_ / 10;
    case dc::kVertSize: return paperLength_ / 10;
    case dc::kHorzRes:
    case dc::kPhysicalWidth: return paperWidth_ * kUnitsPerInch / 254;
    case dc::kVertRes:
    case dc::kPhysicalHeight: return paperLength_ * kUnitsPerInch / 254;
    case dc::kLogPixelsX:
    case dc::kLogPixelsY: return kUnitsPerInch;
    case dc::kBitsPixel: return 24;
    case dc::kPlanes: return 1;
    case dc::kRasterCaps: return dc::kRcDibToDev | dc::kRcStretchDib;
    default: return 0;
  }
}

// --- pictures ------------------------------------------------------------------------------

void PrinterContext::FlushImage() {
  if (!pending_) return;
  PageImage image = std::move(*pending_);
  pending_.reset();
  const int32_t number = writer_->NewObjectNumber();
  image.Write(*writer_, number, images_);
  pageImages_.push_back(number);
  // The matrix stretches the unit square that PDF gives an image over the destination. Its origin
  // is the lower left corner, hence y + h.
  Op("q " + Num(image.w() * kPoint) + " 0 0 " + Num(image.h() * kPoint) + " " + Num(Px(image.x())) + " " +
     Num(Py(image.y() + image.h())) + " cm /Im" + std::to_string(pageImages_.size()) + " Do Q\n");
}

// Returns the number of source rows taken, or 0 when refused. While priming, the rows are reported
// as taken but nothing is kept.
int32_t PrinterContext::Transfer(const dc::Band& band, const struct Transfer& t) {
  if (!pageOpen_ || failed_ || !PageImage::Acceptable(band, t)) return 0;
  if (priming_) return t.srcH;
  try {
    // The size is tested before the rows are added, so a picture can pass the limit by one
    // transfer; the next one starts a new picture.
    if (pending_ && pending_->Continues(band, t) && pending_->Bytes() < kMaxImageBytes) {
      pending_->Append(band, t);
    } else {
      FlushImage();
      pending_.emplace(band, t);
    }
  } catch (...) {
    Fail();
    return 0;
  }
  return t.srcH;
}

int32_t PrinterContext::SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                          const dc::Band& band) {
  // The band's own edges bound the part drawn.
  if (srcX >= 0 && srcY >= 0) {
    // With a band 100 wide and srcX 90, a request for 20 columns is cut to 10. A start at or
    // beyond the edge leaves zero or less, which Acceptable refuses.
    w = std::min<int64_t>(w, static_cast<int64_t>(band.width) - srcX);
    h = std::min<int64_t>(h, static_cast<int64_t>(band.height) - srcY);
  }
  return Transfer(band, {srcX, srcY, w, h, x, y, w, h, false});
}

int32_t PrinterContext::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                      int32_t srcW, int32_t srcH, const dc::Band& band, uint32_t rop) {
  if (rop != dc::kSrcCopy) return 0;
  // A size change marks the transfer as stretched, which allows the next strip to be one unit off
  // in PageImage::Continues.
  return Transfer(band, {srcX, srcY, srcW, srcH, x, y, w, h, w != srcW || h != srcH});
}

// --- fills and lines ------------------------------------------------------------------------------

bool PrinterContext::FillRect(const dc::Rect& r, dc::Colour colour) {
  if (!pageOpen_ || failed_) return false;
  if (priming_) return true;
  // The corners may come in either order; an empty rectangle counts as drawn and adds nothing.
  int32_t left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  int32_t top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
  if (left == right || top == bottom) return true;
  try {
    FlushImage();
  } catch (...) {
    Fail();
    return false;
  }
  Op(Num(dc::Red(colour) / 255.0) + " " + Num(dc::Green(colour) / 255.0) + " " + Num(dc::Blue(colour) / 255.0) +
     " rg " + Num(Px(left)) + " " + Num(Py(bottom)) + " " + Num((right - left) * kPoint) + " " +
     Num((bottom - top) * kPoint) + " re f\n");
  return true;
}

void PrinterContext::SetPen(int32_t width, dc::Colour colour) {
  penWidth_ = std::max(1, width);
  penColour_ = colour;
}

void PrinterContext::MoveTo(int32_t x, int32_t y) {
  curX_ = x;
  curY_ = y;
}

bool PrinterContext::LineTo(int32_t x, int32_t y) {
  if (!pageOpen_ || failed_) return false;
  int32_t x0 = curX_, y0 = curY_;
  // The position moves on even while priming, so the first line drawn afterwards starts in the
  // right place.
  curX_ = x;
  curY_ = y;
  if (priming_) return true;
  try {
    FlushImage();
  } catch (...) {
    Fail();
    return false;
  }
  // Through the pixels' centres, flat ends.
  Op(Num(penWidth_ * kPoint) + " w 0 J " + Num(dc::Red(penColour_) / 255.0) + " " +
     Num(dc::Green(penColour_) / 255.0) + " " + Num(dc::Blue(penColour_) / 255.0) + " RG " + Num(Px(x0 + 0.5)) +
     " " + Num(Py(y0 + 0.5)) + " m " + Num(Px(x + 0.5)) + " " + Num(Py(y + 0.5)) + " l S\n");
  return true;
}

// --- text ------------------------------------------------------------------------------

int32_t PrinterContext::SetBkMode(int32_t mode) {
  if (mode != dc::kOpaque && mode != dc::kTransparent) return 0;
  int32_t old = bkMode_;
  bkMode_ = mode;
  return old;
}
dc::Colour PrinterContext::SetBkColor(dc::Colour colour) {
  dc::Colour old = bkColour_;
  bkColour_ = colour & 0xFFFFFF;
  return old;
}
dc::Colour PrinterContext::SetTextColor(dc::Colour colour) {
  dc::Colour old = textColour_;
  textColour_ = colour & 0xFFFFFF;
  return old;
}
uint32_t PrinterContext::SetTextAlign(uint32_t align) {
  uint32_t old = align_;
  align_ = align;
  return old;
}
bool PrinterContext::SetTextJustification(int32_t extra, int32_t breaks) {
  if (breaks < 0) return false;
  // Without breaks there is nothing to spread the extra over, and a zero count also keeps the
  // later divisions from being reached.
  justifyExtra_ = breaks ? extra : 0;
  justifyBreaks_ = breaks;
  return true;
}
int32_t PrinterContext::SetTextCharacterExtra(int32_t extra) {
  int32_t old = charExtra_;
  charExtra_ = extra;
  return old;
}

dc::FontHandle PrinterContext::CreateFontIndirect(const dc::LogFont& request) {
  Font f;
  f.request = request;
  f.standard = ChooseStandardFont(request);
  f.em = EmSize(request, f.standard, kUnitsPerInch);
  if (request.width > 0 && f.em > 0) {
    // Average widths are in thousandths of the em: 500 at an em of 50 gives 25 units, so a
    // requested width of 20 would yield a scale of 0.8.
    double natural = AverageWidth(f.standard) * f.em / 1000.0;
    // The width GetTextMetrics gives for the face's own is its own width,
    // not a narrowing by its rounding.
    if (natural > 0 && request.width != std::lround(natural)) f.scale = std::clamp(request.width / natural, 0.01, 100.0);
  }
  // Written as a negation so that a NaN is refused too.
  if (!(f.em > 0) || f.em > 1e6) return 0;
  dc::FontHandle h = nextFont_++;
  fonts_[h] = f;
  return h;
}

dc::FontHandle PrinterContext::SelectFont(dc::FontHandle font) {
  if (!fonts_.count(font)) return 0;
  dc::FontHandle old = selected_;
  selected_ = font;
  return old;
}

bool PrinterContext::DeleteFont(dc::FontHandle font) {
  // The handle must not stay selected once its font is gone; CurrentFont then falls back to
  // defaultFont_.
  if (selected_ == font) selected_ = 0;
  return fonts_.erase(font) > 0;
}

bool PrinterContext::GetFontRequest(dc::FontHandle font, dc::LogFont* out) {
  auto it = fonts_.find(font);
  if (it == fonts_.end()) return false;
  *out = it->second.request;
  return true;
}

// An unknown selection yields the default font, so the text calls always have one. The reference
// points into fonts_ or to defaultFont_ and is not to be kept after that font is deleted.
const PrinterContext::Font& PrinterContext::CurrentFont() {
  auto it = fonts_.find(selected_);
  return it == fonts_.end() ? defaultFont_ : it->second;
}

std::string PrinterContext::GetTextFace() {
  const Font& f = CurrentFont();
  return f.request.face.empty() ? StandardFontAt(f.standard).name : f.request.face;
}

double PrinterContext::Advance(const Font& f, uint8_t code) const {
  return StandardFontAt(f.standard).widths[code] * f.em / 1000.0 * f.scale;
}

// Has to add up exactly what DrawText makes the viewer do, since alignment and the background box
// rely on it. The count of breaks starts anew with each string.
double PrinterContext::Extent(const std::string& text) {
  const Font& f = CurrentFont();
  double width = 0;
  int32_t breaks = 0;
  for (unsigned char c : text) {
    width += Advance(f, c) + charExtra_;
    if (c == ' ' && justifyBreaks_) {
      // An extra of 7 over 3 breaks adds 2 at each space and one more at the first: 3 + 2 + 2 = 7.
      // A negative extra works alike with the sign turned.
      width += justifyExtra_ / justifyBreaks_ + (breaks < std::abs(justifyExtra_ % justifyBreaks_) ? (justifyExtra_ < 0 ? -1 : 1) : 0);
      ++breaks;
    }
  }
  return width;
}

bool PrinterContext::GetTextMetrics(dc::TextMetrics* out) {
  const Font& f = CurrentFont();
  const StandardFont& s = StandardFontAt(f.standard);
  *out = dc::TextMetrics{};
  out->ascent = static_cast<int32_t>(std::lround(s.ascent * f.em / 1000.0));
  out->descent = static_cast<int32_t>(std::lround(-s.descent * f.em / 1000.0));
  // Summed from the rounded parts, so that height equals ascent plus descent exactly.
  out->height = out->ascent + out->descent;
  out->aveCharWidth = static_cast<int32_t>(std::lround(AverageWidth(f.standard) * f.em / 1000.0 * f.scale));
  int32_t widest = 0;
  for (int16_t w : s.widths) widest = std::max<int32_t>(widest, w);
  out->maxCharWidth = static_cast<int32_t>(std::lround(widest * f.em / 1000.0 * f.scale));
  out->weight = f.request.weight;
  out->italic = f.request.italic;
  return true;
}

bool PrinterContext::GetTextExtentPoint(const std::string& text, dc::Size* out) {
  dc::TextMetrics m;
  GetTextMetrics(&m);
  // Only the total is rounded; adding up the rounded results of GetCharWidth can give a different
  // width.
  out->cx = static_cast<int32_t>(std::lround(Extent(text)));
  out->cy = m.height;
  return true;
}

bool PrinterContext::GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) {
  if (last < first || !widths) return false;
  const Font& f = CurrentFont();
  for (uint32_t c = first; c <= last; ++c)
    widths[c - first] = c < 256 ? static_cast<int32_t>(std::lround(Advance(f, static_cast<uint8_t>(c)))) : 0;
  return true;
}

bool PrinterContext::TextOut(int32_t x, int32_t y, const std::string& text) { return DrawText(x, y, text, nullptr); }

bool PrinterContext::ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) {
  return DrawText(x, y, text, dx);
}

// Measures the string, finds the left edge and baseline from the alignment, fills the background,
// registers the font and then builds one complete text object. Given dx, the caller's advances
// replace the font's widths, the character extra and the justification; dx must then hold an entry
// for each byte of the text.
bool PrinterContext::DrawText(int32_t x, int32_t y, const std::string& text, const int32_t* dx) {
  if (!pageOpen_ || failed_) return false;
  if (priming_ || text.empty()) return true;
  try {
    FlushImage();
  } catch (...) {
    Fail();
    return false;
  }
  const Font& f = CurrentFont();
  const StandardFont& s = StandardFontAt(f.standard);
  double width = 0;
  if (dx) {
    for (size_t i = 0; i < text.size(); ++i) width += dx[i];
  } else {
    width = Extent(text);
  }
  const double ascent = s.ascent * f.em / 1000.0, descent = -s.descent * f.em / 1000.0;
  double left = x;
  // The centre flag contains the bit of the right flag, so it must be compared whole and tested
  // first. The baseline and bottom flags below are related in the same way.
  if ((align_ & dc::kTaCenter) == dc::kTaCenter) left -= width / 2;
  else if (align_ & dc::kTaRight) left -= width;
  double base = y;
  if ((align_ & dc::kTaBaseline) == dc::kTaBaseline) base = y;
  else if (align_ & dc::kTaBottom) base = y - descent;
  else base = y + ascent;

  // Hidden text gets no background box, which would cover what is already on the page.
  if (bkMode_ == dc::kOpaque && !hidden_) {
    Op(Num(dc::Red(bkColour_) / 255.0) + " " + Num(dc::Green(bkColour_) / 255.0) + " " +
       Num(dc::Blue(bkColour_) / 255.0) + " rg " + Num(Px(left)) + " " + Num(Py(base + descent)) + " " +
       Num(width * kPoint) + " " + Num((ascent + descent) * kPoint) + " re f\n");
  }
  // The page list feeds the page's resources, while fontObjects_ spans the document: a font used
  // on several pages gets one object number.
  if (std::find(pageFonts_.begin(), pageFonts_.end(), f.standard) == pageFonts_.end()) {
    pageFonts_.push_back(f.standard);
    if (!fontObjects_.count(f.standard)) {
      try {
        fontObjects_[f.standard] = writer_->NewObjectNumber();
      } catch (...) {
        Fail();
        return false;
      }
    }
  }
  std::string op = "BT\n/F" + std::to_string(f.standard + 1) + " " + Num(f.em * kPoint) + " Tf\n";
  // Mode 3 draws nothing but keeps the text in the page. The mode lasts beyond the text object, so
  // ordinary text must set it back to 0.
  op += hidden_ ? "3 Tr\n" : "0 Tr\n";
  op += Num(f.scale * 100) + " Tz\n";
  if (dx) {
    op += "0 Tc 0 Tw\n";
  } else {
    // As GDI spreads a justification: each break the whole units of extra /
    // breaks, the first (extra mod breaks) breaks one unit more.
    op += Num(charExtra_ * kPoint / f.scale) + " Tc ";
    // The division cuts toward zero: -7 over 3 gives -2 with a remainder of -1, and the remainder
    // is handled below.
    const int32_t perBreak = justifyBreaks_ ? justifyExtra_ / justifyBreaks_ : 0;
    // Tz stretches character and word spacing along with the glyphs, so both are divided by the
    // scale to come out in device units.
    op += Num(perBreak * kPoint / f.scale) + " Tw\n";
  }
  op += Num(dc::Red(textColour_) / 255.0) + " " + Num(dc::Green(textColour_) / 255.0) + " " +
        Num(dc::Blue(textColour_) / 255.0) + " rg\n";
  op += Num(Px(left)) + " " + Num(Py(base)) + " Td\n";
  if (dx) {
    op += "[";
    for (size_t i = 0; i < text.size(); ++i) {
      op += Literal(text.substr(i, 1));
      if (i + 1 < text.size()) {
        double natural = Advance(f, static_cast<uint8_t>(text[i]));
        // A TJ number moves the next glyph back, hence the minus. With a natural advance of 30, a
        // dx of 36, an em of 50 and scale 1 it is -120, which moves the next glyph 6 units further
        // on. The last byte needs no correction.
        op += " " + Num(-(dx[i] - natural) * 1000.0 / (f.em * f.scale)) + " ";
      }
    }
    op += "] TJ\n";
  } else if (justifyBreaks_ && justifyExtra_ % justifyBreaks_ != 0) {
    int32_t left = justifyExtra_ % justifyBreaks_;
    const int32_t sign = left < 0 ? -1 : 1;
    left *= sign;
    // One device unit after each of the first breaks, in thousandths of the text space.
    const std::string unit = Num(-sign * 1000.0 / (f.em * f.scale));
    op += "[";
    size_t from = 0;
    for (size_t i = 0; i < text.size() && left > 0; ++i) {
      if (text[i] != ' ') continue;
      // Each piece ends with its space, so the additional unit falls behind it. Once the remainder
      // is used up, the rest of the text goes out as one piece.
      op += Literal(text.substr(from, i + 1 - from)) + " " + unit + " ";
      from = i + 1;
      --left;
    }
    op += Literal(text.substr(from)) + "] TJ\n";
  } else {
    op += Literal(text) + " Tj\n";
  }
  op += "ET\n";
  Op(op);
  return true;
}

}  // namespace pdfprinter
