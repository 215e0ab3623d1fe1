// Tests of pdfmark: named objects and PUT, DOCINFO, DOCVIEW, crop boxes, outlines and links, judged by qpdf and pikepdf.
#include "pdfout/docstruct/pdfmark.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pdfout/testing/outputtest.h"
#include "tests/pythoncommand.h"

namespace {

// Runs small PostScript jobs through the converter and judges the PDF or the error that results.
// Convert takes a job that must succeed, has qpdf check the file, then runs Python lines on it
// through pikepdf and returns their output for comparison. ErrorOf serves jobs that should fail
// and returns the error's name. Tests that need the job's own messages or another compatibility
// level call RunJobToPDF themselves and write their own script. Each test has its own temporary
// folder, within which a repeated job name reuses the same paths.
class Pdfmark : public ::testing::Test {
 protected:
  TempFolder temp;
  // Skipping here keeps the test body from running. Only qpdf, Python and pikepdf are required;
  // tests that also use mutool or pdftoppm look for them on their own and leave out just that
  // part.
  void SetUp() override {
    for (const char* tool : {"qpdf", "/usr/bin/python3"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!HavePythonModules("pikepdf")) GTEST_SKIP() << "pikepdf is not installed";
  }
  std::string Pdf(const std::string& name) { return temp.path + "/" + name + ".pdf"; }
  // Runs the job (which must succeed and give a PDF that passes qpdf --check),
  // then the Python lines with pikepdf's document as `pdf`; answers what they print.
  std::string Convert(const std::string& name, const std::string& job, const std::string& python,
                      const std::string& flags = "") {
    std::string out;
    // EXPECT and not ASSERT, because a gtest ASSERT needs a function returning void. The later
    // steps therefore still run after a failed job and add their own failures.
    EXPECT_EQ(RunJobToPDF(temp.path, name, job, &out, "", flags), 0) << out;
    std::string check;
    EXPECT_EQ(RunCapture("qpdf --check " + Pdf(name), &check), 0) << check;
    // A warning from qpdf counts as a failure too, whatever its exit code.
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    std::string script = temp.path + "/" + name + ".py";
    // The helper page(o) turns a page reference into its number counted from 1 by comparing object
    // numbers. If the reference is to no page of the document, the index into the empty list
    // raises and the script fails.
    std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                             "def page(o):\n"
                             "    return [i for i, p in enumerate(pdf.pages) if p.objgen == o.objgen][0] + 1\n"
                          << python;
    std::string result;
    EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf(name), &result), 0) << result;
    return result;
  }
  // The error a job raises ("" when none), from psrun's report.
  std::string ErrorOf(const std::string& name, const std::string& job) {
    // The exit code is ignored, since these jobs are meant to fail; the error is found in the
    // captured text instead.
    std::string out;
    RunJobToPDF(temp.path, name, job, &out);
    size_t at = out.find("Error: ");
    if (at == std::string::npos) return "";
    size_t end = out.find(';', at);
    // The 7 is the length of "Error: ": from "Error: rangecheck; ..." this cuts "rangecheck",
    // stopping before the semicolon.
    return out.substr(at + 7, end - at - 7);
  }
};

// Two pages with a drawing on each. Marks placed before this text belong to page 1, and /Page 2 or
// /Next has a page to point at.
const char* kTwoPages = "72 72 100 100 rectfill showpage 50 50 20 20 rectfill showpage\n";

TEST_F(Pdfmark, OutlineItemsNestByTheirCount) {
  const char* items =
      "[ /Title (B) /Page 2 /View [/FitH 700] /OUT pdfmark\n"
      "[ /Title (C) /OUT pdfmark\n"
      "[ /Title (D) /Page 2 /OUT pdfmark\n";
  // Walks the tree through First and Next, printing each item indented by its depth with its Count
  // (0 when absent), the page it leads to and the kind of view. The last line checks the Last and
  // Prev links as well.
  const char* walk =
      "o = pdf.Root.Outlines\n"
      "def show(item, depth):\n"
      "    while item is not None:\n"
      "        print(' ' * depth + str(item.Title), int(item.get('/Count', 0)), page(item.Dest[0]), item.Dest[1])\n"
      "        assert item.Parent.objgen == (o.objgen if depth == 0 else item.Parent.objgen)\n"
      "        if '/First' in item: show(item.First, depth + 1)\n"
      "        item = item.get('/Next')\n"
      "print('root', int(o.Count))\n"
      "show(o.First, 0)\n"
      "print(str(o.Last.Title), str(o.First.First.Next.Prev.Title), str(o.First.Last.Title))\n";
  // A's Count of 2 takes B and C as children, so D returns to the top level. The root counts
  // visible items: A, B, C and D make 4. C gives no page or view and gets the current page, 1,
  // with /XYZ.
  EXPECT_EQ(Convert("open", std::string("%!PS\n[ /Title (A) /Count 2 /OUT pdfmark\n") + items + kTwoPages, walk),
            "root 4\nA 2 1 /XYZ\n B 0 2 /FitH\n C 0 1 /XYZ\nD 0 2 /XYZ\nD B C\n");
  // With -2 the nesting is the same but A is closed, so the root counts only A and D.
  EXPECT_EQ(Convert("closed", std::string("%!PS\n[ /Title (A) /Count -2 /OUT pdfmark\n") + items + kTwoPages, walk),
            "root 2\nA -2 1 /XYZ\n B 0 2 /FitH\n C 0 1 /XYZ\nD 0 2 /XYZ\nD B C\n");
  // mutool reads the same tree: A closed (+ its marker) above B and C, then D.
  if (HaveProgram("mutool")) {
    std::string out;
    EXPECT_EQ(RunCapture("mutool show " + Pdf("closed") + " outline", &out), 0) << out;
    std::string titles;
    // Collects the quoted titles: at stands on an opening quote, the inner find gives the closing
    // one, and the search goes on behind it.
    for (size_t at = out.find('"'); at != std::string::npos; at = out.find('"', out.find('"', at + 1) + 1))
      titles += out.substr(at + 1, out.find('"', at + 1) - at - 1);
    EXPECT_EQ(titles, "ABCD") << out;
    EXPECT_EQ(out.substr(0, 1), "+") << out;
  }
}

TEST_F(Pdfmark, OutlineCountsWhatArrivedAndOnlyOpenLevels) {
  // A announces 3 children and gets 1; B (open) holds C; X (closed) holds Y.
  std::string job =
      "%!PS\n[ /Title (A) /Count 3 /OUT pdfmark [ /Title (B) /Count 1 /OUT pdfmark [ /Title (C\\tx) /OUT pdfmark\n"
      "[ /Title (X) /Count -1 /OUT pdfmark [ /Title (Y) /OUT pdfmark\n";
  // X comes under A as its third child: A still expects children.
  EXPECT_EQ(Convert("counts", job + kTwoPages,
                    "o = pdf.Root.Outlines\na = o.First\n"
                    "print(int(o.Count), int(a.Count), int(a.First.Count), repr(str(a.First.First.Title)))\n"
                    "print(str(a.Last.Title), int(a.Last.Count), '/Next' in a)\n"),
            "4 3 1 'C x'\nX -1 False\n");
}

