/*
 * Turns the packed run data of blobs into row-by-row run images, and from those makes contours,
 * sets of covering rectangles and cut bitmaps. A build reads a blob's group headers, counts the
 * edges each row may get, lays out one edge store and fills it in sorted order; tracing, shape
 * boxes and cutting then read the finished runs. One maker per process lists what it has handed
 * out and keeps a spare image and a spare cut bitmap for reuse. Releasing unlinks an object first;
 * a reset deletes everything listed, so earlier pointers to it are dead.
 */
#include "recognizer/image/imagemaker.h"

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <new>

#include "recognizer/framework/pagework.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/pageworkservices.h"

namespace {

Pool* MakerPool() { return PoolGlobals().bboPool; }

// The group headers of a blob's run data: where the edges start, how many
// there are, and whether they fit the data.
struct BlobGroups {
  const uint8_t* data = nullptr;
  // True for one-byte fields, false for two-byte fields with the low byte first; headers and edges
  // share the width.
  bool small = true;
  int32_t headerBytes = 2;
  int32_t groups = 0;
  // Sum of repeat * perRow over the groups: a repeated row shares only its edge count, and has its
  // own edges in the data.
  int64_t edges = 0;

  // The index counts fields, not bytes. Narrow fields are unsigned (0 to 255), wide ones signed:
  // the bytes FE FF read as -2, which is why the callers test for negative counts.
  int32_t Field(int64_t index) const {
    if (small) return data[index];
    const uint8_t* p = data + 2 * index;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  }
  int32_t Repeat(int32_t group) const { return Field(2 * int64_t{group}); }
  int32_t PerRow(int32_t group) const { return Field(2 * int64_t{group} + 1); }
  // An edge by its index among all edges.
  int32_t Edge(int64_t index) const { return Field(int64_t{groups} * 2 + index); }
};

// Reads the headers until their repeats cover the blob's rows. False for data
// that does not hold what its headers say.
bool ReadGroups(const kwBlob& blob, BlobGroups* g) {
  // A blob without run data is no failure: data stays null, and the callers skip the blob.
  g->data = blob.RunData();
  if (!g->data) return true;
  g->small = blob.IsSmallTrans();
  g->headerBytes = g->small ? 2 : 4;
  const int32_t bytes = blob.RunDataBytes();
  const int32_t rows = blob.Position().bottom - blob.Position().top;
  int32_t covered = 0;
  // Stops also where the next header would pass the end of the data, so rows may stay uncovered;
  // they then simply get no edges.
  while (covered < rows && (g->groups + 1) * int64_t{g->headerBytes} <= bytes) {
    const int32_t repeat = g->Repeat(g->groups), perRow = g->PerRow(g->groups);
    if (perRow < 0) return false;
    // A group with no positive repeat covers no row and has no edges, but its header still takes
    // room and is counted.
    if (repeat > 0) {
      covered += repeat;
      g->edges += int64_t{repeat} * perRow;
    }
    ++g->groups;
  }
  // Narrow example: headers (2,2) and (1,4) cover 3 rows with 2*2 + 1*4 = 8 edges, so 4 header
  // bytes + 8 edge bytes need 12 bytes. This check is what lets the later passes read every edge
  // without testing bounds.
  return int64_t{g->groups} * g->headerBytes + g->edges * (g->small ? 1 : 2) <= bytes;
}

// Calls f(row relative to the blob's top, first edge index, edges) for every row of the blob's data.
template <class F>
void ForEachBlobRow(const BlobGroups& g, F f) {
  // The edge index runs on across groups and grows by perRow for each row, repeated ones included.
  // With headers (2,2) and (1,4) the rows start at edges 0, 2 and 4.
  int32_t row = 0;
  int64_t edge = 0;
  for (int32_t i = 0; i < g.groups; ++i) {
    const int32_t repeat = g.Repeat(i), perRow = g.PerRow(i);
    for (int32_t k = 0; k < repeat; ++k, ++row, edge += perRow) f(row, edge, perRow);
  }
}

// Calls f(blob) for the BBO when it is a blob, else for every blob below it, depth first in child order.
template <class F>
void ForEachBlobBelow(const kwBBO& bbo, F&& f) {
  // Recursion ends at a blob; an object that is no blob and has no child list contributes nothing.
  // The walk cannot be stopped by f, so callers keep a failure in a variable of their own.
  if (const auto* blob = dynamic_cast<const kwBlob*>(&bbo)) {
    f(*blob);
    return;
  }
  if (!bbo.HasChildList()) return;
  const kwBBOList& children = *bbo.ChildList();
  for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (n->object) ForEachBlobBelow(*n->object, f);
}

// An open box of the band method.
struct OpenBox {
  // Boxes are linked from left to right, and startRow counts from the image's first row, not the
  // page's.
  OpenBox* next;
  int32_t startRow, left, right;
};

// Leaves head null, so a second call on the same list does nothing; BandShapes relies on that at
// its end.
void FreeBoxes(OpenBox*& head) {
  while (head) {
    OpenBox* next = head->next;
    PoolFree(head);
    head = next;
  }
}

// Null when there is no memory, without recording it: the caller does that and still owns the
// chain passed as next.
OpenBox* NewBox(OpenBox* next, int32_t row, int32_t left, int32_t right) {
  auto* box = static_cast<OpenBox*>(PoolAlloc(sizeof(OpenBox), 0, MakerPool()));
  if (box) *box = OpenBox{next, row, left, right};
  return box;
}

void ResetMakerState() { TheImageMaker().Reset(); }

}  // namespace

