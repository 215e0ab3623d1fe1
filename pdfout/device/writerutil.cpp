// Writer utilities: boxes and corners of marks, their visibility under the clip, stream copies, bytes, texts and ASCII85 blocks.
#include "pdfout/device/writerutil.h"

#include <cmath>
#include <cstdarg>

#include "interp/base/bytes.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/device/pdferrors.h"

namespace {

// Turns marks into corners and boxes, decides how a mark lies under the clip, and moves bytes
// between streams, strings and ASCII85 text. A mark's box becomes four corners, passes through a
// matrix where needed, and returns to an upright box that is compared or intersected with the
// clip. Both stream copies share one static buffer, whose content matters only between a read and
// the write after it. ASCII85BlockRoom must be given the same padded count as the
// EncodeASCII85Block call it sizes.
constexpr int32_t kCopyBufferBytes = 1024;
constexpr int32_t kASCII85Line = 64;
constexpr int32_t kSPrintfLimit = 32767;

uint8_t g_copyBuffer[kCopyBufferBytes];

// Inside the box widened by half a unit (the box given widened already).
bool InsideWidened(const FloatPoint& p, const PDFBox& w) {
  return p.x >= w.llx && p.x <= w.urx && p.y >= w.lly && p.y <= w.ury;
}

}  // namespace

void RectCorners(const PDFBox& box, PDFCorners* c) {
  c->p[0] = {box.llx, box.lly};
  c->p[1] = {box.urx, box.lly};
  c->p[2] = {box.urx, box.ury};
  c->p[3] = {box.llx, box.ury};
}

// Leaves corners, not a box: after a rotation p[0] need not be the lower left, so CornersBBox must
// follow where a box is wanted. With [0 1 -1 0 10 0] the corner (2, 1) gives cy = 9 and dy = 0,
// hence (9, 2).
void TransformedBBox(const PDFBox& box, PDFCorners* c, const Matrix* m) {
  RectCorners(box, c);
  for (FloatPoint& p : c->p) {
    float cy = m->c * p.y + m->tx;
    float dy = m->d * p.y + m->ty;
    FloatPoint q{m->a * p.x + cy, m->b * p.x + dy};
    p = q;
  }
}

void CornersBBox(const PDFCorners& c, PDFBox* box) {
  PDFBox b{c.p[0].x, c.p[0].y, c.p[0].x, c.p[0].y};
  for (int i = 1; i < 4; ++i) {
    b.llx = std::fmin(b.llx, c.p[i].x);
    b.lly = std::fmin(b.lly, c.p[i].y);
    b.urx = std::fmax(b.urx, c.p[i].x);
    b.ury = std::fmax(b.ury, c.p[i].y);
  }
  *box = b;
}

// The new box is built whole before it is stored, so r may point to one of the inputs.
void UnionBBox(PDFBox* r, const PDFBox& a, const PDFBox& b) {
  *r = PDFBox{std::fmin(a.llx, b.llx), std::fmin(a.lly, b.lly), std::fmax(a.urx, b.urx), std::fmax(a.ury, b.ury)};
}

void UnionCornersBBox(PDFBox* r, const PDFBox& box, const PDFCorners& c) {
  PDFBox cb;
  CornersBBox(c, &cb);
  UnionBBox(r, box, cb);
}

void IntersectBBox(PDFBox* r, const PDFBox& a, const PDFBox& b) {
  *r = PDFBox{std::fmax(a.llx, b.llx), std::fmax(a.lly, b.lly), std::fmin(a.urx, b.urx), std::fmin(a.ury, b.ury)};
}

void IntersectCornersBBox(PDFBox* r, const PDFBox& box, const PDFCorners& c) {
  PDFBox cb;
  CornersBBox(c, &cb);
  IntersectBBox(r, box, cb);
}