TEST_F(Pdfmark, OutlineTitleErrors) {
  // A title of 256 characters is already too long.
  std::string big(256, 'x');
  EXPECT_EQ(ErrorOf("long", "%!PS\n[ /Title (" + big + ") /OUT pdfmark showpage\n"), "rangecheck");
  EXPECT_EQ(ErrorOf("missing", "%!PS\n[ /Count 1 /OUT pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("type", "%!PS\n[ /Title /A /OUT pdfmark showpage\n"), "typecheck");
  EXPECT_EQ(ErrorOf("count", "%!PS\n[ /Title (A) /Count 1.5 /OUT pdfmark showpage\n"), "typecheck");
  // The name /Next, which a link accepts as its page, is not accepted for an outline item.
  EXPECT_EQ(ErrorOf("page", "%!PS\n[ /Title (A) /Page /Next /OUT pdfmark showpage\n"), "undefined");
}

TEST_F(Pdfmark, LinkToAPageAndView) {
  // The rectangle and border width go through the CTM; the view's numbers
  // stay as given, and a zoom of 0 is null.
  std::string job =
      "%!PS\n[ /Rect [70 650 200 700] /Page 2 /View [/FitH 700] /LNK pdfmark\n"
      "2 2 scale [ /Rect [10 20 30 40] /Page /Next /View [/XYZ 10 20 0] /Border [0 0 2] /Color [1 0 0] /LNK pdfmark\n"
      "[ /Rect [0 0 5 5] /SrcPg 2 /Subtype /Link /Action << /Subtype /URI /URI (http://example.org/) >> /ANN pdfmark\n";
  // Unpacking into a and b also checks that page 1 has exactly two annotations. The second mark
  // runs after "2 2 scale", so its rectangle doubles and its border goes from 2 to 4, while the
  // view keeps 10 and 20. The third is sent to page 2 by /SrcPg, although the job is still on page
  // 1 when the mark runs.
  EXPECT_EQ(Convert("link", job + kTwoPages,
                    "a, b = pdf.pages[0].Annots\n"
                    "print(a.Subtype, a.Type, [int(x) for x in a.Rect], page(a.Dest[0]), a.Dest[1], int(a.Dest[2]))\n"
                    "print([int(x) for x in b.Rect], page(b.Dest[0]), [str(x) for x in list(b.Dest)[1:]], list(b.Border), list(b.C))\n"
                    "u = pdf.pages[1].Annots[0]\n"
                    "print(u.Subtype, u.A.S, str(u.A.URI), '/Dest' in u)\n"),
            "/Link /Annot [70, 650, 200, 700] 2 /FitH 700\n"
            "[20, 40, 60, 80] 2 ['/XYZ', '10', '20', 'None'] [0, 0, 4] [1, 0, 0]\n"
            "/Link /URI http://example.org/ False\n");
}

TEST_F(Pdfmark, LinkErrors) {
  // Each case spoils one thing. A missing key gives undefined, a value of the wrong type
  // typecheck, and a wrong length or number rangecheck. An unknown action name is of the right
  // type, so /Nowhere is a rangecheck.
  struct Case {
    const char* keys;
    const char* error;
  } cases[] = {
      {"/Page 2", "undefined"},                                 // no /Rect
      {"/Rect [0 0 1] /Page 2", "rangecheck"},
      {"/Rect [0 0 1 1] /Color [1 0]", "rangecheck"},
      {"/Rect [0 0 1 1] /Color [2 0 0]", "rangecheck"},
      {"/Rect [0 0 1 1] /View [/FitH]", "rangecheck"},
      {"/Rect [0 0 1 1] /View [/Wide 3]", "typecheck"},
      {"/Rect [0 0 1 1] /Page -1", "rangecheck"},
      {"/Rect [0 0 1 1] /Page (2)", "typecheck"},
      {"/Rect [0 0 1 1] /Border [0 0]", "rangecheck"},
      {"/Rect [0 0 1 1] /Action 3", "typecheck"},
      {"/Rect [0 0 1 1] /Action /Nowhere", "rangecheck"},
  };
  // The keys are added to the message because the cases share one job name and could not be told
  // apart otherwise.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf("bad", std::string("%!PS\n[ ") + c.keys + " /LNK pdfmark showpage\n"), c.error) << c.keys;
}

TEST_F(Pdfmark, DocInfoBeatsTheTitleComment) {
  std::string job =
      "%!PS-Adobe-3.0\n%%Title: From the comment\n%%Creator: Comment creator\n%%EndComments\n"
      "[ /Title (From the mark) /Keywords (k1 k2) /DOCINFO pdfmark\n"
      "[ /Title (Too late) /DOCINFO pdfmark\n";
  // The first DOCINFO wins over both the title comment and the second mark. Creator is not in the
  // mark, so the comment's value stays.
  EXPECT_EQ(Convert("info", job + kTwoPages,
                    "i = pdf.trailer.Info\nprint(str(i.Title), str(i.Keywords), str(i.Creator))\n"),
            "From the mark k1 k2 Comment creator\n");
}

// A value the Info dictionary cannot hold is a typecheck before anything is
// written: a job that catches it still makes a whole file, with a later DOCINFO.
TEST_F(Pdfmark, ABadDocInfoValueLeavesTheFileWhole) {
  for (const char* bad : {"[1]", "true", "<< /A 1 >>", "{ 1 }", "null"}) {
    SCOPED_TRACE(bad);
    // The procedure run under stopped catches the error, and pop drops the flag it leaves. As the
    // first DOCINFO that succeeds wins, finding title B shows that the failed mark neither stored
    // A nor used up its turn.
    std::string job = std::string("%!PS\n{ [ /Title (A) /Bad ") + bad + " /DOCINFO pdfmark } stopped pop\n" +
                      "[ /Title (B) /DOCINFO pdfmark\n" + kTwoPages;
    EXPECT_EQ(Convert("bad", job, "print(str(pdf.trailer.Info.Title), len(pdf.pages))\n"), "B 2\n");
  }
}

TEST_F(Pdfmark, DocViewSetsTheOpenActionAndPageMode) {
  std::string job =
      "%!PS\n[ /PageMode /UseThumbs /DOCVIEW pdfmark\n"
      "[ /PageMode /UseOutlines /Page 2 /View [/FitR 1 2 3 4] /DOCVIEW pdfmark\n";
  // The second DOCVIEW replaces the first, so UseThumbs is gone. The four /FitR numbers arrive as
  // given.
  EXPECT_EQ(Convert("view", job + kTwoPages,
                    "r = pdf.Root\nprint(r.PageMode, page(r.OpenAction[0]), [str(x) for x in list(r.OpenAction)[1:]])\n"),
            "/UseOutlines 2 ['/FitR', '1', '2', '3', '4']\n");
  // No PageMode is given here, so the default UseNone is written beside the action. The action's
  // /Subtype comes out as /S.
  EXPECT_EQ(Convert("useraction", "%!PS\n[ /Action << /Subtype /JavaScript /JS (1) >> /DOCVIEW pdfmark\n" +
                                      std::string(kTwoPages),
                    "r = pdf.Root\nprint(r.PageMode, r.OpenAction.S, str(r.OpenAction.JS))\n"),
            "/UseNone /JavaScript 1\n");
  // The page mode has to be a name; a string is refused.
  EXPECT_EQ(ErrorOf("mode", "%!PS\n[ /PageMode (x) /DOCVIEW pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, CropBoxesAreNormalised) {
  // A tall page so that the box is not clipped to it.
  std::string page = "%!PS\n<< /PageSize [4000 4000] >> setpagedevice\n";
  // The width of 20 is raised to 72, giving 172, and the height of 4900 is cut to 3240, giving
  // 3340. PAGE affects the current page only, so the second page prints an empty list.
  EXPECT_EQ(Convert("crop", page + "[ /CropBox [100 100 120 5000] /PAGE pdfmark\n" + kTwoPages,
                    "print([[int(x) for x in p.get('/CropBox', [])] for p in pdf.pages])\n"),
            "[[100, 100, 172, 3340], []]\n");
  // The corners arrive in reverse order: sorting gives [-10 -10 600 800], then the negative lower
  // left becomes 0. PAGES puts the box on both pages.
  EXPECT_EQ(Convert("cropall", page + "[ /CropBox [600 800 -10 -10] /PAGES pdfmark\n" + kTwoPages,
                    "print([[int(x) for x in p.CropBox] for p in pdf.pages])\n"),
            "[[0, 0, 600, 800], [0, 0, 600, 800]]\n");
  EXPECT_EQ(ErrorOf("none", "%!PS\n[ /PAGE pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("three", "%!PS\n[ /CropBox [1 2 3] /PAGE pdfmark showpage\n"), "rangecheck");
  EXPECT_EQ(ErrorOf("names", "%!PS\n[ /CropBox [1 2 3 /x] /PAGE pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, PutIntoCatalogThisPageAndNamedObjects) {
  // Putting at index 2 makes {list} three long, /end becomes the fourth element, and the interval
  // then overwrites the first three, (two) included. Declaring {list} twice with one type is
  // harmless. {later} is referred to before it is declared, and {never} is not declared at all.
  std::string job =
      "%!PS\n[ {Catalog} << /PageLayout /TwoColumnLeft >> /PUT pdfmark\n"
      "[ /_objdef {list} /type /array /OBJ pdfmark\n"
      "[ /_objdef {list} /type /array /OBJ pdfmark\n"
      "[ {list} 2 (two) /PUT pdfmark\n"
      "[ {list} /end /APPEND pdfmark\n"
      "[ {list} 0 [1 2.5 true] /PUTINTERVAL pdfmark\n"
      "[ {Catalog} << /MyList {list} /MyDict {later} /Lost {never} >> /PUT pdfmark\n"
      "[ /_objdef {later} /type /dict /OBJ pdfmark\n"
      "[ {later} << /Key (v) /Sub << /N 1 >> >> /PUT pdfmark\n"
      "72 72 100 100 rectfill showpage\n"
      "[ {ThisPage} << /Mine 42 >> /PUT pdfmark\n"
      "50 50 20 20 rectfill showpage\n";
  // The PUT into {ThisPage} comes after the first showpage, so the 42 belongs to page 2 and page 1
  // must not have the key.
  EXPECT_EQ(Convert("put", job,
                    "r = pdf.Root\nprint(r.PageLayout, [str(x) for x in r.MyList], str(r.MyDict.Key), int(r.MyDict.Sub.N))\n"
                    "print('/Lost' in r and r.Lost.is_null, '/Mine' in pdf.pages[0].obj, int(pdf.pages[1].Mine))\n"),
            "/TwoColumnLeft ['1', '2.5', 'True', '/end'] v 1\nFalse False 42\n");
}

TEST_F(Pdfmark, PutAndObjErrors) {
  // Every case is a job of its own, so {a} starts out unknown each time and what one case declares
  // does not reach the next. The two large indexes lie above the array limit of 1048576.
  struct Case {
    const char* marks;
    const char* error;
  } cases[] = {
      {"[ {Catalog} 3 /PUT pdfmark", "typecheck"},           // special names take only dictionaries
      {"[ {ThisPage} (x) /PUT pdfmark", "typecheck"},
      {"[ {nobody} << /A 1 >> /PUT pdfmark", "undefined"},
      {"[ {Catalog} /PUT pdfmark", "rangecheck"},
      {"[ (x) << >> /PUT pdfmark", "typecheck"},
      {"[ {Catalog} << /F {1 2} >> /PUT pdfmark", "typecheck"},
      {"[ {Catalog} << /F currentfile >> /PUT pdfmark", "undefined"},
      {"[ /_objdef {a} /type /array /OBJ pdfmark [ /_objdef {a} /type /dict /OBJ pdfmark", "typecheck"},
      {"[ /_objdef {a} /type /set /OBJ pdfmark", "typecheck"},
      {"[ /_objdef {Catalog} /type /dict /OBJ pdfmark", "typecheck"},
      {"[ /_objdef {a} /type /dict /OBJ pdfmark [ {a} /x /APPEND pdfmark", "typecheck"},
      {"[ /_objdef {a} /type /array /OBJ pdfmark [ {a} (i) 1 /PUT pdfmark", "typecheck"},
      {"[ /x 1 /NOSUCHKIND pdfmark", "typecheck"},
      // values that hold themselves
      {"/a [1] def a 0 a put [ {Catalog} << /X a >> /PUT pdfmark", "limitcheck"},
      {"/d 1 dict def d /d d put [ /Rect [0 0 1 1] /Contents (x) /D d /ANN pdfmark", "limitcheck"},
      // one index must not fill memory with nulls
      {"[ /_objdef {a} /type /array /OBJ pdfmark [ {a} 100000000 1 /PUT pdfmark", "limitcheck"},
      {"[ /_objdef {a} /type /array /OBJ pdfmark [ {a} 2000000 [1] /PUTINTERVAL pdfmark", "limitcheck"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf("bad", std::string("%!PS\n") + c.marks + " showpage\n"), c.error) << c.marks;
}

TEST_F(Pdfmark, NamedStreamsAreWrittenAtCloseOnce) {
  // The two strings join in the order of the PUTs and the dictionary adds a key to the stream.
  // What follows the first CLOSE only causes warnings, yet the Catalog can still refer to the
  // stream after it was written.
  std::string job =
      "%!PS\n[ /_objdef {s} /type /stream /OBJ pdfmark\n"
      "[ {s} (hello ) /PUT pdfmark [ {s} (world) /PUT pdfmark [ {s} << /Kind /Test >> /PUT pdfmark\n"
      "[ {s} /CLOSE pdfmark [ {s} (more) /PUT pdfmark [ {s} /CLOSE pdfmark\n"
      "[ {Catalog} << /S {s} >> /PUT pdfmark\n" + std::string(kTwoPages);
  std::string out;
  // Run directly and not through Convert, because the test needs the job's output to find the two
  // warnings.
  EXPECT_EQ(RunJobToPDF(temp.path, "stream", job, &out), 0) << out;
  EXPECT_NE(out.find("Cannot PUT, stream \"s\" closed"), std::string::npos) << out;
  EXPECT_NE(out.find("Stream \"s\" already closed"), std::string::npos) << out;
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + Pdf("stream"), &check), 0) << check;
  std::string script = temp.path + "/s.py";
  std::ofstream(script) << "import pikepdf, sys\ns = pikepdf.open(sys.argv[1]).Root.S\n"
                           "print(s.read_bytes().decode(), s.Kind)\n";
  std::string result;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("stream"), &result), 0) << result;
  // "more" is absent: the PUT after CLOSE did not reach the stream.
  EXPECT_EQ(result, "hello world /Test\n");
}

// shape prints a leaf as its number of names and an inner node as its children in parentheses.
// Names alternates keys and values, hence the halving. limits prints None for a node without
// /Limits, as the root is expected to be.
const char* kTreeShape =
    "t = pdf.Root.Names.Dests\n"
    "def shape(n):\n"
    "    if '/Kids' in n: return '(' + ' '.join(shape(k) for k in n.Kids) + ')'\n"
    "    return str(len(n.Names) // 2)\n"
    "def limits(n):\n"
    "    return [str(x) for x in n.Limits] if '/Limits' in n else None\n"
    "print(shape(t), limits(t))\n"
    "if '/Kids' in t: print(limits(t.Kids[0]), limits(t.Kids[-1]))\n";

// A job of n DEST pdfmarks named n0000, n0001 ...
std::string ManyDests(int32_t n) {
  // The concatenation helper must exist before the loop runs.
  return "%!PS\n/concatstrings { exch dup length 2 index length add string dup dup 4 2 roll copy length"
         " 4 -1 roll putinterval } def\n0 1 " +
         std::to_string(n - 1) +
         " { 10000 add 10 string cvs 1 4 getinterval (n) exch concatstrings cvn [ exch /Dest exch /DEST pdfmark }"
         " for\n" + std::string(kTwoPages);
}

TEST_F(Pdfmark, NameTreeShapes) {
  auto job = ManyDests;
  // 63 names fit into the root itself. ManyDests adds 10000 and drops the leading digit, so the
  // names are padded to four digits and sort as text in numeric order.
  EXPECT_EQ(Convert("dests63", job(63), kTreeShape), "63 None\n");
  // A leaf holds 64 names, so 100 are split into 64 and 36 under a root that has only children.
  EXPECT_EQ(Convert("dests100", job(100), kTreeShape),
            "(64 36) None\n['n0000', 'n0063'] ['n0064', 'n0099']\n");
  // 4097 names need 65 leaves, one more than the 64 children the root has here. The first two
  // leaves therefore move under a node of their own: 128 names there, 62 leaves of 64 and one leaf
  // of 1 make 4097.
  EXPECT_EQ(Convert("dests4097", job(4097), kTreeShape),
            "((64 64) " + [] {
              std::string rest;
              for (int32_t i = 0; i < 62; ++i) rest += "64 ";
              return rest;
            }() + "1) None\n['n0000', 'n0127'] ['n4096', 'n4096']\n");
}

TEST_F(Pdfmark, NamedDestinationsSortAndReport) {
  // The first /ab names no page and gets page 1; the second, on page 2, is the duplicate to be
  // reported. {dd} gives the destination a name, so a later PUT can add a key to it. /nowhere is
  // used by a link but not defined.
  std::string job =
      "%!PS\n[ /Dest /abc /Page 2 /View [/FitH 500] /DEST pdfmark\n"
      "[ /Dest /ab /DEST pdfmark [ /Dest /ab /Page 2 /DEST pdfmark\n"
      "[ /Dest /kept /_objdef {dd} /Extra 5 /DEST pdfmark [ {dd} << /More 6 >> /PUT pdfmark\n"
      "[ /Rect [0 0 10 10] /Dest /abc /LNK pdfmark [ /Rect [0 0 10 10] /Dest /nowhere /LNK pdfmark\n"
      "[ /Title (T) /Dest /ab /OUT pdfmark\n" + std::string(kTwoPages);
  std::string out;
  EXPECT_EQ(RunJobToPDF(temp.path, "names", job, &out), 0) << out;
  // An undefined or repeated destination is only a warning: the job still ends with exit code 0.
  EXPECT_NE(out.find("%% [ Warning: The following Named Destinations were not defined ] %%\n       nowhere\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("%% [ Warning: The following Named Destinations were defined more than once ] %%\n       ab\n"),
            std::string::npos) << out;
  // The first definition of ab wins; nowhere is left out of the tree.
  EXPECT_EQ(Convert("names", job,
                    "n = list(pdf.Root.Names.Dests.Names)\n"
                    "print([str(x) for x in n[0::2]], page(n[1].D[0]), page(n[3].D[0]), str(n[3].D[1]))\n"
                    "print(int(n[5].Extra), int(n[5].More), str(n[5].D[1]))\n"
                    "print([str(a.Dest) for a in pdf.pages[0].Annots], str(pdf.Root.Outlines.First.Dest))\n"),
            "['ab', 'abc', 'kept'] 1 2 /FitH\n5 6 /XYZ\n['abc', 'nowhere'] ab\n");
  // Below 1.2 a Dests dictionary of names.
  out.clear();
  EXPECT_EQ(RunJobToPDF(temp.path, "dests", job, &out, "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n"), 0)
      << out;
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + Pdf("dests"), &check), 0) << check;
  std::string script = temp.path + "/d.py";
  std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\nr = pdf.Root\n"
                           "d = pdf.pages[0].Annots[0].Dest\nprint(sorted(r.Dests.keys()), '/Names' in r, d, isinstance(d, pikepdf.Name))\n";
  std::string result;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("dests"), &result), 0) << result;
  // At 1.1 the destinations are keys of a plain dictionary in the Catalog, and a link refers to
  // one by a PDF name and not by a string.
  EXPECT_EQ(result, "['/ab', '/abc', '/kept'] False /abc True\n");
}

// Below 1.2 the Dests dictionary keeps the first 4000 names, with one warning.
TEST_F(Pdfmark, DestsDictionaryKeepsTheFirst4000Names) {
  std::string out;
  // ASSERT, since nothing after it makes sense without the file.
  ASSERT_EQ(RunJobToPDF(temp.path, "dests4001", ManyDests(4001), &out,
                        "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n"),
            0)
      << out;
  // One message for the whole job, not one for each name refused.
  EXPECT_EQ(CountOf(out, "Maximum number of named destinations reached"), 1) << out;
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + Pdf("dests4001"), &check), 0) << check;
  std::string script = temp.path + "/d4001.py";
  std::ofstream(script) << "import pikepdf, sys\nd = pikepdf.open(sys.argv[1]).Root.Dests\n"
                           "k = sorted(d.keys())\nprint(len(k), k[0], k[-1])\n";
  std::string result;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("dests4001"), &result), 0) << result;
  // n4000 is the 4001st name and is the one left out.
  EXPECT_EQ(result, "4000 /n0000 /n3999\n");
}

