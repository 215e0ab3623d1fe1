// Tests of resource pools, name lists and pooled objects: indices, object numbers across files, the write and release passes.
#include "pdfout/resources/pools.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/stream/stream.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/resources/pooledobjects.h"
#include "pdfout/testing/outputtest.h"
#include "tests/testsupport.h"

namespace {

// Exercises the pools through real kinds and output files, switching g_pdfJob.outputActive by hand
// to move between job and persistent allocation. The first tests cover indices, growth and name
// lists; the next two write resources into a file and read the bytes back. The last one replaces
// the table of pooled-object kinds with a small local one and empties it again at the end.
class ResourcePools : public OutputTest {};

TEST_F(ResourcePools, IndicesInAndOutsideAJob) {
  PDFResource* p1 = AllocPDFResource(kCMapKind);
  PDFResource* p2 = AllocPDFResource(kCMapKind);
  // From here allocations count upward from 1; the two above were made outside a job and count
  // down from -1.
  g_pdfJob.outputActive = 1;
  PDFResource* j1 = AllocPDFResource(kCMapKind);
  PDFResource* j2 = AllocPDFResource(kCMapKind);
  EXPECT_EQ(p1->index, -1);
  EXPECT_EQ(p2->index, -2);
  EXPECT_EQ(j1->index, 1);
  EXPECT_EQ(j2->index, 2);
  EXPECT_TRUE(j1->flags & kResourceMadeInJob);
  EXPECT_FALSE(p1->flags & kResourceMadeInJob);
  EXPECT_EQ(j1->tempStream, -1);
  EXPECT_EQ(PDFResourceByIndex(kCMapKind, -2), p2);
  EXPECT_EQ(PDFResourceByIndex(kCMapKind, 0), nullptr);
  // Freeing the highest job index hands it out again; a lower one does not.
  FreePDFResourceAndShrink(j2);
  EXPECT_EQ(PDFResourceByIndex(kCMapKind, 2), nullptr);
  EXPECT_EQ(AllocPDFResource(kCMapKind)->index, 2);
  // j1 has index 1 while the high-water mark is 2, so the mark stays and the next record gets 3,
  // not 1.
  FreePDFResourceAndShrink(j1);
  PDFResource* j3 = AllocPDFResource(kCMapKind);
  EXPECT_EQ(j3->index, 3);
  FreePDFResource(j3);
  // Only records of the pool in use pass the check; others are rangechecks to free.
  EXPECT_EQ(CheckPDFResource(kCMapKind, p1), p1);
  EXPECT_EQ(CheckPDFResource(kFormKind, p1), nullptr);
  EXPECT_EQ(CheckPDFResource(kCMapKind, j3), nullptr);
  // The freed record still holds its kind, which is how FreePDFResource reaches the pool whose
  // check then refuses it.
  EXPECT_EQ(RaisedErrorName([&] { FreePDFResource(j3); }), "rangecheck");
  int32_t misaligned[16] = {};
  EXPECT_EQ(RaisedErrorName([&] {
              PDFResource* fake = reinterpret_cast<PDFResource*>(reinterpret_cast<uint8_t*>(p1) + 8);
              // FreePDFResource reads the kind before it checks the pointer, so the fake needs
              // one. The store lands inside p1's own head, so p1 must not be used after this.
              fake->kind = kCMapKind;
              FreePDFResource(fake);
            }),
            "rangecheck");
  (void)misaligned;
}

TEST_F(ResourcePools, ManyRecordsAcrossChunksAndIndexBlocks) {
  g_pdfJob.outputActive = 1;
  PDFResource* last = nullptr;
  // 700 indices spread over six blocks of 128 entries: index 700 falls in block 5, entry 60, and
  // 129 in block 1, entry 1.
  for (int32_t i = 1; i <= 700; ++i) {
    last = AllocZeroedPDFResource(kPatternKind);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->index, i);
  }
  EXPECT_EQ(PDFResourceByIndex(kPatternKind, 700), last);
  EXPECT_EQ(PDFResourceByIndex(kPatternKind, 129)->index, 129);
  int32_t count = 0;
  ForEachPDFResource(kPatternKind, [](PDFResource*, void* c) { ++*static_cast<int32_t*>(c); }, &count);
  EXPECT_EQ(count, 700);
  struct Want {
    int32_t index;
  } want{345};
  PDFResource* found = FindPDFResource(
      kPatternKind, [](const PDFResource* r, const void* w) { return r->index == static_cast<const Want*>(w)->index; },
      &want);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->index, 345);
  // Outside a job only persistent records are searched.
  g_pdfJob.outputActive = 0;
  // The compare accepts everything, so a null result can only come from the rule that skips job
  // records outside a job.
  EXPECT_EQ(FindPDFResource(kPatternKind, [](const PDFResource*, const void*) { return true; }, nullptr), nullptr);
  ResetResourcePools();
  count = 0;
  ForEachPDFResource(kPatternKind, [](PDFResource*, void* c) { ++*static_cast<int32_t*>(c); }, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PoolOfKind(kPatternKind)->chunks.chunks, nullptr);
  g_pdfJob.outputActive = 1;
  // The reset put the high-water mark back to 0, so numbering starts over.
  EXPECT_EQ(AllocPDFResource(kPatternKind)->index, 1);
}