int32_t ClipVisibilityOfBox(const PDFBox& clip, bool rectangle, const PDFCorners* corners, PDFBox* result,
                            bool wantBox) {
  PDFBox out = clip;
  int32_t code = kMarkCrossesClip;
  // The corners' box is made only where the answer or the box asked for
  // needs it: a glyph inside a rectangular clip, the common mark, needs none.
  const bool box = wantBox && result;
  if (corners) {
    int32_t inside = 0;
    const PDFBox widened{clip.llx - 0.5f, clip.lly - 0.5f, clip.urx + 0.5f, clip.ury + 0.5f};
    // The half unit lets a mark on the clip's edge count as inside despite rounding: with a clip
    // ending at 100, a corner at 100.5 still passes.
    for (const FloatPoint& p : corners->p) inside += InsideWidened(p, widened) ? 1 : 0;
    PDFBox cb{};
    bool made = false;
    if (inside == 0) {
      CornersBBox(*corners, &cb);
      made = true;
    }
    // No corner inside does not yet mean invisible: a mark from -10 to 110 covers a clip from 0 to
    // 100 with all corners outside, so the boxes must be seen to lie apart.
    if (inside == 0 && (cb.urx < clip.llx || cb.llx > clip.urx || cb.ury < clip.lly || cb.lly > clip.ury)) {
      out = PDFBox{0, 0, 0, 0};
      code = kMarkInvisible;
    } else if (rectangle && inside == 4) {
      // The mark's own box is given uncut here, so it may stick out of the clip by up to half a
      // unit.
      code = kMarkInsideClip;
      if (box) CornersBBox(*corners, &out);
    } else if (box) {
      if (!made) CornersBBox(*corners, &cb);
      IntersectBBox(&out, clip, cb);
    }
  }
  if (box) *result = out;
  return code;
}

// A clip without a rectangle can't give kMarkInsideClip, since its box says nothing about the
// parts cut away within it.
int32_t ClipVisibility(const ClipStateRecord* clip, const PDFCorners* corners, PDFBox* result, bool wantBox) {
  return ClipVisibilityOfBox(clip->box, clip->rectangle != nullptr, corners, result, wantBox);
}

bool IsIdentityMatrix(const Matrix* m) {
  return m->a == 1.0f && m->b == 0.0f && m->c == 0.0f && m->d == 1.0f && m->tx == 0.0f && m->ty == 0.0f;
}

float MatrixScaleFactor(const Matrix* m) {
  // Scaling by 2 gives x = y = 2 and a root of about 2.828; the factor brings it back to 2.
  double x = static_cast<double>(m->a) + m->c;
  double y = static_cast<double>(m->b) + m->d;
  return static_cast<float>(std::sqrt(x * x + y * y) * 0.7071067811865475);
}

const char* FindSubstring(const char* text, const char* part) {
  int32_t n = StringLength(part);
  for (const char* p = text; *p; ++p)
    if (CompareStringsN(p, part, n) == 0) return p;
  // Reached with an empty part only when the text is empty too, where the loop body doesn't run.
  return n == 0 ? text : nullptr;
}

// The sign is the reverse of memcmp's: "ab" against "ac" gives 1.
int32_t CompareBytes(const uint8_t* a, const uint8_t* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return b[i] < a[i] ? -1 : 1;
  }
  return 0;
}

int32_t CopyStreamData(StreamRecord* from, StreamRecord* to) {
  for (;;) {
    int32_t n = from->procs->ReadBlock(g_copyBuffer, 1, kCopyBufferBytes, from);
    if (n <= 0) return n;
    if (to->procs->WriteBlock(g_copyBuffer, 1, n, to) != n) PDFRaiseIOError();
  }
}

void CopyStreamBytes(StreamRecord* from, StreamRecord* to, int32_t count) {
  while (count > 0) {
    int32_t want = count < kCopyBufferBytes ? count : kCopyBufferBytes;
    int32_t n = from->procs->ReadBlock(g_copyBuffer, 1, want, from);
    // Full blocks before the shortfall have been written by now, but the short block itself is
    // dropped.
    if (n != want) PDFRaiseIOError();
    if (to->procs->WriteBlock(g_copyBuffer, 1, n, to) != n) PDFRaiseIOError();
    count -= n;
  }
}

int32_t StreamLength(StreamRecord* s) {
  int32_t here = s->procs->Tell(s);
  if (here < 0 || s->procs->Seek(s, 0, 2) < 0) PDFRaiseIOError();
  int32_t end = s->procs->Tell(s);
  if (end < 0 || s->procs->Seek(s, here, 0) < 0) PDFRaiseIOError();
  return end;
}

