// The plain-text output format.
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/textwriter.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/hostfs.h"
#include "platform/replacetarget.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/messages.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"

namespace {

// The document's text lines on the output: a line lower than one unit below
// the previous one, weighed against the gap between them, or starting well
// left of its end, or overlapping it with a baseline half a unit lower,
// starts a new output line.
bool LinesAreSeparate(const kwRect& p, const kwRect& r, int32_t unit, int32_t bp, int32_t b) {
  // With a unit of 100 and the previous line ending at 1000, a start at 850 is separate because it
  // lies left of 900.
  if (p.right - unit > r.left) return true;
  if (32 * (r.bottom - p.bottom - unit) > r.left - p.right) return true;
  return r.left < p.right && b > bp && 2 * (b - bp) > unit;
}

}  // namespace

// The result points either to a constant text or to out, so it must be used before out is filled
// again.
const char* ExportCharText(uint8_t code, bool symbolFont, char* out) {
  if (symbolFont) return MapWingdingsToAscii(code);
  switch (code) {
    case 145: return "`";
    case 146: return "'";
    case 147:
    case 148: return "\"";
    case 149:
    case 176: return "o";
    case 150:
    case 151: return "-";
    case 164: return "O";
    // The euro sign of the code page, the one code above 127 kept.
    case 128: return "\xE2\x82\xAC";
    default: break;
  }
  if (code > 128) return "_";
  out[0] = static_cast<char>(code);
  out[1] = 0;
  return out;
}

kwTextWriter::kwTextWriter(kwDoc* target) : kwOutputFormat(target) {}

kwTextWriter::~kwTextWriter() { Discard(); }

void kwTextWriter::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  // A direct output has no temporary file, and its own path must stay.
  if (!direct_) unlink(tempPath_);
}

void kwTextWriter::GetFormatInfo(const char** name, const char** filter, const char** extra) {
  if (name) *name = "ASCII Text";
  if (filter) *filter = "*.txt;";
  if (extra) *extra = "";
}

Status kwTextWriter::Open(const char* path) {
  // This comes before the paths are overwritten, because Discard removes the file that tempPath_
  // still names.
  Discard();
  if (!path || !path[0] || std::strlen(path) >= sizeof path_) return RecordError(kStatusFileFailed);
  // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written straight
  // into: a file renamed over it would put a plain file in its place; a link
  // is followed to the file it names.
  ReplaceTarget target = ResolveReplaceTarget(path);
  // Checked again because the file a link leads to may have a longer path than the link.
  if (target.path.size() >= sizeof path_) return RecordError(kStatusFileFailed);
  std::snprintf(path_, sizeof path_, "%s", target.path.c_str());
  direct_ = target.writeInto;
  if (direct_) {
    file_ = std::fopen(path_, "w");
    if (!file_) return RecordError(kStatusFileFailed);
    firstPage_ = 1;
    return kStatusOk;
  }
  std::snprintf(tempPath_, sizeof tempPath_, "%s.XXXXXX", path_);
  // mkstemp creates the file for its owner alone, hence the change of mode that follows. Being in
  // the same directory, it can be renamed over the target in Close.
  int fd = mkstemp(tempPath_);
  if (fd < 0) return RecordError(kStatusFileFailed);
  // The permissions a new file would get.
  (void)HostTakeModeOf(fd, nullptr);
  file_ = fdopen(fd, "w");
  // Discard cleans up only when file_ is set, so the descriptor and the temporary file are removed
  // here.
  if (!file_) {
    close(fd);
    unlink(tempPath_);
    return RecordError(kStatusFileFailed);
  }
  firstPage_ = 1;
  return kStatusOk;
}

Status kwTextWriter::Close() {
  if (!file_) return kStatusOk;
  if (direct_) {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    // fclose stands first so that it runs even after a failed flush.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok ? kStatusOk : RecordError(kStatusFileFailed);
  }
  // The data is forced to disk before the rename, so that the final name does not come to stand
  // for unwritten contents. The direct branch leaves this out, as fsync fails on a pipe.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok || std::rename(tempPath_, path_) != 0) {
    unlink(tempPath_);
    return RecordError(kStatusFileFailed);
  }
  return kStatusOk;
}

void kwTextWriter::ReportProgress() {
  if (itemCount_ <= 0) return;
  // Multiplying before dividing keeps the fractions: base 10, step 30 and 3 items report 20, 30
  // and 40.
  int32_t code = progressBase_ + static_cast<int32_t>(progressStep_) * itemsDone_ / itemCount_;
  ReportMessage(static_cast<Status>(code), 12);
}

