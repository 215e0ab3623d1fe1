// The resolution of a page measured from the size of its letters.
#include "recognizer/image/textresolution.h"

#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/pagebinarize.h"

namespace {

// A block of count values from the bitmap pool, freed with the holder.
template <typename T>
class PooledBlock {
 public:
  ~PooledBlock() { PoolFree(data_); }
  T* Make(uint64_t count) {
    // Dividing the 2^31-byte limit by the element size avoids a product that could overflow. Call
    // Make once per holder: a second call would overwrite data_ without freeing the first block.
    if (count == 0 || count > (uint64_t{1} << 31) / sizeof(T)) return nullptr;
    data_ = static_cast<T*>(PoolAlloc(static_cast<size_t>(sizeof(T) * count), 0, PoolGlobals().bmpPool));
    return data_;
  }
  T& operator[](uint64_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
};

// The runs of ink (bits set) in a packed row: their first and last columns,
// the count returned; at most room of them are kept.
uint32_t RowRuns(const uint8_t* row, uint32_t width, int16_t* first, int16_t* last, uint32_t room) {
  uint32_t n = 0;
  uint32_t x = 0;
  while (x < width) {
    // A zero byte is skipped whole only from its first column, which keeps x on a byte boundary.
    // The jump may pass width, which simply ends the loop.
    if (row[x >> 3] == 0 && (x & 7) == 0) {
      x += 8;
      continue;
    }
    if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
      ++x;
      continue;
    }
    const uint32_t start = x;
    while (x < width && (row[x >> 3] & (0x80 >> (x & 7)))) ++x;
    // The count goes on past room. A caller with room for width / 2 + 1 runs loses none, since
    // runs need a gap between them: 5 columns hold at most 3.
    if (n < room) {
      first[n] = static_cast<int16_t>(start);
      last[n] = static_cast<int16_t>(x - 1);
    }
    ++n;
  }
  return n;
}

// The shapes of ink as a forest over the runs, each root holding its shape's box.
struct Shapes {
  PooledBlock<int32_t> parent;
  PooledBlock<int16_t> top, bottom, left, right;
  int32_t Root(int32_t i) {
    while (parent[i] != i) {
      // Each step hangs the run on its grandparent, so later searches of the same chain are
      // shorter.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void Join(int32_t a, int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a == b) return;
    // The lower index stays root, and only the root's box is widened. The box of a run that is no
    // longer a root is out of date.
    if (b < a) {
      const int32_t t = a;
      a = b;
      b = t;
    }
    parent[b] = a;
    if (top[b] < top[a]) top[a] = top[b];
    if (bottom[b] > bottom[a]) bottom[a] = bottom[b];
    if (left[b] < left[a]) left[a] = left[b];
    if (right[b] > right[a]) right[a] = right[b];
  }
};

// Counts the runs, links them into shapes, then takes the median side. *dpi is written only when
// enough letters are found, so the caller sets it to 0 beforehand.
Status MeasureBilevel(kwBitmap& ink, int32_t* dpi) {
  const uint32_t width = ink.Width(), height = ink.Height();
  // The runs of every row, counted first.
  const uint32_t room = width / 2 + 1;
  PooledBlock<int16_t> first, last;
  if (!first.Make(room) || !last.Make(room)) return RecordError(kStatusNoMemory);
  uint64_t total = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = ink.GetRowAddress(y);
    if (!row) return RecordError(kStatusNoMemory);
    total += RowRuns(row, width, &first[0], &last[0], room);
  }
  if (total == 0) return kStatusOk;
  // Keeps run numbers within int32_t and the largest block, 4 bytes a run, at 2^30 bytes, under
  // the limit in Make.
  if (total > (uint64_t{1} << 28)) return RecordError(kStatusNoMemory);
  Shapes shapes;
  if (!shapes.parent.Make(total) || !shapes.top.Make(total) || !shapes.bottom.Make(total) ||
      !shapes.left.Make(total) || !shapes.right.Make(total))
    return RecordError(kStatusNoMemory);
  // Each run joins the runs of the row above that touch it, corners included.
  int32_t above = 0, aboveCount = 0, next = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = ink.GetRowAddress(y);
    if (!row) return RecordError(kStatusNoMemory);
    const uint32_t n = RowRuns(row, width, &first[0], &last[0], room);
    const int32_t here = next;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t r = next++;
      shapes.parent[r] = r;
      shapes.top[r] = shapes.bottom[r] = static_cast<int16_t>(y);
      shapes.left[r] = first[i];
      shapes.right[r] = last[i];
    }
    // Runs in both rows go from left to right, so one that ends before r also ends before the
    // later runs, and a never moves back. The inner loop uses its own b because one run above may
    // touch several below. The + 1 admits corners: a run ending at column 4 touches one starting
    // at 5.
    int32_t a = above;
    for (int32_t r = here; r < next; ++r) {
      while (a < above + aboveCount && shapes.right[a] + 1 < shapes.left[r]) ++a;
      for (int32_t b = a; b < above + aboveCount && shapes.left[b] <= shapes.right[r] + 1; ++b) shapes.Join(b, r);
    }
    above = here;
    aboveCount = next - here;
  }
  // The larger sides of the shapes like letters, each weighing its box's area.
  const int32_t largest = static_cast<int32_t>((width > height ? width : height) / 20);
  // With a longer side under 120 pixels, no size is left between the 6-pixel minimum and the
  // twentieth.
  if (largest < 6) return kStatusOk;
  PooledBlock<int64_t> weights;
  // One entry more than largest, since the median search may stop at largest itself.
  if (!weights.Make(static_cast<uint64_t>(largest) + 1)) return RecordError(kStatusNoMemory);
  for (int32_t s = 0; s <= largest; ++s) weights[s] = 0;
  int32_t letters = 0;
  int64_t area = 0;
  for (int32_t r = 0; r < next; ++r) {
    if (shapes.Root(r) != r) continue;
    const int32_t h = shapes.bottom[r] - shapes.top[r] + 1, w = shapes.right[r] - shapes.left[r] + 1;
    const int32_t side = h > w ? h : w;
    if (side < 6 || side >= largest || w > 3 * h || h > 3 * w) continue;
    weights[side] += int64_t{h} * w;
    area += int64_t{h} * w;
    ++letters;
  }
  if (letters < kLettersToMeasure) return kStatusOk;
  // The first side at which half the total area is reached. With area 100 at side 10 and 300 at
  // side 20, 2 x 100 is below 400 and 2 x 400 is not, so the median is 20.
  int32_t median = 0;
  for (int64_t seen = 0; median < largest; ++median) {
    seen += weights[median];
    if (2 * seen >= area) break;
  }
  // Adding 0.5 rounds to the nearest whole: 20 pixels give 222 dpi. A median of 8 gives 89, raised
  // to 100.
  int32_t measured = static_cast<int32_t>(median / kMedianLetterInches + 0.5);
  if (measured < kEstimateMinResolution) measured = kEstimateMinResolution;
  if (measured > kEstimateMaxResolution) measured = kEstimateMaxResolution;
  *dpi = measured;
  return kStatusOk;
}

}  // namespace

Status MeasureTextResolution(BitmapHandle page, int32_t* dpi) {
  *dpi = 0;
  kwBitmapInfo info;
  Status st = BGetInfo(page, &info);
  if (st != kStatusOk) return st;
  // Stays -1 for a 1-bit page, so the frees below touch only the temporary copy and never the
  // caller's page.
  BitmapHandle bilevel = -1;
  if (info.depth != 1) {
    st = BinarizePageImage(page, &bilevel, false, 0);
    if (st != kStatusOk) {
      if (bilevel > 0) BFree(bilevel);
      return st;
    }
  }
  const BitmapHandle ink = bilevel > 0 ? bilevel : page;
  kwBitmap* bitmap = BGetBitmap(ink);
  if (!bitmap) st = RecordError(kStatusWrongObject);
  // The lock is held while the rows are read and released before the copy is freed.
  if (st == kStatusOk) st = BLock(ink, false);
  if (st == kStatusOk) {
    st = MeasureBilevel(*bitmap, dpi);
    BUnlock(ink);
  }
  if (bilevel > 0) BFree(bilevel);
  return st;
}