kwMakerImage::~kwMakerImage() {
  // The runs read these tables: they forget them first.
  runs.Free();
  PoolFree(rowCounts);
  PoolFree(rowPointers);
  PoolFree(edgeStore);
}

template <class T>
bool kwMakerList<T>::Push(T* object) {
  // On failure the list is unchanged and the object stays the caller's to dispose of.
  auto* node = static_cast<Node*>(PoolAlloc(sizeof(Node), 0, MakerPool()));
  if (!node) return false;
  node->next = head_;
  node->object = object;
  head_ = node;
  ++count_;
  return true;
}

template <class T>
bool kwMakerList<T>::Unlink(const T* object) {
  // Walks the links rather than the nodes, so removing the head needs no special case. The object
  // itself is left alive; false means it was not listed.
  for (Node** at = &head_; *at; at = &(*at)->next) {
    if ((*at)->object != object) continue;
    Node* node = *at;
    *at = node->next;
    PoolFree(node);
    --count_;
    return true;
  }
  return false;
}

template <class T>
bool kwMakerList<T>::Contains(const T* object) const {
  for (const Node* n = head_; n; n = n->next)
    if (n->object == object) return true;
  return false;
}

namespace {
template <class T>
void DeleteMakerObject(T* object) {
  delete object;
}
// Contour lists are the contour code's to destroy.
void DeleteMakerObject(kwContourList* list) {
  if (const kwContourServices* services = GetContourServices(); services && list) services->deleteList(list);
}
}  // namespace

template <class T>
void kwMakerList<T>::DeleteAll() {
  while (head_) {
    Node* node = head_;
    // The node leaves the list before its object is destroyed, so the list never holds a dead
    // object.
    head_ = node->next;
    DeleteMakerObject(node->object);
    PoolFree(node);
  }
  count_ = 0;
}

// The member templates are defined only in this source file, so they are instantiated here for the
// types the maker lists.
template class kwMakerList<kwMakerImage>;
template class kwMakerList<kwContourList>;
template class kwMakerList<MonoBitmap>;

namespace {
kwImageMaker* theMaker = nullptr;
}  // namespace

// Returns a reference and so has no way to report failure, hence the abort. After a shutdown the
// next call makes a new maker and registers its exit handler again, while the state reset is
// registered just once: ResetMakerState looks the maker up when it runs instead of holding a
// pointer.
kwImageMaker& TheImageMaker() {
  if (!theMaker) {
    void* block = std::malloc(sizeof(kwImageMaker));
    if (!block) std::abort();
    theMaker = ::new (block) kwImageMaker();
    std::atexit(ShutdownImageMaker);
  }
  static bool registered = (RegisterStateReset(ResetMakerState), true);
  (void)registered;
  RegisterImagePageWork();
  return *theMaker;
}

