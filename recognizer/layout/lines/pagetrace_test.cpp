// Whole generated pages traced by bitmap window: the outer contours, written
// as a blackboard dump of BLOB boxes, are exactly the ink's 8-connected
// components that mkpages.py lists in the page's truth, as ocrscore.py
// blobs judges them (no pixel off, every component and no other).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/layout/lines/contourfixture.h"
#include "recognizer/layout/lines/outlinetracer.h"

namespace {

class PageTraceTest : public ContourTest {
 protected:
  void SetUp() override {
    ContourTest::SetUp();
    // Whole pages hold far more corner points than a page's usual pool.
    PoolState& g = PoolGlobals();
    FreePool(&g.pointPool);
    ASSERT_EQ(CreateFixedPool(&g.pointPool, kPointPoolBlockBytes, 2000000), kStatusOk);
    ASSERT_EQ(BStartup(), kStatusOk);
    ASSERT_EQ(StartImageInput(), kStatusOk);
  }
  void TearDown() override {
    while (ImageInputGlobals().startCount > 0) StopImageInput();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    ContourTest::TearDown();
  }
  std::string At(const std::string& name) const { return home_.At(name); }
};

TEST_F(PageTraceTest, OuterContoursAreThePagesBlobs) {
  struct Page {
    const char* name;
    const char* options;
  } pages[] = {
      {"text", "--seed 1"},
      {"underlines", "--seed 33 --element underlines"},
      {"mixed", "--seed 34 --columns 2 --element heading --element rules --element table --element number"},
  };
  for (const Page& p : pages) {
    const std::string tif = At(std::string(p.name) + ".tif");
    const std::string command = std::string("/usr/bin/python3 tools/mkpages.py ") + p.options +
                                " --text tests/pages/text/gettysburg.txt '" + tif + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", tif.c_str());
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << tif;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(r.bitmap, &info), kStatusOk);
    ASSERT_EQ(BLock(r.bitmap, true), kStatusOk);
    const std::string dump = At(std::string(p.name) + ".dump");
    {
      kwContourList list;
      kwOutlineTracer tracer;
      ASSERT_EQ(tracer.TraceRect(list, info.rect, r.bitmap), kStatusOk) << p.name;
      std::ofstream out(dump);
      out << "blackboard after page 1 (" << p.name << ")\n";
      int serial = 0;
      for (const kwContour* c : Contours(list)) {
        ASSERT_EQ(c->kind, kContourOuter);
        out << "  BLOB " << ++serial << " (t,b; l,r)=(" << c->box.top << "," << c->box.bottom << "; " << c->box.left
            << "," << c->box.right << ")\n";
      }
      EXPECT_GT(serial, 100) << p.name;
    }
    BUnlock(r.bitmap);
    const std::string score = "/usr/bin/python3 tools/ocrscore.py blobs '" + At(std::string(p.name) + ".truth.json") +
                              "' '" + dump + "' --tol 0 --min 1";
    EXPECT_EQ(std::system(score.c_str()), 0) << score;
  }
}

}  // namespace
