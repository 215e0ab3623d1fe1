// Writer utilities: boxes and corners of marks, their visibility under the clip, stream copies, bytes, texts and ASCII85 blocks.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

struct StreamRecord;
struct ClipStateRecord;

// A box: llx lly urx ury. Corners: (llx, lly), (urx, lly), (urx, ury), (llx, ury).
struct PDFBox {
  float llx, lly, urx, ury;
};
struct PDFCorners {
  FloatPoint p[4];
};

void RectCorners(const PDFBox& box, PDFCorners* corners);
// Each corner through the matrix: x' = a·x + (c·y + e), y' = b·x + (d·y + f),
// the bracketed sums rounded to single precision first.
void TransformedBBox(const PDFBox& box, PDFCorners* corners, const Matrix* m);
void CornersBBox(const PDFCorners& corners, PDFBox* box);
void UnionBBox(PDFBox* result, const PDFBox& a, const PDFBox& b);
void UnionCornersBBox(PDFBox* result, const PDFBox& box, const PDFCorners& corners);
// Lower values the larger, upper values the smaller (not checked for emptiness).
void IntersectBBox(PDFBox* result, const PDFBox& a, const PDFBox& b);
void IntersectCornersBBox(PDFBox* result, const PDFBox& box, const PDFCorners& corners);

// Visibility codes of a mark under the clip.
constexpr int32_t kMarkInvisible = 0;
constexpr int32_t kMarkCrossesClip = 1;
constexpr int32_t kMarkInsideClip = 2;  // needs no clipping
// The clip's box and whether it is one rectangle; corners null: the clip box, 1.
int32_t ClipVisibility(const ClipStateRecord* clip, const PDFCorners* corners, PDFBox* result, bool wantBox);
int32_t ClipVisibilityOfBox(const PDFBox& clip, bool rectangle, const PDFCorners* corners, PDFBox* result,
                            bool wantBox);

// Exactly [1 0 0 1 0 0] (a negative zero counts as zero).
bool IsIdentityMatrix(const Matrix* m);
// |M (1, 1)| without translation, times 0.7071067811865475.
float MatrixScaleFactor(const Matrix* m);

// The first position of part in text, or null.
const char* FindSubstring(const char* text, const char* part);
// At the first differing (unsigned) byte: -1 when b's is smaller, 1 when larger; 0 when equal.
int32_t CompareBytes(const uint8_t* a, const uint8_t* b, int32_t length);

// Until the source gives nothing more, in blocks of at most 1024 bytes; a
// short write raises ioerror. Answers the last read result.
int32_t CopyStreamData(StreamRecord* from, StreamRecord* to);
// Exactly count bytes; a short read or write raises ioerror.
void CopyStreamBytes(StreamRecord* from, StreamRecord* to, int32_t count);
// Tell, seek to the end, tell, seek back; any failure raises ioerror.
int32_t StreamLength(StreamRecord* s);
// One byte in string-literal form.
void WriteEscapedChar(uint8_t c, StreamRecord* s);
// The smallest power of two not below n; 1 below 2 (saturates at 2^30).
int32_t NextPowerOfTwo(int32_t n);
// Formats through a string stream limited to 32767 characters (and the
// buffer's size); ends with NUL; answers the length stored.
int32_t PDFSPrintf(char* buffer, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Bytes until a NUL (kept), size - 1 bytes or the end; NUL-terminated; null
// when the stream gave nothing at all.
char* ReadCString(char* buffer, int32_t size, StreamRecord* s);
// The room EncodeASCII85Block needs for a block of padded bytes.
int32_t ASCII85BlockRoom(int32_t padded);
// The ASCII85 text of count bytes (zero bytes up to padded), lines of 64 to
// 68 characters, "~>" and CR LF at the end. Answers the text's length.
int32_t EncodeASCII85Block(const uint8_t* bytes, int32_t count, int32_t padded, char* result);
// limitcheck for a null block, else cleared.
void* CheckedClear(void* block, uint32_t size);
// Truncated toward zero and saturated to the 32-bit range; NaN gives 0.
int32_t PDFFloatToInt(double v);
