/*
 * Checks how a page finds, opens and frees its image. Most of the tests put in a fake opener that
 * logs each path it is asked for, so they can compare the exact order of attempts; one goes
 * through the real image input instead. The fixture saves a document whose page names an image
 * under scans/, and each test then opens that document anew and decides which image files exist.
 * The log is shared by the whole file and is cleared in SetUp.
 */
#include "recognizer/image/docpage.h"

#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/imagetests.h"

namespace {

std::vector<std::string>& Opened() {
  static std::vector<std::string> paths;
  return paths;
}

// Opens any file that exists as an 8 x 8 image of 300 by 200 dpi.
Status FakeOpener(kwInputImageRequest* request) {
  // Logged before the file is looked for, so failed attempts appear in the list as well.
  Opened().push_back(request->path);
  // This is the one status that makes LoadImage try the document's folder.
  if (!TestFileExists(request->path)) return kStatusNoArchive;
  BitmapHandle h = 0;
  Status st = BCreate(8, 8, 1, &h);
  if (st != kStatusOk) return st;
  // Unequal values, so that a mix-up of the x and y resolution would show.
  BSetXRes(h, 300);
  BSetYRes(h, 200);
  request->bitmap = h;
  return kStatusOk;
}

class DocPageTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    Opened().clear();
    home_.MakeFolder("docs");
    home_.MakeFolder("scans");
  }
  // A document in docs/ whose page 1 names scans/NAME as its image.
  void MakeDocument(const std::string& image) {
    // The document is destroyed when this method returns, so what the tests load comes from the
    // saved file.
    kwDoc doc(FileNamed("docs/doc.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    kwPage* page = nullptr;
    ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
    ASSERT_EQ(page->ImageFile().SetFromPath(home_.At("scans/" + image).c_str(), 2), kStatusOk);
    // FakeOpener ignores the page within the file; it matters in the test that uses the image
    // input.
    page->SetPageInFile(2);
    doc.SetPageCount(1);
    ASSERT_EQ(doc.Save(), kStatusOk);
  }
};

TEST_F(DocPageTest, APageImageMovedWithItsDocumentIsFoundBesideIt) {
  SetPageImageOpener(FakeOpener);
  MakeDocument("scan.tif");
  // The image exists in docs/ alone, so the first attempt, in scans/, must fail.
  home_.Write("docs/scan.tif", "moved here");
  {
    kwDoc doc(FileNamed("docs/doc.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_EQ(doc.LoadPage(1, false, true, true, false, nullptr), kStatusOk);
    kwPage* page = doc.GetCurrentPage();
    EXPECT_EQ(Opened(), std::vector<std::string>({home_.At("scans/scan.tif"), home_.At("docs/scan.tif")}));
    EXPECT_NE(page->GetImageHandle(), 0);
    EXPECT_TRUE(page->IsImageOpen());
    EXPECT_TRUE(page->IsImageLoaded());
    EXPECT_EQ(page->GetXResolution(), 300);
    EXPECT_EQ(page->GetYResolution(), 200);
    EXPECT_STREQ(page->ImageFile().GetPath(), home_.At("docs/scan.tif").c_str());
    EXPECT_TRUE(page->IsModified());
    ASSERT_EQ(doc.Save(), kStatusOk);
    // Kept in a local because ReleasePage takes the page's image away, and the handle is still
    // needed to look it up.
    BitmapHandle handle = page->GetImageHandle();
    ASSERT_EQ(doc.ReleasePage(), kStatusOk);
    EXPECT_EQ(BGetBitmap(handle), nullptr) << "the image goes with the page";
  }
  // The record names the new place now.
  Opened().clear();
  kwDoc doc(FileNamed("docs/doc.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(doc.LoadPage(1, false, true, true, false, nullptr), kStatusOk);
  // A single attempt shows that the saved record already carries the new folder, so the page has
  // no reason to be marked modified.
  EXPECT_EQ(Opened(), std::vector<std::string>({home_.At("docs/scan.tif")}));
  EXPECT_FALSE(doc.GetCurrentPage()->IsModified());
}

TEST_F(DocPageTest, AnImageFoundNowhereStopsWithItsMessage) {
  SetPageImageOpener(FakeOpener);
  MakeDocument("gone.tif");
  kwDoc doc(FileNamed("docs/doc.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.LoadPage(1, false, true, true, false, nullptr), kStatusUserStop);
  kwPage* page = doc.GetCurrentPage();
  EXPECT_EQ(page->GetImageHandle(), 0);
  // The loaded mark is set although no image could be opened.
  EXPECT_TRUE(page->IsImageLoaded());
  EXPECT_STREQ(page->ImageFile().GetPath(), home_.At("scans/gone.tif").c_str());
  EXPECT_NE(State("kwlog.txt").find("gone.tif was found neither in its folder nor in " + home_.At("docs")), std::string::npos);
  // Asked for its image, a page of a document opens it first.
  home_.Write("scans/gone.tif", "back again");
  BitmapHandle h = page->GetPageImage(true);
  EXPECT_NE(h, 0);
  EXPECT_EQ(page->GetPageImage(true), h);
  // Three attempts: scans/ and docs/ while loading, then scans/ once the file is back. The second
  // GetPageImage returns the handle it has and opens nothing.
  EXPECT_EQ(Opened().size(), 3u);
}

TEST_F(DocPageTest, PagesOpenTheirImagesThroughTheImageInput) {
  // No opener is set in this test, so the state must hold none and pages fall back to
  // InputImageOpener.
  home_.MakeFolder("plugins");
  SetImagePluginsFolder(home_.At("plugins").c_str());
  ASSERT_EQ(StartImageInput(), kStatusOk);
  MakeDocument("scan.tif");
  // A TIFF that PIL writes, 64 x 48 at 300 dpi: the page takes its size and resolution.
  ASSERT_EQ(PictureScript::Run({"pil", "tif-grey", "64", "48", home_.At("scans/scan.tif"), "300"}), "");
  {
    kwDoc doc(FileNamed("docs/doc.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    // The document names page 2 of a one-page file: the image input refuses it.
    EXPECT_NE(doc.LoadPage(1, false, true, true, false, nullptr), kStatusOk);
    kwPage* page = doc.GetCurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetImageHandle(), 0);
    // The same page object can try again with another page number; LoadImage needs no fresh
    // document.
    page->SetPageInFile(0);
    ASSERT_EQ(page->LoadImage(false, doc.GetFileSpec()), kStatusOk);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(page->GetImageHandle(), &info), kStatusOk);
    EXPECT_EQ(info.rect.right - info.rect.left, 64);
    EXPECT_EQ(info.rect.bottom - info.rect.top, 48);
    EXPECT_EQ(page->GetXResolution(), 300);
    EXPECT_EQ(page->GetYResolution(), 300);
  }
  // Bytes that are no TIFF give the image input's status; a missing file the user stop.
  home_.Write("scans/scan.tif", "an image");
  BFreeAll(0);
  {
    kwDoc doc(FileNamed("docs/doc.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    Status st = doc.LoadPage(1, false, true, true, false, nullptr);
    EXPECT_NE(st, kStatusOk);
    // LoadImage turns just the missing-file status into the user stop and passes others on, so
    // damaged content and an absent file stay distinguishable.
    EXPECT_NE(st, kStatusUserStop);
    std::remove(home_.At("scans/scan.tif").c_str());
    EXPECT_EQ(doc.GetCurrentPage()->LoadImage(false, doc.GetFileSpec()), kStatusUserStop);
  }
  StopImageInput();
}

TEST_F(DocPageTest, ResetPageFreesTheImageOnlyWhenAsked) {
  SetPageImageOpener(FakeOpener);
  MakeDocument("scan.tif");
  home_.Write("scans/scan.tif", "an image");
  kwDoc doc(FileNamed("docs/doc.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(doc.LoadPage(1, false, true, true, false, nullptr), kStatusOk);
  kwPage* page = doc.GetCurrentPage();
  BitmapHandle h = page->GetImageHandle();
  // The first reset destroys the children but leaves the bitmap alive; the second, on a page
  // already empty, frees it and clears the resolution.
  EXPECT_EQ(page->ResetPage(false), kStatusOk);
  EXPECT_EQ(page->GetImageHandle(), h);
  EXPECT_EQ(page->GetLayer(3), nullptr);
  EXPECT_EQ(page->Children().Count(), 0);
  EXPECT_FALSE(page->IsImageLoaded());
  EXPECT_NE(BGetBitmap(h), nullptr);
  EXPECT_EQ(page->ResetPage(true), kStatusOk);
  EXPECT_EQ(page->GetImageHandle(), 0);
  EXPECT_EQ(page->GetXResolution(), 0);
  EXPECT_EQ(BGetBitmap(h), nullptr);
}

}  // namespace