TEST_F(ResourcePools, NameListsStaySortedWithoutDuplicates) {
  PDFNameList a{}, b{};
  AddToNameList(kFormKind, 2, &a);
  AddToNameList(kFontKind, 3, &a);
  AddToNameList(kFormKind, 2, &a);
  AddToNameList(kFontKind, -1, &a);
  AddToNameList(kImageKind, 7, &a);
  // Five additions leave four items because the form with index 2 was added twice. Items sort by
  // kind number and then by index, which puts -1 before 3.
  ASSERT_EQ(a.count, 4);
  const std::pair<int32_t, int32_t> order[] = {{1, -1}, {1, 3}, {4, 7}, {5, 2}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.items[i].kind->kindNumber, order[i].first) << i;
    EXPECT_EQ(a.items[i].index, order[i].second) << i;
  }
  // Added from 25 down to 1, so each new item belongs in front of those already there.
  for (int32_t i = 0; i < 25; ++i) AddToNameList(kColorSpaceKind, 25 - i, &b);
  b.flags = 4;
  a.flags = 1;
  MergePDFNameLists(&a, &b);
  // No item is in both lists, so 4 and 25 make 29, and the flags 1 and 4 combine to 5.
  EXPECT_EQ(a.count, 29);
  EXPECT_EQ(a.flags, 5);
  for (int32_t i = 1; i < a.count; ++i) {
    const NameListItem &p = a.items[i - 1], &q = a.items[i];
    EXPECT_TRUE(p.kind->kindNumber < q.kind->kindNumber || (p.kind == q.kind && p.index < q.index)) << i;
  }
  FreePDFNameList(&a);
  FreePDFNameList(&b);
  EXPECT_EQ(a.items, nullptr);
}