void ShutdownImageMaker() {
  kwImageMaker* maker = theMaker;
  if (!maker) return;
  // Cleared first, so that a second call, such as the exit handler after an explicit shutdown,
  // finds nothing to do.
  theMaker = nullptr;
  // Everything still handed out goes back to its pools, then the maker itself.
  maker->Reset();
  // The explicit destructor call pairs with the placement new, and the free with the malloc, in
  // TheImageMaker.
  maker->~kwImageMaker();
  std::free(maker);
}

namespace {
// The maker exists before the program's main entry runs; it goes at exit.
const bool makerMadeAtStart = (TheImageMaker(), true);
}  // namespace

// Images made unlisted and still in use are not reached. The spares are not in the lists, since
// the release methods unlink before giving back, so nothing is deleted twice.
void kwImageMaker::Reset() {
  images_.DeleteAll();
  contourLists_.DeleteAll();
  cutImages_.DeleteAll();
  delete spareImage_;
  spareImage_ = nullptr;
  delete spareCutImage_;
  spareCutImage_ = nullptr;
  PoolFree(rowFill_);
  rowFill_ = nullptr;
  // Below any row count, so the next PrepareRowFill allocates afresh.
  rowFillCapacity_ = -1;
}

namespace {

// The spare one when there is one (it is then no longer the spare), else a
// new one from the maker's pool (9011 recorded when there is no memory).
template <class T>
T* TakeSpare(T*& spare) {
  // The spare comes back as it was left, with its tables and its runs. BuildBBOImage uses this to
  // skip a rebuild when the same BBO is asked for twice running.
  if (T* kept = spare) {
    spare = nullptr;
    return kept;
  }
  T* made = new (MakerPool()) T();
  if (!made) RecordError(kStatusNoMemory);
  return made;
}

// One given back becomes the spare while there is none; others go.
template <class T>
void KeepSpare(T*& spare, T* given) {
  // Giving back the object that already is the spare must not delete it, or the spare would point
  // at freed memory.
  if (!given || given == spare) return;
  if (!spare)
    spare = given;
  else
    delete given;
}

}  // namespace

kwMakerImage* kwImageMaker::TakeImage() { return TakeSpare(spareImage_); }

void kwImageMaker::GiveBack(kwMakerImage* image) { KeepSpare(spareImage_, image); }

MonoBitmap* kwImageMaker::TakeCutImage() { return TakeSpare(spareCutImage_); }

void kwImageMaker::GiveBackCut(MonoBitmap* bitmap) { KeepSpare(spareCutImage_, bitmap); }

// Gives every row a zero count of stored edges. The counter belongs to the maker and not to an
// image, so one build must end before another starts.
Status kwImageMaker::PrepareRowFill(int32_t rows) {
  if (rowFillCapacity_ < rows) {
    // Freed before the new allocation because nothing in it outlives a build. The new size is 200
    // for 100 rows, and 32767 rather than 40000 for 20000 rows.
    PoolFree(rowFill_);
    // Twice the need, within what the counter's width holds (rows never pass it).
    const int32_t capacity = std::min(2 * rows, int32_t{INT16_MAX});
    rowFill_ = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(capacity), 0, MakerPool()));
    if (!rowFill_) {
      rowFillCapacity_ = -1;
      return RecordError(kStatusNoMemory);
    }
    rowFillCapacity_ = static_cast<int16_t>(capacity);
  }
  std::memset(rowFill_, 0, sizeof(int16_t) * static_cast<size_t>(rows));
  return kStatusOk;
}