Status kwTextWriter::WritePage(kwDocObj* object, int16_t progress, int16_t step) {
  progressBase_ = progress;
  progressStep_ = step;
  kwPage* page = object && object->GetType() == kDocTypePage ? static_cast<kwPage*>(object) : nullptr;
  kwPageLayer* layer = page ? page->GetCurrentLayer() : nullptr;
  if (!file_ || !layer) return RecordError(kStatusWrongObject);
  // The form feed goes before every page but the first, so none follows the last page.
  if (!firstPage_) std::fprintf(file_, "%c\n", 12);
  firstPage_ = 0;
  // Counts the layer's children and the children of its frames, matching the two places below
  // where itemsDone_ grows.
  int32_t items = layer->Children().Count();
  for (kwDocObj* c = layer->Children().First(); c; c = c->GetNext())
    if (c->GetType() == kDocTypeFrame) items += static_cast<kwDocObjParent*>(c)->Children().Count();
  itemCount_ = static_cast<int16_t>(items > 0x7FFF ? 0x7FFF : items);
  itemsDone_ = 0;
  Status st = kStatusOk;
  for (kwDocObj* c = layer->Children().First(); c && st == kStatusOk; c = c->GetNext()) {
    if (c->GetType() == kDocTypeFrame) {
      kwDocObjParent* frame = static_cast<kwDocObjParent*>(c);
      int32_t left = frame->GetRect().left;
      // Reset for each frame, so its first line gets no line ends before it and is indented from
      // the frame's left edge.
      const kwDocTextLine* previous = nullptr;
      kwRect p;
      int32_t bp = 0;
      for (kwDocObj* l = frame->Children().First(); l && st == kStatusOk; l = l->GetNext()) {
        if (l->GetType() == kDocTypeLine) {
          kwDocTextLine* line = static_cast<kwDocTextLine*>(l);
          const kwRect& r = line->GetRect();
          // The line's height, at least 90, serves both as the line spacing and as the width of
          // one space.
          int32_t unit = static_cast<int32_t>(r.bottom) - r.top;
          if (unit < 90) unit = 90;
          int32_t b = line->GetBaseline();
          int32_t x = left;
          bool sameLine = false;
          if (previous && LinesAreSeparate(p, r, unit, bp, b)) {
            int32_t n = (static_cast<int32_t>(r.bottom) - p.bottom) / unit;
            n = n < 1 ? 1 : n > 10 ? 10 : n;
            for (int32_t i = 0; i < n; ++i) std::fputc('\n', file_);
          } else if (previous) {
            x = p.right;
            sameLine = true;
          }
          // On the same line a gap of 300 at unit 100 gives 3 + 1 spaces, and a slight overlap
          // still gives 1. At the start of a line, an indent of 150 counts as 1 and is dropped,
          // while 200 gives 2.
          int32_t spaces = (static_cast<int32_t>(r.left) - x) / unit;
          if (sameLine)
            spaces = spaces + 1 < 1 ? 1 : spaces + 1;
          else if (spaces < 2)
            spaces = 0;
          if (spaces > 75) spaces = 75;
          for (int32_t i = 0; i < spaces; ++i) std::fputc(' ', file_);
          st = WriteLine(line);
          previous = line;
          p = r;
          bp = b;
        }
        ++itemsDone_;
        ReportProgress();
      }
      std::fputs("\n\n", file_);
    }
    ++itemsDone_;
    ReportProgress();
  }
  // The single writes go unchecked because the stream keeps its error flag until this point.
  if (st == kStatusOk && std::ferror(file_)) st = RecordError(kStatusFileFailed);
  return st;
}

Status kwTextWriter::WriteLine(kwDocTextLine* line) {
  if (!file_ || !line) return RecordError(kStatusWrongObject);
  for (kwDocObj* c = line->Children().First(); c; c = c->GetNext()) {
    if (c->GetType() == kDocTypeSpace) {
      std::fputc(' ', file_);
    } else if (c->GetType() == kDocTypeWord) {
      kwFontFacts facts;
      // facts is read only when the lookup succeeds; otherwise the word counts as ordinary text.
      bool symbol = FontTableFacts(true, c->GetFontId(true), &facts) && (facts.flags & 1) != 0;
      char one[2];
      // The cast keeps codes above 127 from turning negative where char is signed.
      for (const char* t = static_cast<kwWord*>(c)->GetText(); *t; ++t)
        std::fputs(ExportCharText(static_cast<uint8_t>(*t), symbol, one), file_);
    }
  }
  return std::ferror(file_) ? RecordError(kStatusFileFailed) : kStatusOk;
}