TEST_F(ResourcePools, APersistentResourceIsWrittenAgainIntoTheNextFile) {
  PDFResource* cmap = AllocPDFResource(kCMapKind);  // made outside a job
  for (int32_t file = 0; file < 2; ++file) {
    std::string path = CreateFile("file" + std::to_string(file) + ".pdf");
    g_pdfJob.outputActive = 1;
    // The first file gets no filler objects and the second gets three, so the resource should be
    // number 1 and then 4. That shows the number is handed out anew and not carried over.
    for (int32_t i = 0; i < 3 * file; ++i) {
      int32_t n = AllocPDFObjectNumber();
      BeginPDFObject(n);
      EndPDFObject();
    }
    // Asked with want false, so the question itself does not hand out a number.
    EXPECT_EQ(ResourceObjectNumber(cmap, false), 0) << file;
    cmap->flags |= kResourceUsed;
    WriteDocumentResources();
    int32_t number = ResourceObjectNumber(cmap, false);
    EXPECT_EQ(number, 1 + 3 * file);
    EXPECT_TRUE(cmap->flags & kResourceFinished);
    // The finished flag makes this second call write nothing; the find and rfind comparison below
    // confirms that there is a single copy.
    WriteDocumentResources();  // once per file
    StreamRecord* s = PDFOutputStream();
    // Flushed so that the bytes still buffered in the stream are in the file before it is read.
    s->procs->Flush(s);
    std::string bytes = ReadHostFile(path);
    EXPECT_NE(bytes.find(std::to_string(number) + " 0 obj\r\n<<\r\n/Type /CMap\r\n>>\r\nendobj\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("/Type /CMap"), bytes.rfind("/Type /CMap"));
    AbortPDFFile();
    ResetResourcePools();
    g_pdfJob.outputActive = 0;
    EXPECT_EQ(CheckPDFResource(kCMapKind, cmap), cmap);
    EXPECT_FALSE(cmap->flags & (kResourceUsed | kResourceFinished));
  }
}

TEST_F(ResourcePools, PageEndPassesAndFinishing) {
  std::string path = CreateFile();
  g_pdfJob.outputActive = 1;
  // A colour space is written at the end of the first page that used it, not at a form's end.
  auto* cs = reinterpret_cast<PDFColorSpaceRecord*>(AllocZeroedPDFResource(kColorSpaceKind));
  cs->family = kFamilyCalGray;
  cs->gamma[0] = 1.0f;
  cs->whitePoint[0] = 0.9505f;
  cs->whitePoint[1] = 1.0f;
  cs->whitePoint[2] = 1.089f;
  // Same kind but never marked used, so the page-end pass has to leave it unwritten.
  auto* unused = AllocZeroedPDFResource(kColorSpaceKind);
  cs->head.flags |= kResourceUsed;
  WritePageEndResources(kScopeFormEnd);
  EXPECT_FALSE(cs->head.flags & kResourceFinished);
  WritePageEndResources(kScopePageEnd);
  EXPECT_TRUE(cs->head.flags & kResourceFinished);
  EXPECT_FALSE(unused->flags & kResourceFinished);
  // Finishing removes the resource's temporary stream.
  PDFResource* cmap = AllocPDFResource(kCMapKind);
  cmap->tempStream = CreateTempStream('G');
  std::string name = TempStreamName(cmap->tempStream);
  // Called directly, finishing does not ask for the used flag; only the passes do.
  FinishPDFResource(cmap);
  EXPECT_EQ(cmap->tempStream, -1);
  EXPECT_EQ(ReadHostFile(name), "<missing>");
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
  EXPECT_NE(ReadHostFile(path).find("[/CalGray <<\r\n/WhitePoint [0.951 1 1.089]\r\n>>]\r\nendobj"), std::string::npos)
      << ReadHostFile(path);
  AbortPDFFile();
}

// --- pooled objects -------------------------------------------------------------------------

int32_t g_released = 0;
ChunkPool g_testPool;
// The kind bit 0x100 is bit 8, inside the fifteen allowed. The release procedure returns the
// record itself, since ReleasePooledObject does no more than call it.
ContentElementClass g_testKind{&g_testPool, sizeof(ContentElement) + 16, 0x100, nullptr, nullptr, nullptr,
                               [](ContentElement* e) {
                                 ++g_released;
                                 FreePooledObject(e);
                               },
                               nullptr, nullptr, nullptr, nullptr};
ContentElementClass* const g_testKinds[] = {&g_testKind};

TEST_F(ResourcePools, PooledObjectsCountTheirReferences) {
  SetPooledObjectKinds(g_testKinds, 1);
  InitPooledObjectKinds();
  g_released = 0;
  ContentElement* e = AllocPooledObject(&g_testKind);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->refCount, 0u);
  EXPECT_TRUE(e->flags & 1);
  RetainPooledObject(e);
  RetainPooledObject(e);
  RetainPooledObject(nullptr);
  // Two retains were counted and the null one ignored, so this leaves 1 and the next release
  // reaches 0.
  ReleasePooledObject(e);
  EXPECT_EQ(g_released, 0);
  ReleasePooledObject(e);
  EXPECT_EQ(g_released, 1);
  // Reading the released object works because its chunk stays allocated until ResetPooledObjects.
  EXPECT_FALSE(e->flags & 1);
  EXPECT_EQ(RaisedErrorName([&] { FreePooledObject(e); }), "rangecheck");
  ContentElement* many[200];
  // Enough records to need a second chunk, so the reset below has more than one to free.
  for (ContentElement*& m : many) m = AllocPooledObject(&g_testKind);
  EXPECT_NE(g_testPool.chunks->next, nullptr);
  for (ContentElement* m : many) FreePooledObject(m);
  ResetPooledObjects();
  EXPECT_EQ(g_testPool.chunks, nullptr);
  // A kind smaller than the head is refused at start-up.
  ContentElementClass tiny = g_testKind;
  // The copy shares g_testPool, but the size check fails before InitChunkPool could touch that
  // pool.
  tiny.objectSize = 8;
  ContentElementClass* const tinyKinds[] = {&tiny};
  SetPooledObjectKinds(tinyKinds, 1);
  EXPECT_GE(FatalIdOf([] { InitPooledObjectKinds(); }), 0);
  // The table points to a local array, so it is emptied before that array goes out of scope.
  SetPooledObjectKinds(nullptr, 0);
}

}  // namespace