// Calls forEachBlob twice, once to count and once to fill. Both calls must visit the same blobs
// with the same groups, because the second writes into room the first measured.
template <class ForEachBlob>
Status kwImageMaker::BuildRows(kwMakerImage& image, int32_t top, int32_t rows, ForEachBlob forEachBlob) {
  // The runs borrow the tables that are about to be overwritten or freed, so they let go of them
  // before anything else happens.
  image.runs.Free();
  if (rows <= 0 || rows > INT16_MAX) return RecordError(kStatusLimit);
  Status s = PrepareRowFill(rows);
  if (s != kStatusOk) return s;
  if (image.rowCapacity < rows) {
    PoolFree(image.rowCounts);
    PoolFree(image.rowPointers);
    // Marked unusable until both tables exist, so that a failure part way makes the next build
    // allocate again.
    image.rowCapacity = -1;
    const size_t capacity = 2 * static_cast<size_t>(rows);
    image.rowCounts = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * capacity, 0, MakerPool()));
    image.rowPointers = static_cast<int16_t**>(PoolAlloc(sizeof(int16_t*) * capacity, 0, MakerPool()));
    if (!image.rowCounts || !image.rowPointers) {
      PoolFree(image.rowCounts);
      PoolFree(image.rowPointers);
      image.rowCounts = nullptr;
      image.rowPointers = nullptr;
      return RecordError(kStatusNoMemory);
    }
    image.rowCapacity = static_cast<int32_t>(capacity);
  }
  int16_t* counts = image.rowCounts;
  int16_t** pointers = image.rowPointers;
  std::memset(counts, 0, sizeof(int16_t) * static_cast<size_t>(rows));
  std::memset(pointers, 0, sizeof(int16_t*) * static_cast<size_t>(rows));
  image.firstRow = static_cast<int16_t>(top);

  // Counting pass: the edges every row may get. Blob rows outside the image add nothing.
  bool fits = true;
  // The counts are upper bounds: edges that cancel in the filling pass are taken off again there.
  forEachBlob([&](const kwBlob& blob, const BlobGroups& g) {
    const int32_t shift = blob.Position().top - top;
    ForEachBlobRow(g, [&](int32_t row, int64_t, int32_t perRow) {
      const int32_t r = row + shift;
      if (r < 0 || r >= rows) return;
      // The counts are 16 bits wide. The visit cannot be broken off, so the overflow is remembered
      // and the build refused after the pass.
      if (counts[r] + perRow > INT16_MAX) {
        fits = false;
        return;
      }
      counts[r] = static_cast<int16_t>(counts[r] + perRow);
    });
  });
  if (!fits) return RecordError(kStatusLimit);

  // Edge store: every row's room after the rows before it.
  int64_t total = 0;
  // At most 32767 rows of 32767 edges, or 1073676289; doubled that is 2147352578, which still fits
  // the 32-bit edgeCapacity.
  for (int32_t r = 0; r < rows; ++r) total += counts[r];
  if (image.edgeCapacity < total) {
    PoolFree(image.edgeStore);
    image.edgeCapacity = -1;
    image.edgeStore = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * 2 * static_cast<size_t>(total), 0, MakerPool()));
    if (!image.edgeStore) return RecordError(kStatusNoMemory);
    image.edgeCapacity = static_cast<int32_t>(2 * total);
  }
  if (total > 0) std::memset(image.edgeStore, 0, sizeof(int16_t) * static_cast<size_t>(total));
  int64_t at = 0;
  for (int32_t r = 0; r < rows; ++r) {
    // Counts of 4, 2 and 6 put the rows at offsets 0, 4 and 6. The pointers stay put when a count
    // shrinks later, leaving unused room behind that row.
    pointers[r] = image.edgeStore + at;
    at += counts[r];
  }

  // Filling pass: each edge in order; an edge equal to a stored one (not the
  // row's first) closes the gap between two touching runs.
  forEachBlob([&](const kwBlob& blob, const BlobGroups& g) {
    const int32_t shift = blob.Position().top - top;
    const int32_t left = blob.Position().left;
    ForEachBlobRow(g, [&](int32_t row, int64_t first, int32_t perRow) {
      const int32_t r = row + shift;
      if (r < 0 || r >= rows) return;
      int16_t* list = pointers[r];
      for (int32_t e = 0; e < perRow; ++e) {
        // Blob edges are relative to the blob's left side; the stored ones are page positions.
        const int16_t x = Wrap16(g.Edge(first + e) + left);
        const int32_t n = rowFill_[r];
        // Searches from the right for the last stored edge not above x. As edges mostly arrive in
        // rising order within a row, the search is usually short.
        int32_t p = n - 1;
        while (p >= 0 && list[p] > x) --p;
        // Runs 10-20 and 20-30: the row holds 10, 20 when the second 20 arrives; the stored 20
        // goes, the new one is not stored, and the count drops from 4 to 2. Then 30 is appended,
        // giving the single run 10-30. Blobs arriving in the other order end the same.
        if (p > 0 && list[p] == x) {
          std::memmove(list + p, list + p + 1, sizeof(int16_t) * static_cast<size_t>(n - p - 1));
          rowFill_[r] = static_cast<int16_t>(n - 1);
          counts[r] = static_cast<int16_t>(counts[r] - 2);
        } else {
          // Opens the slot after p. The room is there, since the counting pass reserved a place
          // for every edge.
          std::memmove(list + p + 2, list + p + 1, sizeof(int16_t) * static_cast<size_t>(n - p - 1));
          list[p + 1] = x;
          rowFill_[r] = static_cast<int16_t>(n + 1);
        }
      }
    });
  });
  // The runs point into the image's own tables, which must therefore outlive them.
  image.runs.Borrow(rows, counts, pointers);
  return kStatusOk;
}