void WriteEscapedChar(uint8_t c, StreamRecord* s) {
  if (c < 0x20 || c >= 0x7F) {
    // Three octal digits keep a digit that follows from being read as part of the escape: byte 7
    // and then "1" become \0071.
    StreamPrintf(s, "\\%03o", c);
  } else if (c == '(' || c == ')' || c == '\\') {
    StreamPrintf(s, "\\%c", c);
  } else {
    StreamPutChar(c, s);
  }
}

int32_t NextPowerOfTwo(int32_t n) {
  // Doubling stops at 2^30 because one more shift would leave the int32_t range; 257 runs through
  // 256 to 512.
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

int32_t PDFSPrintf(char* buffer, int32_t size, const char* format, ...) {
  if (size <= 0) return 0;
  // Formatted whole into a window of the limit, then cut to the buffer.
  static uint8_t window[kSPrintfLimit];
  StreamRecord* s = OpenBufferStream(window, kSPrintfLimit, 0);
  if (!s) PDFRaiseLimitCheck();
  va_list args;
  va_start(args, format);
  StreamVPrintf(s, format, args);
  va_end(args);
  int32_t n = static_cast<int32_t>(s->cursor - window);
  s->procs->Close(s);
  // One byte is kept for the NUL: 11 characters for a buffer of 8 are cut to 7.
  if (n > size - 1) n = size - 1;
  MoveBytes(window, buffer, n);
  buffer[n] = 0;
  return n;
}

char* ReadCString(char* buffer, int32_t size, StreamRecord* s) {
  int32_t n = 0;
  while (n < size - 1) {
    int32_t c = StreamGetChar(s);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == 0) break;
  }
  // A NUL that was read counts in n, so an empty string in the stream gives "" and not null. A
  // size of 1 or less reads nothing and gives null.
  if (n == 0) return nullptr;
  buffer[n] = 0;
  return buffer;
}

int32_t ASCII85BlockRoom(int32_t padded) {
  // Rounds up, so k left-over bytes get k + 1 characters; the product is 64-bit because five times
  // padded may overflow. For 100 bytes: 125 characters, 4 for line ends, 4 for the end mark and 1
  // for the NUL make 134.
  int32_t chars = static_cast<int32_t>((static_cast<int64_t>(padded) * 5 + 3) / 4);
  return chars + 2 * (chars / kASCII85Line + 1) + 4 + 1;
}

int32_t EncodeASCII85Block(const uint8_t* bytes, int32_t count, int32_t padded, char* result) {
  int32_t out = 0;
  int32_t line = 0;
  for (int32_t at = 0; at < padded; at += 4) {
    int32_t k = padded - at < 4 ? padded - at : 4;
    uint32_t group = 0;
    for (int32_t i = 0; i < 4; ++i) {
      // Bytes from count onward are taken as zero without reading the input, so it need hold no
      // more than count bytes.
      uint32_t b = i < k && at + i < count ? bytes[at + i] : 0;
      group = (group << 8) | b;
    }
    // The short form stands for four whole zero bytes; a partial group of zeros is written out as
    // k + 1 "!" characters.
    if (k == 4 && group == 0) {
      result[out++] = 'z';
      line += 1;
    } else {
      char digits[5];
      // The remainders come lowest digit first, so the array is filled from its end.
      for (int32_t i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>(group % 85 + 33);
        group /= 85;
      }
      int32_t n = k == 4 ? 5 : k + 1;
      for (int32_t i = 0; i < n; ++i) result[out++] = digits[i];
      line += n;
    }
    // Groups aren't split across lines: at 63 characters a group of five still fits on, which
    // makes 68 the longest line.
    if (line >= kASCII85Line) {
      result[out++] = '\r';
      result[out++] = '\n';
      line = 0;
    }
  }
  result[out++] = '~';
  result[out++] = '>';
  result[out++] = '\r';
  result[out++] = '\n';
  result[out] = 0;
  return out;
}

void* CheckedClear(void* block, uint32_t size) {
  if (!block) PDFRaiseLimitCheck();
  ZeroBytes(block, static_cast<int32_t>(size));
  return block;
}

int32_t PDFFloatToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it as for
  // values out of range.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
