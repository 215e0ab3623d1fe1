/*
 * Runs whole exports against files on disk and judges them by what is left there. The fixture
 * gives each test a job that points at job.qsd and the folder out; MakeDocument fills the document
 * file, Formats picks the codes, and ExportDocument does the work. The tests then read the output
 * folder and the work folder, and several let outside PDF tools look into the result. Progress
 * codes and messages reach the tests through two callbacks that append to shared lists, which
 * SetUp empties. The message callback can also ask for a user stop, which is how an export is
 * broken off in the middle.
 */
#include "recognizer/app/export.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/app/testpages.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/outputformat.h"
#include "recognizer/app/pagedraw.h"
#include "recognizer/framework/messageargs.h"

namespace {

using testpages::Have;
using testpages::ImageList;
using testpages::Output;
using testpages::Succeeds;

// A plain callback function has no test object to write to, so the codes go to a list that lives
// as long as the process. SetUp clears it, and a test that exports twice must clear it in between.
std::vector<int>& Progress() {
  static std::vector<int> codes;
  return codes;
}
// Only calls with the text "$" count as progress. Their status code is then the percentage itself,
// so 33 in the list means 33 percent.
void NoteProgress(Status code, const char* text) {
  if (text && std::string(text) == "$") Progress().push_back(code);
}

// The page whose message stops the export (none: 0), and the messages seen.
int g_stopAtPage = 0;
std::vector<std::string>& Messages() {
  static std::vector<std::string> texts;
  return texts;
}
// A null message carries no text and must be handled before GetText; it is kept as "<poll>", so it
// cannot be mistaken for a real message in the counts. The stop is requested while the message of
// the page is being delivered, and it needs the exact wording: with g_stopAtPage 3 only "Writing
// page 3..." sets it off.
int32_t NoteMessage(kwMessage* message) {
  if (!message) {
    Messages().push_back("<poll>");
    return 0;
  }
  std::string text = message->GetText().GetText();
  Messages().push_back(text);
  if (g_stopAtPage && text == "Writing page " + std::to_string(g_stopAtPage) + "...") RequestUserStop();
  return 0;
}

// A drawing that draws nothing and reports nothing, for every output type.
Status QuietDrawing(PDFExporter&, kwDocObj*) { return kStatusOk; }

// One page to make: the picture's width and height in pixels, its bits per pixel and its dots per
// inch.
struct PageSpec {
  int w, h, depth, dpi;
};

// Names in sorted order, since readdir promises none and the tests compare whole lists. Names that
// begin with a dot are passed over. A folder that cannot be opened gives an empty list, the same
// as an empty folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Owns the job each test exports. The document is not kept open here: MakeDocument closes it on
// return, so the export opens it from its file as a real job would.
class ExportTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The pages name pictures that no test writes to disk, so the opener of the test pages has to
    // be in place before an export draws them.
    SetPageImageOpener(testpages::OpenTestImage);
    SetMessageCallback(NoteProgress);
    SetMessageHandler(NoteMessage);
    Progress().clear();
    Messages().clear();
    g_stopAtPage = 0;
    home_.MakeFolder("out");
    job_ = new kwJobInfo();
    job_->documentFile.SetFromPath(home_.At("job.qsd").c_str(), 4);
    job_->outBaseName.AssignText("Scan7");
    job_->outPath.AssignText(home_.At("out").c_str());
  }
  void TearDown() override {
    delete job_;
    BFreeAll(0);
    DocTest::TearDown();
  }
  // The job's document: a page per PageSpec, each naming its image and holding the line "Page N".
  void MakeDocument(const std::vector<PageSpec>& pages) {
    // The document lives only inside this call. An ASSERT that fails in here leaves just this
    // helper, and the calling test goes on.
    kwDoc doc(job_->documentFile, false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    int16_t n = 0;
    for (const PageSpec& p : pages) {
      ++n;
      kwPage* page = nullptr;
      // The page made in the round before is released before the next one is made; the first round
      // has none to release.
      if (n > 1) ASSERT_EQ(doc.ReleasePage(), kStatusOk);
      ASSERT_EQ(doc.NewPage(n, &page), kStatusOk);
      // The page is measured in 1/1200 inch, the picture in pixels: 1275 by 1650 at 150 dpi gives
      // 10200 by 13200. The rectangle takes top, bottom, left, right, so the height comes first.
      // The product is worked out as int and narrowed afterwards, so the result must stay within
      // 32767.
      page->SetRect(nullptr, kwRect(0, static_cast<int16_t>(p.h * 1200 / p.dpi), 0,
                                    static_cast<int16_t>(p.w * 1200 / p.dpi)));
      // The picture's properties are in its name, as in 1275-1650-1-150.tif.
      std::string image = std::to_string(p.w) + "-" + std::to_string(p.h) + "-" + std::to_string(p.depth) + "-" +
                          std::to_string(p.dpi) + ".tif";
      ASSERT_EQ(page->ImageFile().SetFromPath(home_.At(image).c_str(), 2), kStatusOk);
      kwTxtFrame* frame = AddFrame(page, kwRect(1000, 3000, 1200, 9000));
      kwDocTextLine* line = AddLine(frame, kwRect(1000, 1150, 1200, 4000), 1120);
      AddWord(line, "Page", kwRect(1000, 1150, 1200, 1800));
      AddWord(line, std::to_string(n), kwRect(1000, 1150, 1900, 2000));
      // The line was built from two separate words; the text export later shows them as "Page 1",
      // with the space between.
      ASSERT_EQ(line->MakeSpaces(), kStatusOk);
      doc.SetPageCount(n);
      ASSERT_EQ(doc.Save(), kStatusOk);
    }
  }
  // The codes are positions in the format list: 0, 1 and 2 are the PDF formats, 3 is the plain
  // text. Their order here is the order of the export.
  void Formats(const std::vector<int16_t>& codes) {
    job_->outputFormatCount = static_cast<int16_t>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) job_->outputFormats[i] = codes[i];
  }
  std::vector<std::string> WorkFiles() const { return FilesIn(GetWorkTempFolder()); }
  static bool Tools() { return Have("qpdf") && Have("pdfimages") && Have("pdftotext"); }

  kwJobInfo* job_ = nullptr;
};