Status kwImageMaker::BuildBBOImage(kwMakerImage& image, const kwBBO& bbo) {
  // The spare image may still hold this very BBO. The serial alone decides, so a BBO whose blobs
  // change under the same serial would get its old runs.
  if (image.origin == kFromOneBBO && image.sourceSerial == bbo.GetSerial() && image.runs.RowCount() > 0)
    return kStatusOk;
  image.origin = kFromOneBBO;
  image.sourceSerial = bbo.GetSerial();
  const kwRect& box = bbo.Position();
  bool readable = true;
  Status s = BuildRows(image, box.top, box.bottom - box.top, [&](auto visit) {
    ForEachBlobBelow(bbo, [&](const kwBlob& blob) {
      BlobGroups g;
      if (!ReadGroups(blob, &g))
        readable = false;
      else if (g.data)
        visit(blob, g);
    });
  });
  // An unreadable blob is only skipped during the passes; the whole build then fails here, so no
  // image with a blob missing is handed on.
  if (s == kStatusOk && !readable) s = RecordError(kStatusLimit);
  if (s != kStatusOk) {
    // A failed build holds no object.
    image.runs.Free();
    image.origin = kFromOther;
    image.sourceSerial = -1;
  }
  return s;
}

// The image spans the rows of all listed objects, but only objects that are blobs themselves add
// runs; children are not searched. An empty list gives no rows and fails with kStatusLimit.
Status kwImageMaker::BuildGroupImage(kwMakerImage& image, const kwBBOList& blobs) {
  image.origin = kFromOther;
  image.sourceSerial = -1;
  bool any = false;
  int32_t top = 0, bottom = 0;
  for (const kwBBOList::Node* n = blobs.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (!n->object) continue;
    const kwRect& r = n->object->Position();
    // The first object sets both bounds, so the initial zeros never count: rows 100-120 and 90-110
    // give 90-120.
    top = any ? std::min<int32_t>(top, r.top) : r.top;
    bottom = any ? std::max<int32_t>(bottom, r.bottom) : r.bottom;
    any = true;
  }
  bool readable = true;
  Status s = BuildRows(image, top, bottom - top, [&](auto visit) {
    for (const kwBBOList::Node* n = blobs.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      const auto* blob = dynamic_cast<const kwBlob*>(n->object);
      if (!blob) continue;
      BlobGroups g;
      if (!ReadGroups(*blob, &g))
        readable = false;
      else if (g.data)
        visit(*blob, g);
    }
  });
  if (s == kStatusOk && !readable) s = RecordError(kStatusLimit);
  if (s != kStatusOk) image.runs.Free();
  return s;
}