TEST_F(Pdfmark, DestErrors) {
  EXPECT_EQ(ErrorOf("nodest", "%!PS\n[ /Page 1 /DEST pdfmark showpage\n"), "undefined");
  // A string is no destination name here and gives undefined, while the same string in an LNK is a
  // typecheck.
  EXPECT_EQ(ErrorOf("strdest", "%!PS\n[ /Dest (x) /DEST pdfmark showpage\n"), "undefined");
  // As with outline items, /Next is not accepted as the page.
  EXPECT_EQ(ErrorOf("next", "%!PS\n[ /Dest /x /Page /Next /DEST pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("lnkdest", "%!PS\n[ /Rect [0 0 1 1] /Dest (x) /LNK pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, RemoteGoTosAndLaunchActions) {
  std::string job =
      "%!PS\n[ /Rect [0 0 10 10] /Action /GoToR /File (other.pdf) /Page 3 /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /GoToR /File (o.pdf) /UnixFile (u.pdf) /ID [(a) (b)] /Volatile true"
      " /Dest /far /View [/Fit] /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /Launch /Unix (rm -rf /) /File (x) /LNK pdfmark\n"
      "[ /Title (R) /Action /GoToR /File (r.pdf) /Page 0 /OUT pdfmark\n" + std::string(kTwoPages);
  // Pages in another file count from 0, so /Page 3 is written as 2, and /Page 0 becomes null. With
  // /File alone F is a plain string; adding /UnixFile, /ID and /Volatile makes it a dictionary. In
  // the second mark /Dest is used and /View has no effect. The Launch link ends up with neither an
  // action nor a destination.
  EXPECT_EQ(Convert("remote", job,
                    "a, b, c = pdf.pages[0].Annots\n"
                    "print(a.A.S, [str(x) for x in a.A.D], str(a.A.F))\n"
                    "print(b.A.S, str(b.A.D), str(b.A.F.F), str(b.A.F.Unix), bool(b.A.F.Volatile), "
                    "[str(x) for x in b.A.F.ID])\n"
                    "print('/A' in c, '/Dest' in c)\n"
                    "o = pdf.Root.Outlines.First.A\nprint(o.S, [str(x) for x in o.D])\n"),
            "/GoToR ['2', '/XYZ', 'None', 'None', 'None'] other.pdf\n"
            "/GoToR far o.pdf u.pdf True ['a', 'b']\n"
            "False False\n"
            "/GoToR ['None', '/XYZ', 'None', 'None', 'None']\n");
  // A remote go-to needs its file, so a missing /File is an error and does not fall back to a page
  // of this document.
  EXPECT_EQ(ErrorOf("nofile", "%!PS\n[ /Rect [0 0 1 1] /Action /GoToR /Page 2 /LNK pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("badfile", "%!PS\n[ /Rect [0 0 1 1] /Action /GoToR /File /x /LNK pdfmark showpage\n"),
            "typecheck");
  EXPECT_EQ(ErrorOf("badid", "%!PS\n[ /Rect [0 0 1 1] /Action /GoToR /File (x) /ID [(a)] /LNK pdfmark showpage\n"),
            "rangecheck");
}

// Follows N from the thread's first bead until it is back at the start. Each bead is printed with
// its page, its rectangle and the left edges of the previous and next beads, which identify its
// neighbours.
const char* kRings =
    "def ring(t):\n"
    "    b, out = t.F, []\n"
    "    while True:\n"
    "        out.append((page(b.P), [int(x) for x in b.R], str(b.V.R[0]), str(b.N.R[0])))\n"
    "        b = b.N\n"
    "        if b.objgen == t.F.objgen: return out\n"
    "for t in pdf.Root.Threads:\n"
    "    print(str(t.I.Title), t.F.T.objgen == t.objgen, ring(t))\n";

TEST_F(Pdfmark, ArticleBeadsCloseIntoRings) {
  std::string job =
      "%!PS\n[ /Title (One) /Author (Me) /Rect [10 10 20 20] /ARTICLE pdfmark\n"
      "[ /Title (Three) /Rect [100 200 50 20] /ARTICLE pdfmark\n"
      "[ /Title (Thre) /Rect [1 1 2 2] /Page 2 /ARTICLE pdfmark\n"
      "2 2 scale [ /Title (Three) /Rect [1 2 3 4] /Page /Next /ARTICLE pdfmark\n"
      "[ /Title (Three) /Rect [7 7 8 8] /Page 1 /ARTICLE pdfmark\n" + std::string(kTwoPages);
  // Titles match exactly: "Thre" is a thread of its own.
  EXPECT_EQ(Convert("threads", job, std::string(kRings) +
                                        "print([len(p.get('/B', [])) for p in pdf.pages], str(pdf.Root.Threads[0].I.Author))\n"),
            "One True [(1, [10, 10, 20, 20], '10', '10')]\n"
            "Three True [(1, [50, 20, 100, 200], '14', '2'), (2, [2, 4, 6, 8], '50', '14'), "
            "(1, [14, 14, 16, 16], '2', '50')]\n"
            "Thre True [(2, [1, 1, 2, 2], '1', '1')]\n"
            "[3, 2] Me\n");
  EXPECT_EQ(ErrorOf("notitle", "%!PS\n[ /Rect [0 0 1 1] /ARTICLE pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("norect", "%!PS\n[ /Title (x) /ARTICLE pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("nametitle", "%!PS\n[ /Title /x /Rect [0 0 1 1] /ARTICLE pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, TextNotes) {
  std::string job =
      "%!PS\n[ /Rect [10 10 50 50] /Contents (line one\\r\\nline\\ttwo\\nthree) /Open true /Flags 4 /Title (Who)"
      " /Color [0 0 1] /Page 7 /ANN pdfmark\n"
      "[ /Rect [10 10 50 50] /Contents (shut) /Subtype /Text /LNK pdfmark\n" + std::string(kTwoPages);
  // The CR LF pair becomes a blank and a CR, the tab a blank and the lone LF a CR. /Page means
  // nothing to a note and is copied through as 7. The second mark is an LNK whose subtype makes it
  // a note, so it gets no destination.
  EXPECT_EQ(Convert("notes", job,
                    "a, b = pdf.pages[0].Annots\n"
                    "print(a.Subtype, repr(bytes(a.Contents)), bool(a.Open), int(a.F), str(a.T), list(a.C), int(a.Page))\n"
                    "print(b.Subtype, str(b.Contents), '/Open' in b, '/Dest' in b)\n"),
            "/Text b'line one \\rline two\\rthree' True 4 Who [0, 0, 1] 7\n/Text shut False False\n");
  EXPECT_EQ(ErrorOf("nocontents", "%!PS\n[ /Rect [0 0 1 1] /ANN pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("badopen", "%!PS\n[ /Rect [0 0 1 1] /Contents (x) /Open 1 /ANN pdfmark showpage\n"), "typecheck");
  EXPECT_EQ(ErrorOf("badflags", "%!PS\n[ /Rect [0 0 1 1] /Contents (x) /Flags true /ANN pdfmark showpage\n"),
            "typecheck");
  // The subtype has to be a name, so the string (Text) is refused and not read as the default.
  EXPECT_EQ(ErrorOf("badsub", "%!PS\n[ /Rect [0 0 1 1] /Subtype (Text) /ANN pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, ThreadActions) {
  // "Ghost" never gets a bead: the link names it by title and no thread
  // object is left reserved (qpdf --check would find it missing).
  std::string job =
      "%!PS\n[ /Title (Story) /Rect [0 0 10 10] /ARTICLE pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /Article /Dest (Story) /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /Article /Dest (Ghost) /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /Article /Dest 3 /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action /Article /Dest (Far) /File (f.pdf) /LNK pdfmark\n" + std::string(kTwoPages);
  // Story has a bead, so its link refers to the thread object itself. A number is written as the
  // number given. With /File the title stays a string, since the thread lies in the other file,
  // and /F names that file.
  EXPECT_EQ(Convert("threadlinks", job,
                    "a, b, c, d = pdf.pages[0].Annots\n"
                    "print(a.A.S, a.A.D.objgen == pdf.Root.Threads[0].objgen, '/F' in a.A)\n"
                    "print(str(b.A.D), int(c.A.D), str(d.A.D), str(d.A.F), len(pdf.Root.Threads))\n"),
            "/Thread True False\nGhost 3 Far f.pdf 1\n");
  // Only an unbeaded thread: no Threads array at all.
  EXPECT_EQ(Convert("ghostonly", "%!PS\n[ /Rect [0 0 10 10] /Action /Article /Dest (Ghost) /LNK pdfmark\n" +
                                     std::string(kTwoPages),
                    "print('/Threads' in pdf.Root, str(pdf.pages[0].Annots[0].A.D))\n"),
            "False Ghost\n");
}

TEST_F(Pdfmark, AnnotationsStoredUnderANameTakeLaterPuts) {
  std::string job =
      "%!PS\n[ {Catalog} << /Note {note} >> /PUT pdfmark\n"
      "[ /_objdef {note} /Rect [1 2 3 4] /Contents (hi) /ANN pdfmark\n"
      "[ {note} << /Extra 7 >> /PUT pdfmark\n"
      "[ /_objdef {jump} /Rect [0 0 9 9] /Action /GoToR /File (x.pdf) /Page 2 /LNK pdfmark\n" +
      std::string(kTwoPages);
  // The Catalog refers to {note} before the annotation exists; equal object numbers show that the
  // annotation took over the number given to that reference. /Extra arrives after the ANN mark and
  // still gets in, because a named annotation is not written straight away.
  EXPECT_EQ(Convert("namedannots", job,
                    "a, b = pdf.pages[0].Annots\n"
                    "print(a.objgen == pdf.Root.Note.objgen, a.Subtype, str(a.Contents), int(a.Extra), list(a.Rect))\n"
                    "print(b.A.S, [str(x) for x in b.A.D], str(b.A.F))\n"),
            "True /Text hi 7 [1, 2, 3, 4]\n/GoToR ['1', '/XYZ', 'None', 'None', 'None'] x.pdf\n");
  // The second annotation may not take a name that is already defined.
  EXPECT_EQ(ErrorOf("twice", "%!PS\n[ /_objdef {n} /Rect [0 0 1 1] /Contents (a) /ANN pdfmark\n"
                             "[ /_objdef {n} /Rect [0 0 1 1] /Contents (b) /ANN pdfmark showpage\n"),
            "undefined");
  // /n is an ordinary name and not a reference in braces.
  EXPECT_EQ(ErrorOf("notref", "%!PS\n[ /_objdef /n /Rect [0 0 1 1] /Contents (a) /ANN pdfmark showpage\n"),
            "typecheck");
}

TEST_F(Pdfmark, AFailedPutIntervalLeavesTheArrayAsItWas) {
  // currentfile cannot be stored as a value, so the interval fails on its second element. Had the
  // 7 been stored before that, the list would read 1 7 instead of 1 2 3.
  std::string job =
      "%!PS\n[ /_objdef {list} /type /array /OBJ pdfmark [ {list} 0 [1 2 3] /PUTINTERVAL pdfmark\n"
      "{ [ {list} 1 [7 currentfile] /PUTINTERVAL pdfmark } stopped pop\n"
      "[ {Catalog} << /L {list} >> /PUT pdfmark\n" + std::string(kTwoPages);
  EXPECT_EQ(Convert("interval", job, "print([int(x) for x in pdf.Root.L])\n"), "[1, 2, 3]\n");
}

}  // namespace

namespace {

// The content stream lines that a test looks for, in order.
const char* kContentLines =
    "def content(p):\n"
    "    c = p.Contents\n"
    "    data = b''.join(s.read_bytes() for s in c) if isinstance(c, pikepdf.Array) else c.read_bytes()\n"
    "    ops = ('BDC', 'BMC', 'EMC', 'MP', 'DP', 'Do', 'Q')\n"
    "    return [l for l in data.decode('latin-1').split('\\r\\n') if l.removesuffix(' EX').endswith(ops)]\n";

}  // namespace

TEST_F(Pdfmark, MarkedContentInThePageContent) {
  std::string marks =
      "[ /Span << /Subtype /Foo /ActualText (hi) >> /BDC pdfmark 72 72 100 100 rectfill [ /EMC pdfmark\n"
      "[ /Artifact /BMC pdfmark 10 10 20 20 rectfill [ /EMC pdfmark\n"
      "[ /Tag /MP pdfmark\n"
      "[ /_objdef {pl} /type /dict /OBJ pdfmark [ {pl} << /MCID 3 >> /PUT pdfmark [ /P {pl} /DP pdfmark\n"
      "[ /Q {pl} /DP pdfmark showpage\n";
  // The dictionary given in the mark becomes MC1 and the named {pl} becomes MC2. Both the /P and
  // the /Q point refer to MC2, so the resources hold two entries and not three.
  std::string check = std::string(kContentLines) +
                      "p = pdf.pages[0]\nprint(content(p))\nr = p.Resources.Properties\n"
                      "print(r.MC1.Subtype, str(r.MC1.ActualText), int(r.MC2.MCID), r.MC2.objgen == r.MC2.objgen, len(r))\n";
  // The dictionary is a Properties resource of its own; the named object is
  // listed by its number (one resource for both uses).
  EXPECT_EQ(Convert("mc", "%!PS\n" + marks, check),
            "['/Span /MC1 BDC', 'EMC', '/Artifact BMC', 'EMC', '/Tag MP', '/P /MC2 DP', '/Q /MC2 DP']\n"
            "/Foo hi 3 True 2\n");
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "mc11", "%!PS\n" + marks, &out,
                        "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n"),
            0)
      << out;
  std::string script = temp.path + "/mc11.py";
  // At level 1.1 each operator stands between BX and EX. content() strips the trailing EX only to
  // recognise the operator and returns the whole line.
  std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n" << kContentLines
                        << "print(content(pdf.pages[0]))\n";
  std::string result;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("mc11"), &result), 0) << result;
  EXPECT_EQ(result,
            "['BX /Span /MC1 BDC EX', 'BX EMC EX', 'BX /Artifact BMC EX', 'BX EMC EX', 'BX /Tag MP EX', "
            "'BX /P /MC2 DP EX', 'BX /Q /MC2 DP EX']\n");
  if (HaveProgram("mutool")) {
    std::string drawn;
    EXPECT_EQ(RunCapture("mutool draw -q -o " + temp.path + "/mc-%d.png " + Pdf("mc11"), &drawn), 0) << drawn;
    // mutool has to draw the page without reporting an error, BX and EX included.
    EXPECT_EQ(drawn.find("error"), std::string::npos) << drawn;
  }
}

TEST_F(Pdfmark, MarkedContentErrors) {
  // EMC with nothing open is a limitcheck. BMC takes a tag alone and BDC a tag with its
  // properties, so a wrong number of operands is a rangecheck. A reference used as properties must
  // be defined and must be a dictionary.
  struct Case {
    const char* marks;
    const char* error;
  } cases[] = {
      {"[ /EMC pdfmark", "limitcheck"},  // nothing open
      {"[ /A /BMC pdfmark [ /EMC pdfmark [ /EMC pdfmark", "limitcheck"},
      {"[ (A) /BMC pdfmark", "typecheck"},
      {"[ /A << >> /BMC pdfmark", "rangecheck"},
      {"[ /A /BDC pdfmark", "rangecheck"},
      {"[ /A 3 /BDC pdfmark", "typecheck"},
      {"[ /A << /Subtype (x) >> /BDC pdfmark", "typecheck"},
      {"[ /A {nobody} /DP pdfmark", "undefined"},
      {"[ /_objdef {a} /type /array /OBJ pdfmark [ /A {a} /DP pdfmark", "typecheck"},
      {"[ /A /EMC pdfmark", "rangecheck"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf("bad", std::string("%!PS\n") + c.marks + " showpage\n"), c.error) << c.marks;
}

TEST_F(Pdfmark, PictureFormsAreOneXObjectPlacedAgain) {
  // Drawn once between BP and EP, placed there, then by SP under a
  // translation and on the next page.
  std::string job =
      "%!PS\n[ /_objdef {f1} /BBox [0 0 100 100] /BP pdfmark\n"
      "0 0 1 setrgbcolor 0 0 50 50 rectfill\n"
      "[ /EP pdfmark\n"
      "[ {f1} << /Extra 7 >> /PUT pdfmark\n"
      "200 300 translate [ {f1} /SP pdfmark showpage\n"
      "[ {f1} /SP pdfmark showpage\n";
  std::string check = std::string(kContentLines) +
                      "a, b = pdf.pages\n"
                      "fa, fb = a.Resources.XObject.Fm1, b.Resources.XObject.Fm1\n"
                      "print(content(a), content(b), fa.objgen == fb.objgen)\n"
                      "print([int(x) for x in fa.BBox], [int(x) for x in fa.Matrix], int(fa.Extra), fa.Subtype)\n"
                      "print(fa.read_bytes().count(b're'))\n";
  // The first use draws at the form's own place and needs no matrix. The second is wrapped in q
  // and Q with the translation of 200 300. After showpage the translation is gone, so page 2 uses
  // the form plainly. The single "re" shows that the rectangle was recorded once.
  EXPECT_EQ(Convert("form", job, check),
            "['/Fm1 Do', 'q 1 0 0 1 200 300 cm /Fm1 Do Q'] ['/Fm1 Do'] True\n"
            "[0, 0, 100, 100] [1, 0, 0, 1, 0, 0] 7 /Form\n"
            "1\n");
  // The pixels: blue at the three places, as drawn by mutool.
  if (HaveProgram("mutool")) {
    std::string out;
    // At 72 dots per inch one pixel is one point, which lets the script use page coordinates
    // directly.
    ASSERT_EQ(RunCapture("mutool draw -q -r 72 -c rgb -F pnm -o " + temp.path + "/form-%d.pnm " + Pdf("form"), &out), 0)
        << out;
    std::string script = temp.path + "/pixels.py";
    // The PNM header takes three lines, so parts[3] is the pixel data at three bytes a pixel. Rows
    // run from the top, hence h minus y. The points are the middle of the square, the middle of
    // its copy at 200 300, a point inside the BBox but outside the square, which stays white, and
    // the square on page 2.
    std::ofstream(script) << "import sys\n"
                             "def pixel(path, x, y):\n"
                             "    data = open(path, 'rb').read()\n"
                             "    parts = data.split(b'\\n', 3)\n"
                             "    w, h = map(int, parts[1].split())\n"
                             "    at = (y * w + x) * 3\n"
                             "    return tuple(parts[3][at:at + 3])\n"
                             "p = sys.argv[1]\n"
                             "h = 792\n"
                             "print(pixel(p + '-1.pnm', 25, h - 25), pixel(p + '-1.pnm', 225, h - 325),"
                             " pixel(p + '-1.pnm', 75, h - 75), pixel(p + '-2.pnm', 25, h - 25))\n";
    EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + temp.path + "/form", &out), 0) << out;
    EXPECT_EQ(out, "(0, 0, 255) (0, 0, 255) (255, 255, 255) (0, 0, 255)\n");
  }
}

TEST_F(Pdfmark, PictureFormLimitsAndWarnings) {
  // Nine BP marks without an EP nest nine deep, which is more than is accepted.
  std::string nine;
  for (int32_t i = 0; i < 9; ++i) nine += "[ /_objdef {f" + std::to_string(i) + "} /BBox [0 0 10 10] /BP pdfmark\n";
  EXPECT_EQ(ErrorOf("nine", "%!PS\n" + nine + "showpage\n"), "limitcheck");
  struct Case {
    const char* marks;
    const char* error;
  } cases[] = {
      {"[ /BBox [0 0 1 1] /BP pdfmark", "undefined"},
      {"[ /_objdef {f} /BP pdfmark", "undefined"},
      {"[ /_objdef (f) /BBox [0 0 1 1] /BP pdfmark", "typecheck"},
      {"[ /_objdef {f} /BBox [0 0 1] /BP pdfmark", "rangecheck"},
      {"[ {nothing} /SP pdfmark", "undefined"},
      {"[ {a} {b} /SP pdfmark", "rangecheck"},
      {"[ (a) /SP pdfmark", "typecheck"},
      {"[ /_objdef {d} /type /dict /OBJ pdfmark [ {d} /SP pdfmark", "undefined"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf("bad", std::string("%!PS\n") + c.marks + " showpage\n"), c.error) << c.marks;
  // EP without BP is ignored with a warning; two BPs left open at showpage
  // are ended with a warning each, and the file is sound.
  std::string job =
      "%!PS\n[ /EP pdfmark\n"
      "[ /_objdef {a} /BBox [0 0 100 100] /BP pdfmark 0 0 50 50 rectfill\n"
      "[ /_objdef {b} /BBox [0 0 10 10] /BP pdfmark 1 1 5 5 rectfill\n"
      "showpage\n";
  std::string out;
  EXPECT_EQ(RunJobToPDF(temp.path, "open", job, &out), 0) << out;
  EXPECT_EQ(CountOf(out, "%% [ Warning: /EP pdfmark ignored ] %%\n"), 1) << out;
  // One warning for each form still open.
  EXPECT_EQ(CountOf(out, "%% [ Warning: Implicit /EP pdfmark upon showpage ] %%\n"), 2) << out;
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + Pdf("open"), &check), 0) << check;
  // b was opened inside a: its use is in a's content, a's use on the page.
  std::string script = temp.path + "/open.py";
  std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                        << "x = pdf.pages[0].Resources.XObject\n"
                           "print(sorted(x.keys()), sorted(x.Fm2.Resources.XObject.keys()))\n";
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("open"), &check), 0) << check;
  // The inner form b ends first and takes the name Fm1, then a becomes Fm2. The page lists only
  // Fm2, as b is used inside a.
  EXPECT_EQ(check, "['/Fm2'] ['/Fm1']\n");
}

TEST_F(Pdfmark, PostScriptXObjectsShareEqualData) {
  std::string job =
      "%!PS\n[ /DataSource (0 0 moveto) /Level1 (1 1 moveto) /_objdef {ps} /Note (n) /PS pdfmark\n"
      "[ /DataSource (0 0 moveto) /Level1 (1 1 moveto) /PS pdfmark\n"
      "[ /DataSource (other) /PS pdfmark\n"
      "[ {ps} << /Late 1 >> /PUT pdfmark showpage\n";
  // The second mark has the same DataSource and Level1 as the first, so it places Fm1 again;
  // different data makes Fm2. /Late is put after the PS mark and still reaches the object.
  EXPECT_EQ(Convert("ps", job,
                    std::string(kContentLines) +
                        "p = pdf.pages[0]\nx = p.Resources.XObject\nprint(content(p), sorted(x.keys()))\n"
                        "a = x.Fm1\n"
                        "print(a.Subtype2, a.PS.read_bytes(), a.Level1.read_bytes(), str(a.Note), int(a.Late))\n"
                        "print(x.Fm2.PS.read_bytes(), '/Level1' in x.Fm2, '/Note' in x.Fm2)\n"),
            "['/Fm1 Do', '/Fm1 Do', '/Fm2 Do'] ['/Fm1', '/Fm2']\n"
            "/PS b'0 0 moveto' b'1 1 moveto' n 1\n"
            "b'other' False False\n");
  EXPECT_EQ(ErrorOf("none", "%!PS\n[ /Level1 (x) /PS pdfmark showpage\n"), "undefined");
  EXPECT_EQ(ErrorOf("type", "%!PS\n[ /DataSource 5 /PS pdfmark showpage\n"), "typecheck");
  EXPECT_EQ(ErrorOf("level1", "%!PS\n[ /DataSource (x) /Level1 /n /PS pdfmark showpage\n"), "typecheck");
}

TEST_F(Pdfmark, FilesFeedPostScriptXObjectsAndNamedStreams) {
  // The bytes up to the end marker, and the job goes on after it.
  std::string job =
      "%!PS\n[ /DataSource currentfile 0 (END) /SubFileDecode filter /PS pdfmark\n1 2 3 4 data\nEND\n"
      "[ /_objdef {s} /type /stream /OBJ pdfmark\n"
      "[ {s} (head ) /PUT pdfmark [ {s} currentfile 0 (END) /SubFileDecode filter /PUT pdfmark\nstream data\nEND\n"
      "[ {s} /CLOSE pdfmark [ {Catalog} << /S {s} >> /PUT pdfmark\n"
      "72 72 10 10 rectfill showpage\n";
  // SubFileDecode stops at END, so the newline before it belongs to the data and END does not. The
  // interpreter then reads on behind it, which is why the following marks and the page still
  // appear. The stream gets the string first and the file's bytes after it.
  EXPECT_EQ(Convert("files", job,
                    "print(pdf.pages[0].Resources.XObject.Fm1.PS.read_bytes(), pdf.Root.S.read_bytes(), "
                    "len(pdf.pages))\n"),
            "b'1 2 3 4 data\\n' b'head stream data\\n' 1\n");
}

TEST_F(Pdfmark, LaunchActionsOnlyWhenTheHostAllowsThem) {
  std::string job =
      "%!PS\n[ /Rect [0 0 10 10] /Action /Launch /Unix (run me) /WinFile (a.exe) /Dir (c:\\\\) /Params (-x)"
      " /File (doc.txt) /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Action << /Subtype /Launch /F (x) >> /LNK pdfmark\n"
      "[ /Rect [0 0 10 10] /Subtype /Link /A << /S /Launch /F (y) >> /ANN pdfmark\n"
      "[ {Catalog} << /OpenAction << /S /Launch /F (z) >> >> /PUT pdfmark\n"
      "[ /Rect [0 0 10 10] /Action << /Subtype /URI /URI (http://example.org/) >> /LNK pdfmark\n"
      "showpage\n";
  // A Launch action is tried in four forms: by name with its keys, as an action dictionary, as a
  // raw /A key and as the Catalog's OpenAction. The URI link is there to show that other actions
  // are kept. d() tests for a dictionary, so an action that is absent or null prints None.
  const char* check =
      "a = pdf.pages[0].Annots\n"
      "d = lambda v: isinstance(v, pikepdf.Dictionary)\n"
      "print([str(x.A.S) if d(x.get('/A')) else None for x in a], d(pdf.Root.get('/OpenAction')))\n"
      "l = a[0]\n"
      "if d(l.get('/A')): print(str(l.A.Unix), str(l.A.Win.F), str(l.A.Win.D), str(l.A.Win.P), '/O' in l.A.Win, str(l.A.F))\n";
  // By default the job's Launch actions are left out, however they are given.
  EXPECT_EQ(Convert("nolaunch", job, check), "[None, None, None, '/URI'] False\n");
  // With the flag all four are written. The Windows keys are collected in a Win dictionary, which
  // has no /O because the mark gives no /Op.
  EXPECT_EQ(Convert("launch", job, check, "--allow-launch"),
            "['/Launch', '/Launch', '/Launch', '/URI'] True\n"
            "run me a.exe c:\\ -x False doc.txt\n");
  // The flag is not given here, so the keys of a Launch action are checked even when the action
  // would be left out.
  EXPECT_EQ(ErrorOf("badunix", "%!PS\n[ /Rect [0 0 1 1] /Action /Launch /Unix /cmd /LNK pdfmark showpage\n"),
            "typecheck");
}

TEST_F(Pdfmark, MarkedContentStaysWithinItsPage) {
  // Left open on page 1: closed there; the EMC on page 2 closes it without
  // writing a second one, so each page is balanced.
  std::string job =
      "%!PS\n[ /A /BMC pdfmark [ /B /BMC pdfmark 0 0 10 10 rectfill showpage\n"
      "[ /EMC pdfmark [ /C /BMC pdfmark 0 0 10 10 rectfill [ /EMC pdfmark [ /EMC pdfmark showpage\n";
  // A and B are open at the first showpage, so page 1 receives two EMCs. On page 2 the first and
  // last EMC in the job account for those two and write nothing; only C's own pair appears.
  EXPECT_EQ(Convert("pages", job, std::string(kContentLines) + "print([content(p) for p in pdf.pages])\n"),
            "[['/A BMC', '/B BMC', 'EMC', 'EMC'], ['/C BMC', 'EMC']]\n");
  // Once A, B and C are accounted for, one EMC more finds nothing to close.
  EXPECT_EQ(ErrorOf("more", job + "[ /EMC pdfmark\n"), "limitcheck");
  std::string out;
  if (HaveProgram("pdftoppm")) {
    EXPECT_EQ(RunCapture("pdftoppm -r 10 " + Pdf("pages") + " " + temp.path + "/pages", &out), 0);
    // Any output from pdftoppm counts as a complaint about the page.
    EXPECT_EQ(out, "");
  }
}

TEST_F(Pdfmark, MarkedContentStaysWithinItsForm) {
  // F is left open in form a: a closes it, and the EMC meant for it on the
  // page writes nothing. The EMC inside b belongs to P on the page: b writes
  // nothing of it, and the page closes P at its end.
  std::string job =
      "%!PS\n[ /_objdef {a} /BBox [0 0 100 100] /BP pdfmark [ /F /BMC pdfmark 0 0 50 50 rectfill [ /EP pdfmark\n"
      "[ /EMC pdfmark\n"
      "[ /P /BMC pdfmark [ /_objdef {b} /BBox [0 0 100 100] /BP pdfmark [ /EMC pdfmark 0 0 5 5 rectfill [ /EP pdfmark\n"
      "showpage\n";
  // The ops helper does for a form's stream what content() does for the page, keeping only the
  // lines that begin or end marked content. Form a is balanced by itself, and b stays empty of
  // both.
  EXPECT_EQ(Convert("forms", job,
                    std::string(kContentLines) +
                        "ops = lambda f: [l for l in f.read_bytes().decode('latin-1').split('\\r\\n')"
                        " if l.endswith(('BMC', 'EMC'))]\n"
                        "p = pdf.pages[0]\nx = p.Resources.XObject\n"
                        "print(content(p), [ops(x[n]) for n in sorted(x.keys())])\n"),
            "['/Fm1 Do', '/P BMC', '/Fm2 Do', 'EMC'] [['/F BMC', 'EMC'], []]\n");
}

// erasepage inside a BP ends the form, with the implicit-EP warning, and
// erases the page: only what follows reaches it; the EP after it is ignored.
TEST_F(Pdfmark, ErasePageInsideABPEndsTheFormAndErasesThePage) {
  // The second round first makes {f} a finished form on a page of its own, so the BP being
  // interrupted then names a form that already exists. Both rounds must leave the same last page.
  for (const char* again : {"", "[ /_objdef {f} /BBox [0 0 100 100] /BP pdfmark 0 0 5 5 rectfill [ /EP pdfmark showpage\n"}) {
    SCOPED_TRACE(again);
    std::string job = std::string("%!PS\n") + again +
                      "10 10 20 20 rectfill [ /_objdef {f} /BBox [0 0 100 100] /BP pdfmark 0 0 50 50 rectfill\n"
                      "erasepage 60 60 10 10 rectfill [ /EP pdfmark showpage\n";
    std::string out;
    EXPECT_EQ(RunJobToPDF(temp.path, "erase", job, &out), 0) << out;
    EXPECT_EQ(CountOf(out, "%% [ Warning: Implicit /EP pdfmark upon showpage ] %%\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "%% [ Warning: /EP pdfmark ignored ] %%\n"), 1) << out;
    std::string check;
    EXPECT_EQ(RunCapture("qpdf --check " + Pdf("erase"), &check), 0) << check;
    std::string script = temp.path + "/erase.py";
    std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                             "p = pdf.pages[-1]\nprint(p.Contents.read_bytes().replace(b'\\r\\n', b' ').decode(), "
                             "'/XObject' in p.Resources)\n";
    EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("erase"), &check), 0) << check;
    // Only the rectangle drawn after erasepage is left. The one from before the BP is erased, and
    // without an XObject resource the page does not place the ended form either.
    EXPECT_EQ(check, "0 g /GS1 gs 60 60 10 10 re f  False\n");
  }
}

TEST_F(Pdfmark, ABPOfAnExistingFormIgnoresItsDrawing) {
  // The second BP of f1 draws nothing of its own: EP (here the implicit one
  // at showpage) places the form made first.
  std::string job =
      "%!PS\n[ /_objdef {f1} /BBox [0 0 100 100] /BP pdfmark 0 0 50 50 rectfill [ /EP pdfmark showpage\n"
      "[ /_objdef {f1} /BBox [0 0 100 100] /BP pdfmark 300 300 50 50 rectfill showpage\n";
  std::string out;
  EXPECT_EQ(RunJobToPDF(temp.path, "again", job, &out), 0) << out;
  EXPECT_EQ(CountOf(out, "%% [ Warning: Implicit /EP pdfmark upon showpage ] %%\n"), 1) << out;
  std::string script = temp.path + "/again.py";
  std::ofstream(script) << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n" << kContentLines
                        << "a, b = pdf.pages\n"
                           "print(content(a), content(b), a.Resources.XObject.Fm1.objgen == b.Resources.XObject.Fm1.objgen)\n"
                           "print(b.Contents.read_bytes().count(b're'))\n";
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + Pdf("again"), &out), 0) << out;
  // Both pages use the same object, and no "re" on page 2 shows that the rectangle at 300 300 was
  // dropped and did not spill onto the page.
  EXPECT_EQ(out, "['/Fm1 Do'] ['/Fm1 Do'] True\n0\n");
}