TEST_F(ExportTest, ImageOnlyPDFAndTextOfEveryPage) {
  if (!Tools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  MakeDocument({{1275, 1650, 1, 150}, {600, 800, 1, 300}});
  // An older file of the same name shows that the export replaces it; the check of the header
  // below would fail on the old text.
  home_.Write("out/Scan7.pdf", "an old export");
  Formats({1, 3});
  job_->imageOutRes = 300;
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_EQ(FilesIn(home_.At("out")), (std::vector<std::string>{"Scan7.pdf", "Scan7.txt"}));
  EXPECT_TRUE(WorkFiles().empty());
  EXPECT_TRUE(job_->documentFile.Exists());  // the job decides whether it stays
  std::string pdf = home_.At("out/Scan7.pdf");
  EXPECT_TRUE(Succeeds("qpdf --check '" + pdf + "'")) << Output("qpdf --check '" + pdf + "'");
  EXPECT_EQ(home_.Read("out/Scan7.pdf").substr(0, 8), "%PDF-1.2");
  // A page each, of the page's size, its image at its own resolution.
  EXPECT_EQ(Output("pdfinfo '" + pdf + "' | sed -n 's/^Pages: *//p'"), "2\n");
  auto images = ImageList(pdf);
  // The count is asserted first because the loop below indexes both rows.
  ASSERT_EQ(images.size(), 2u);
  const std::vector<std::vector<std::string>> expected = {{"1", "1275", "1650", "gray", "1", "ccitt", "150"},
                                                          {"2", "600", "800", "gray", "1", "ccitt", "300"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& f = images[i];
    // The columns picked from the pdfimages listing are page, width, height, colour, bits per
    // component, encoding and horizontal ppi.
    EXPECT_EQ((std::vector<std::string>{f[0], f[3], f[4], f[5], f[7], f[8], f[12]}), expected[i]);
  }
  // The pages do hold text, but this format must not carry it. Blanks, line ends and form feeds
  // are stripped because pdftotext ends even an empty page with a form feed.
  EXPECT_EQ(Output("pdftotext '" + pdf + "' - | tr -d ' \\n\\f'"), "");
  // A form feed on a line of its own stands between the pages, and none follows the last one.
  EXPECT_EQ(home_.Read("out/Scan7.txt"), "Page 1\n\n\x0c\nPage 2\n\n");
  // Each format named its pages and said when it was done.
  EXPECT_EQ(std::count(Messages().begin(), Messages().end(), "Writing page 2..."), 2);
  EXPECT_EQ(std::count(Messages().begin(), Messages().end(), "Output as Quorinth PDF/Image Only ended."), 1);
  EXPECT_EQ(std::count(Messages().begin(), Messages().end(), "Output as ASCII Text ended."), 1);
  // Every stage timer that was started has been stopped again.
  EXPECT_EQ(StageTimerGlobals().depth, 0);
  EXPECT_EQ(ExportFormatGlobals().namesAndFilters, nullptr);  // the last target took the list with it
}

TEST_F(ExportTest, ImageResolutionsAndCodings) {
  if (!Tools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  // The source is always 600 by 900 at 300 dpi. Asked for 300, it keeps its resolution. Asked for
  // 75, it does not go down that far: one-bit pictures stop near 200 ppi and deeper ones near 150,
  // and the deeper ones change to JPEG. In the pdfimages listing "image" means raster data without
  // a coding made for pictures.
  struct Case {
    int16_t resolution;
    int depth;
    std::string colour, encoding, ppi;
  } cases[] = {{300, 1, "gray", "ccitt", "300"}, {75, 1, "gray", "ccitt", "199"},
               {300, 8, "gray", "image", "300"}, {75, 8, "gray", "jpeg", "149"},
               {300, 24, "rgb", "image", "300"}, {75, 24, "rgb", "jpeg", "149"}};
  for (const Case& c : cases) {
    // From the second round on, the document of the round before is still there and would bring
    // its own page along. In the first round there is no file yet.
    job_->documentFile.DeleteFile(false);
    MakeDocument({{600, 900, c.depth, 300}});
    Formats({1});
    job_->imageOutRes = c.resolution;
    ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
    std::string pdf = home_.At("out/Scan7.pdf");
    EXPECT_TRUE(Succeeds("qpdf --check '" + pdf + "'"));
    auto images = ImageList(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ((std::vector<std::string>{images[0][5], images[0][8], images[0][12], images[0][13]}),
              (std::vector<std::string>{c.colour, c.encoding, c.ppi, c.ppi}))
        << c.resolution << " " << c.depth;
  }
}

TEST_F(ExportTest, ProgressOverThePages) {
  MakeDocument({{300, 300, 1, 300}, {300, 300, 1, 300}, {300, 300, 1, 300}});
  Formats({1});
  // The page level alone.
  SetPDFPageDrawer(QuietDrawing);
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  // A page's share is cut to a whole number before it is added up: 100 / 3 gives 33, so three
  // pages reach 33, 66 and 99, and the end of the export supplies the 100.
  EXPECT_EQ(Progress(), (std::vector<int>{0, 33, 66, 99, 100, 100}));
  // The page drawing's own step inside each page.
  RegisterPDFPageDrawing();
  Progress().clear();
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  // With the real drawing back, each page reports its value twice, once from the drawing and once
  // from the page level.
  EXPECT_EQ(Progress(), (std::vector<int>{0, 33, 33, 66, 66, 99, 99, 100, 100}));
  // A range of pages.
  Progress().clear();
  ASSERT_EQ(ExportDocument(*job_, 2, 3), kStatusOk);
  // The shares follow the range and not the document: two pages of three count 50 each.
  EXPECT_EQ(Progress(), (std::vector<int>{0, 50, 50, 100, 100, 100, 100}));
  if (Have("pdfimages")) EXPECT_EQ(ImageList(home_.At("out/Scan7.pdf")).size(), 2u);
}

TEST_F(ExportTest, ADocumentWithoutPagesIsDeletedAndNothingWritten) {
  {
    // The inner block closes the document before the export opens and deletes its file.
    kwDoc doc(job_->documentFile, false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_EQ(doc.Save(), kStatusOk);
  }
  ASSERT_TRUE(job_->documentFile.Exists());
  Formats({1, 3});
  // An empty document is a success, not an error, even though its file goes and no output appears.
  EXPECT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_FALSE(job_->documentFile.Exists());
  EXPECT_TRUE(FilesIn(home_.At("out")).empty());
  EXPECT_TRUE(WorkFiles().empty());
  // No document file at all: the same.
  EXPECT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_FALSE(job_->documentFile.Exists());
}

TEST_F(ExportTest, PDFLeaveKeepsTheTemporaryFile) {
  MakeDocument({{300, 300, 1, 300}});
  ASSERT_EQ(WriteIniString("Scrivserve", "PDFLeave", "1"), kStatusOk);
  Formats({1});
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  std::vector<std::string> left = WorkFiles();
  // Asserted, since the next lines take left[0] apart.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].substr(0, 3), "ace");
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".tmp");
  // The finished file has the same bytes as the one left behind, so the setting changes only the
  // clean-up.
  EXPECT_EQ(ReadHostFile(std::string(GetWorkTempFolder()) + "/" + left[0]), home_.Read("out/Scan7.pdf"));
}

TEST_F(ExportTest, DocumentsTakeTheUmaskOrTheModeOfTheFileTheyReplace) {
  // Written under a private work name, a document must still be readable as
  // any new file of the user's would be.
  MakeDocument({{300, 300, 1, 300}});
  Formats({1, 3});
  // The umask belongs to the whole process, so the old value is kept and put back at the end. With
  // 022 a new file gets 0666 less 022, which is 0644.
  mode_t old = umask(022);
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  struct stat st;
  for (const char* name : {"out/Scan7.pdf", "out/Scan7.txt"}) {
    ASSERT_EQ(stat(home_.At(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
  // The second export runs under a umask that would give a new file 0600. The PDF must come out as
  // 0640, the mode of the file it replaces.
  ASSERT_EQ(chmod(home_.At("out/Scan7.pdf").c_str(), 0640), 0);
  umask(077);
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  ASSERT_EQ(stat(home_.At("out/Scan7.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  umask(old);
}

TEST_F(ExportTest, AStopOnPageThreeOfFiveLeavesTheOldFile) {
  MakeDocument({{300, 300, 1, 300}, {300, 300, 1, 300}, {300, 300, 1, 300}, {300, 300, 1, 300},
                {300, 300, 1, 300}});
  // Both writers are stopped in the same way, one per round. Two pages are already in the
  // temporary file by then, and that file must go too.
  for (int16_t code : {1, 3}) {
    home_.Write("out/Scan7.pdf", "the old one");
    home_.Write("out/Scan7.txt", "the old one");
    Formats({code});
    g_stopAtPage = 3;
    EXPECT_EQ(ExportDocument(*job_, 0, 0), kStatusUserStop) << code;
    EXPECT_TRUE(WorkFiles().empty()) << code;
    EXPECT_EQ(home_.Read("out/Scan7.pdf"), "the old one");
    EXPECT_EQ(home_.Read("out/Scan7.txt"), "the old one");
    EXPECT_EQ(FilesIn(home_.At("out")).size(), 2u);
  }
}

TEST_F(ExportTest, ASecondPDFFormatIsNamedApart) {
  if (!Tools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  MakeDocument({{300, 300, 1, 300}});
  SetPDFPageDrawer(QuietDrawing);
  Formats({0, 1, 2, 3});
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  // The hyphen sorts before the dot, so the names with a suffix come ahead of Scan7.pdf. Code 0
  // comes first in the job and takes the plain name.
  EXPECT_EQ(FilesIn(home_.At("out")),
            (std::vector<std::string>{"Scan7-image.pdf", "Scan7-text.pdf", "Scan7.pdf", "Scan7.txt"}));
  for (const char* name : {"Scan7.pdf", "Scan7-image.pdf", "Scan7-text.pdf"})
    EXPECT_TRUE(Succeeds("qpdf --check '" + home_.At(std::string("out/") + name) + "'")) << name;
  // The first PDF format takes the plain name whichever it is.
  Formats({2});
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_EQ(FilesIn(home_.At("out")).size(), 4u);
}

TEST_F(ExportTest, NamesAndPlaces) {
  MakeDocument({{300, 300, 1, 300}});
  Formats({3});
  // No output folder: scrivserve/ in the user's data folder, made when missing.
  job_->outPath.AssignText("");
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_EQ(home_.Read("data/quorinth/scrivserve/Scan7.txt"), "Page 1\n\n");
  // The base name keeps its case; none: the document's own.
  job_->outPath.AssignText(home_.At("out/").c_str());
  job_->outBaseName.AssignText("");
  ASSERT_EQ(ExportDocument(*job_, 0, 0), kStatusOk);
  EXPECT_EQ(FilesIn(home_.At("out")), std::vector<std::string>{"job.txt"});
}

TEST_F(ExportTest, Failures) {
  MakeDocument({{300, 300, 1, 300}});
  // A code past the list; the pages backwards.
  Formats({4});
  // The list has four formats, codes 0 to 3, so 4 is the first one past it.
  EXPECT_EQ(ExportDocument(*job_, 0, 0), kStatusWrongObject);
  Formats({1});
  EXPECT_EQ(ExportDocument(*job_, 2, 1), kStatusWrongObject);
  EXPECT_TRUE(FilesIn(home_.At("out")).empty());
  EXPECT_TRUE(WorkFiles().empty());
  // A later format is not written once one failed.
  Formats({3, 4});
  EXPECT_EQ(ExportDocument(*job_, 0, 0), kStatusWrongObject);
  EXPECT_EQ(FilesIn(home_.At("out")), std::vector<std::string>{"Scan7.txt"});
  // A document file that is none is left alone.
  job_->documentFile.SetFromPath(home_.At("notes.qsd").c_str(), 4);
  home_.Write("notes.qsd", "these are not a document's bytes");
  Formats({3});
  EXPECT_NE(ExportDocument(*job_, 0, 0), kStatusOk);
  // Unlike a document without pages, a file that cannot be read as a document is not deleted.
  EXPECT_EQ(home_.Read("notes.qsd"), "these are not a document's bytes");
  EXPECT_EQ(StageTimerGlobals().depth, 0);
  // A read-only output path.
  home_.Write("ro.txt", "x");
  chmod(home_.At("ro.txt").c_str(), 0444);
  // Mode 0444 does not keep root from writing, so the check runs only where the file really is
  // read-only.
  if (!TestFileWritable(home_.At("ro.txt").c_str())) {
    // The job now points at notes.qsd, so the good document is opened by its own name.
    kwDoc doc(FileNamed("job.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    kwExportTarget target;
    EXPECT_EQ(ExportFormat(target, home_.At("ro.txt").c_str(), 3, doc, 0, 0), kStatusReadOnlyOutput);
    EXPECT_STREQ(GetErrorMessageArg(0), home_.At("ro.txt").c_str());
  }
}

TEST_F(ExportTest, TheFormatListAndTheFormatByExtension) {
  ASSERT_NE(ListExportFormats(nullptr), nullptr);
  // A reference to the live list, so the checks at the end see it change as the targets come and
  // go.
  const ExportFormatList& list = ExportFormatGlobals();
  ASSERT_EQ(list.count, 4);
  const char* const rows[][3] = {{"Quorinth PDF/Normal", "*.pdf;", "_PDF"},
                                 {"Quorinth PDF/Image Only", "*.pdf;", "_PDF"},
                                 {"Quorinth PDF/Image + Text", "*.pdf;", "_PDF"},
                                 {"ASCII Text", "*.txt;", "_TEXT"}};
  // Names and filters share one array, two entries a format: format 3 sits at 6 and 7, and the
  // closing null at 8. The tags have one entry each and end at 4.
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(list.namesAndFilters[2 * i], rows[i][0]);
    EXPECT_STREQ(list.namesAndFilters[2 * i + 1], rows[i][1]);
    EXPECT_STREQ(list.classTags[i], rows[i][2]);
  }
  EXPECT_EQ(list.namesAndFilters[8], nullptr);
  EXPECT_EQ(list.classTags[4], nullptr);
  // With -1 the extension decides, whatever its case, and the first of several formats that fit
  // wins, so b.pdf gives 0. The extension has to match whole: .tx finds nothing. A given code
  // beats the extension, as e.txt with 1 shows, and one past the list is still left in formatIndex
  // after the failure.
  struct Case {
    const char* name;
    int16_t code;
    Status status;
    int16_t index;
  } cases[] = {{"a.TXT", -1, kStatusOk, 3}, {"b.pdf", -1, kStatusOk, 0}, {"c.tx", -1, kStatusWrongObject, -1},
               {"d.docx", -1, kStatusWrongObject, -1}, {"plain", -1, kStatusWrongObject, -1},
               {"e.txt", 1, kStatusOk, 1}, {"f.pdf", 4, kStatusWrongObject, 4}};
  for (const Case& c : cases) {
    kwExportTarget target;
    EXPECT_EQ(list.references, 1);
    EXPECT_EQ(MakeExportName(target, home_.At(c.name).c_str(), c.code), c.status) << c.name;
    EXPECT_EQ(target.formatIndex, c.index) << c.name;
    EXPECT_EQ(target.exporter != nullptr, c.status == kStatusOk) << c.name;
    if (target.exporter) target.exporter->Close();
  }
  // Each round's target was the only one, so its end emptied the list and the next round built it
  // again.
  EXPECT_EQ(list.references, 0);
  EXPECT_EQ(list.namesAndFilters, nullptr);
}

}  // namespace