// A listed image is ended with ReleaseImage and is deleted by a reset; an unlisted one is the
// caller's to pass to GiveBack. Null on failure, with the image taken kept for reuse.
kwMakerImage* kwImageMaker::MakeImage(const std::function<Status(kwMakerImage&)>& build, bool listed) {
  kwMakerImage* image = TakeImage();
  if (!image) return nullptr;
  if (build(*image) != kStatusOk) {
    GiveBack(image);
    return nullptr;
  }
  if (listed && !images_.Push(image)) {
    RecordError(kStatusNoMemory);
    GiveBack(image);
    return nullptr;
  }
  return image;
}

kwMakerImage* kwImageMaker::MakeBBOImage(const kwBBO& bbo, bool listed) {
  return MakeImage([&](kwMakerImage& image) { return BuildBBOImage(image, bbo); }, listed);
}

kwMakerImage* kwImageMaker::MakeGroupImage(const kwBBOList& blobs, bool listed) {
  return MakeImage([&](kwMakerImage& image) { return BuildGroupImage(image, blobs); }, listed);
}

kwMakerImage* kwImageMaker::MakeImageCopy(const kwCharImage& source) {
  // The spare is never the source: a source that is the spare gets a new image.
  kwMakerImage* image = spareImage_ == &source ? new (MakerPool()) kwMakerImage() : TakeImage();
  if (!image) return nullptr;
  // Its runs will be the copy's, not a BBO's.
  image->origin = kFromOther;
  image->sourceSerial = -1;
  (void)image->CopyRunsFrom(source);
  if (!images_.Push(image)) {
    RecordError(kStatusNoMemory);
    // If the source is the spare, the spare's place is taken, so this deletes the new image and
    // leaves the source alone.
    GiveBack(image);
    return nullptr;
  }
  return image;
}

void kwImageMaker::ReleaseImage(kwMakerImage* image) {
  if (!image) return;
  // An image that was never listed is accepted too: the unlinking then finds nothing.
  images_.Unlink(image);
  GiveBack(image);
}

Status kwImageMaker::TraceBlob(const kwBlob& blob, int16_t mode, kwContourList& list) {
  const kwContourServices* services = GetContourServices();
  if (!services) return RecordError(kStatusWrongObject);
  kwMakerImage* image = MakeBBOImage(blob, false);
  if (!image) return RecordError(kStatusNoMemory);
  Status s = services->trace(list, *image, mode);
  GiveBack(image);
  return s;
}

Status kwImageMaker::TraceBelow(const kwBBO& bbo, int16_t mode, kwContourList& list) {
  Status s = kStatusOk;
  ForEachBlobBelow(bbo, [&](const kwBlob& blob) {
    // After the first failure the remaining blobs are still visited but no longer traced, which
    // keeps the first status.
    if (s == kStatusOk) s = TraceBlob(blob, mode, list);
  });
  return s;
}

kwContourList* kwImageMaker::MakeBBOContours(const kwBBO& bbo, int16_t mode) {
  const kwContourServices* services = GetContourServices();
  if (!services) return nullptr;
  kwContourList* list = services->newList();
  if (!list) return nullptr;
  if (!contourLists_.Push(list)) {
    // Deleted directly, as the list never got into contourLists_; after the push, ReleaseContours
    // does both steps.
    services->deleteList(list);
    return nullptr;
  }
  if (TraceBelow(bbo, mode, *list) != kStatusOk) {
    ReleaseContours(list);
    return nullptr;
  }
  return list;
}

// Unlike MakeGroupImage, this goes down into each object's children and traces every blob from an
// image of its own. An empty group gives an empty contour list, not a failure.
kwContourList* kwImageMaker::MakeGroupContours(const kwBBOList& blobs, int16_t mode) {
  const kwContourServices* services = GetContourServices();
  if (!services) return nullptr;
  kwContourList* list = services->newList();
  if (!list) return nullptr;
  if (!contourLists_.Push(list)) {
    services->deleteList(list);
    return nullptr;
  }
  Status s = kStatusOk;
  for (const kwBBOList::Node* n = blobs.FirstNode(); n != kwBBOList::EndNode() && s == kStatusOk; n = n->forward[0])
    if (n->object) s = TraceBelow(*n->object, mode, *list);
  if (s != kStatusOk) {
    ReleaseContours(list);
    return nullptr;
  }
  return list;
}

void kwImageMaker::ReleaseContours(kwContourList* list) {
  if (!list) return;
  contourLists_.Unlink(list);
  DeleteMakerObject(list);
}

// Cuts the blob into bands of b rows and, within each band, gathers runs lying near each other
// into boxes. With a = 3, runs 10-20 and 23-30 share a box (20 + 3 >= 23), while 10-20 and 24-30
// do not.
Status kwImageMaker::BandShapes(const kwBlob& blob, int32_t a, int32_t b, kwRectSet& set) {
  kwMakerImage* image = MakeBBOImage(blob, false);
  if (!image) return RecordError(kStatusNoMemory);
  const int32_t first = image->firstRow;
  const int32_t rows = image->runs.RowCount();
  OpenBox* head = nullptr;
  Status s = kStatusOk;
  auto closeAll = [&](int32_t bottom) {
    // Every box reaches down to the band's end, wherever its last run lies; its top is the first
    // row that had a run. After a failure no more rectangles are united, but the boxes are still
    // freed.
    for (OpenBox* box = head; box && s == kStatusOk; box = box->next)
      s = set.UniteRect(kwRect(Wrap16(first + box->startRow), Wrap16(first + bottom), Wrap16(box->left),
                               Wrap16(box->right)));
    FreeBoxes(head);
  };
  int32_t bandStart = 0;
  for (int32_t r = 0; r < rows && s == kStatusOk; ++r) {
    // The bottom passed is exclusive: with b = 5, a blob of 12 rows is closed at rows 5, 10 and
    // 12.
    if (r - bandStart >= b) {
      closeAll(r);
      bandStart = r;
    }
    // Edges are used in pairs, so an odd last edge is dropped: 5 edges give 2 runs.
    const int32_t n = image->runs.EdgeCount(r) & ~1;
    for (int32_t i = 0; i < n && s == kStatusOk; i += 2) {
      const int32_t x0 = image->runs.EdgeAt(r, i), x1 = image->runs.EdgeAt(r, i + 1);
      if (!head || x1 < head->left - a) {
        OpenBox* box = NewBox(head, r, x0, x1);
        if (!box) s = RecordError(kStatusNoMemory);
        else head = box;
        continue;
      }
      for (OpenBox* box = head;;) {
        // The run is already known not to end too far left of this box, from the head test above
        // or the step below, so only the box's right side needs testing.
        if (box->right + a >= x0) {
          box->left = std::min(box->left, x0);
          if (x1 > box->right) {
            box->right = x1;
            // Growing to the right can reach the boxes that follow; they are absorbed, with the
            // earliest start row kept. Boxes before this one were passed because they end too far
            // left of x0, so they need no check.
            while (box->next && box->next->left - a < x1) {
              OpenBox* merged = box->next;
              box->right = std::max(box->right, merged->right);
              box->startRow = std::min(box->startRow, merged->startRow);
              box->next = merged->next;
              PoolFree(merged);
            }
          }
          break;
        }
        if (box->next && x1 >= box->next->left - a) {
          box = box->next;
          continue;
        }
        // The run lies in the gap between this box and the next, or after the last one; inserting
        // it here keeps the left-to-right order.
        OpenBox* fresh = NewBox(box->next, r, x0, x1);
        if (!fresh) s = RecordError(kStatusNoMemory);
        else box->next = fresh;
        break;
      }
    }
  }
  if (s == kStatusOk) closeAll(rows);
  // Frees what a failure left open; after a normal end the list is already empty.
  FreeBoxes(head);
  GiveBack(image);
  return s;
}

Status kwImageMaker::ShapeOf(const kwBBO& bbo, int32_t a, int32_t b, kwRectSet& set) {
  const kwRect& box = bbo.Position();
  // An object narrow or low enough in either direction is taken as its whole rectangle, without
  // reading its runs or children.
  if (box.right - box.left <= a || box.bottom - box.top <= b) return set.UniteRect(box);
  if (const auto* blob = dynamic_cast<const kwBlob*>(&bbo)) return BandShapes(*blob, a, b, set);
  if (!bbo.HasChildList()) return kStatusOk;
  const kwBBOList& children = *bbo.ChildList();
  for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (!n->object) continue;
    Status s = ShapeOf(*n->object, a, b, set);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

kwRectSet* kwImageMaker::MakeShapeRects(const kwBBO& bbo, int16_t xTolerance, int16_t yBand) {
  // Negative tolerances are refused. The + 1 below is computed in 32 bits, so 32767 does not
  // overflow, and it keeps the band height at least 1.
  if ((static_cast<uint16_t>(xTolerance) & 0x8000) || (static_cast<uint16_t>(yBand) & 0x8000)) return nullptr;
  kwRectSet* set = new (MakerPool()) kwRectSet(4, true);
  if (!set) return nullptr;
  if (!set->HasHead() || ShapeOf(bbo, xTolerance + 1, yBand + 1, *set) != kStatusOk) {
    FreeShapeRects(set);
    return nullptr;
  }
  // The set is in none of the maker's lists: a reset does not free it, and the caller must, with
  // FreeShapeRects.
  return set;
}

void FreeShapeRects(kwRectSet* set) { delete set; }

MonoBitmap* kwImageMaker::MakeCutImage(const kwBBO& bbo, int16_t extra) {
  kwMakerImage* image = MakeBBOImage(bbo, false);
  if (!image) return nullptr;
  MonoBitmap* bitmap = TakeCutImage();
  if (!bitmap || !cutImages_.Push(bitmap)) {
    // A failed TakeCutImage has recorded its error already, so only the failed push is recorded
    // here; giving back null does nothing.
    if (bitmap) RecordError(kStatusNoMemory);
    GiveBackCut(bitmap);
    GiveBack(image);
    return nullptr;
  }
  Status s = bitmap->AllocateForRect(*image, bbo.Position(), extra);
  // The run image is needed only for the cutting and goes back whether or not that worked.
  GiveBack(image);
  if (s != kStatusOk) {
    ReleaseCutImage(bitmap);
    return nullptr;
  }
  return bitmap;
}

// Like MakeCutImage, but reads the caller's image, which is neither listed nor given back here.
MonoBitmap* kwImageMaker::MakeCutImageFrom(const kwCharImage& image, int16_t extra) {
  MonoBitmap* bitmap = TakeCutImage();
  if (!bitmap || !cutImages_.Push(bitmap)) {
    if (bitmap) RecordError(kStatusNoMemory);
    GiveBackCut(bitmap);
    return nullptr;
  }
  if (bitmap->AllocateForObject(image, extra) != kStatusOk) {
    ReleaseCutImage(bitmap);
    return nullptr;
  }
  return bitmap;
}

void kwImageMaker::ReleaseCutImage(MonoBitmap* bitmap) {
  if (!bitmap) return;
  cutImages_.Unlink(bitmap);
  GiveBackCut(bitmap);
}

// Bytes the headers call for, over the same groups ReadGroups would walk. Narrow headers (2,2) and
// (1,4) give (2 + 4) + (2 + 4) = 12 bytes; the same in wide fields give 24. Only the headers are
// held against RunDataBytes, so the result can be larger than it.
int32_t BlobRunDataSize(const kwBlob& blob) {
  const uint8_t* data = blob.RunData();
  if (!data) return 0;
  BlobGroups g;
  g.data = data;
  g.small = blob.IsSmallTrans();
  g.headerBytes = g.small ? 2 : 4;
  const int32_t bytes = blob.RunDataBytes();
  const int32_t rows = blob.Position().bottom - blob.Position().top;
  int32_t covered = 0;
  int64_t size = 0;
  for (int32_t i = 0; covered < rows && (i + 1) * int64_t{g.headerBytes} <= bytes; ++i) {
    const int64_t repeat = g.Field(2 * int64_t{i}), perRow = g.Field(2 * int64_t{i} + 1);
    if (g.small)
      size += repeat == 0 ? 2 : 2 + repeat * perRow;
    else
      size += repeat <= 0 ? 4 : 4 + 2 * repeat * perRow;
    if (repeat > 0) covered += static_cast<int32_t>(repeat);
  }
  // Summed in 64 bits and capped, so that a huge total does not turn negative in the 32-bit
  // result.
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}
