// Tests of the DSC comment parser: line splitting, keywords, tokens, reports, document structure, OPI blocks, and hostile bytes and random edits that must not keep it on a line.
#include "pdfout/docstruct/dscparser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interp/base/errors.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/testing/outputtest.h"
#include "tests/testsupport.h"

namespace {

// What a parse told its client, and the code lines the scanner was left with.
struct Record {
  std::vector<std::string> warnings;  // "message|line"
  // Same "message|line" form as the warnings.
  std::vector<std::string> errors;
  // One string per callback in the order of the calls, such as "begin 1 0" for class 1 and kind 0,
  // so a test can compare whole sequences.
  std::vector<std::string> events;
  // What the parser left on the input. A comment turning up here means that the parser let it
  // through as code.
  std::vector<std::string> code;
  // Makes the headerEnded callback raise a limitcheck, to see how the parser copes with an error
  // thrown through it.
  bool failHeaderEnd = false;
  size_t mostEntries = 0;  // list entries on the stack when a context ended, at most
};

// Valid because Parse hands FeedDSCLine the address of a Record, and that same pointer comes back
// as client.
Record* Rec(void* client) { return static_cast<Record*>(client); }

// The number of list entries in every record of the parser's stack.
size_t ListEntriesOf(DSCParser* p) {
  // Starts from zero and stays there for a null parser or an empty stack, which is the case after
  // the document has ended.
  size_t n = 0;
  // Each context has three value records, so an entry held both by the defaults and by the page
  // counts twice.
  for (DSCContext* c = p ? p->stack : nullptr; c; c = c->outer)
    for (const DSCValues* v : {&c->header, &c->defaults.v, &c->page.v})
      for (const auto& [code, list] : v->lists) n += list.size();
  return n;
}

// The lambdas capture nothing, which is what lets them convert to plain function pointers; the
// test's state reaches them only through the client argument.
DSCClientOps MakeOps() {
  DSCClientOps ops{};
  ops.contextBegins = [](DSCClientOps*, DSCParser*, int32_t cls, int32_t kind, void* c) {
    Rec(c)->events.push_back("begin " + std::to_string(cls) + " " + std::to_string(kind));
  };
  ops.contextEnds = [](DSCClientOps*, DSCParser*, int32_t cls, int32_t kind, void* c) {
    Rec(c)->events.push_back("end " + std::to_string(cls) + " " + std::to_string(kind));
  };
  ops.prologEnded = [](DSCClientOps*, DSCParser*, void* c) { Rec(c)->events.push_back("prolog"); };
  ops.headerEnded = [](DSCClientOps*, DSCParser*, void* c) {
    Rec(c)->events.push_back("header");
    // Raised after the event was noted, so the record still shows that the callback ran.
    if (Rec(c)->failHeaderEnd) PDFRaiseLimitCheck();
  };
  ops.oneLineContext = [](DSCClientOps*, DSCParser*, int32_t, int32_t kind, void* c) {
    Rec(c)->events.push_back("oneline " + std::to_string(kind));
  };
  ops.pageContentBegins = [](DSCClientOps*, DSCParser*, DSCPageRecord*, void* c) { Rec(c)->events.push_back("content"); };
  ops.pageEnds = [](DSCClientOps*, DSCParser*, DSCPageRecord*, void* c) { Rec(c)->events.push_back("pageend"); };
  ops.warning = [](DSCClientOps*, DSCParser*, const char* line, const char* msg, void* c) {
    // The message goes first, so that Warned can match it as a prefix whatever line follows.
    Rec(c)->warnings.push_back(std::string(msg) + "|" + line);
  };
  ops.error = [](DSCClientOps*, DSCParser*, const char* line, const char* msg, void* c) {
    Rec(c)->errors.push_back(std::string(msg) + "|" + line);
  };
  return ops;
}

// Fixture that plays the part of the scanner: it feeds text to a parser and collects what the
// callbacks report and which lines are left over as code.
class DSCParse : public OutputTest {
 protected:
  // A copy per test, so a test may replace single callbacks without touching the others.
  DSCClientOps ops = MakeOps();
  // Created by the first Parse. Tests that run several texts release it in between, since the
  // state, the stack and the warning count belong to the parser.
  DSCParser* parser = nullptr;
  Record rec;
  void TearDown() override {
    // Goes before the base fixture's teardown.
    ReleaseDSCParser(parser);
    OutputTest::TearDown();
  }
  // Feeds the text as the scanner would: comments that start a line (second
  // byte not blank) go to the parser, other lines are code.
  void Parse(const std::string& text) {
    // A second call without a restart continues with the same parser, as if its text followed the
    // first.
    if (!parser) parser = NewDSCParser();
    // The stream takes a writable pointer to these bytes, so the copy has to live until FreeStream
    // at the end.
    std::string buffer = text;
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int32_t>(buffer.size()), 1);
    // Leaves Parse only, not the calling test.
    ASSERT_NE(s, nullptr);
    for (;;) {
      int32_t c = StreamGetChar(s);
      if (c < 0) break;
      // Line ends met at the start of a line are empty lines and yield neither a comment nor code.
      if (c == '\n' || c == '\r' || c == '\f') continue;
      if (c == '%') {
        int32_t second = StreamGetChar(s);
        // A blank, a tab, a NUL or the end of input after "%" makes it an ordinary comment, which
        // the parser does not get to see.
        if (second >= 0 && second != ' ' && second != '\t' && second != 0) {
          // The parser reads the rest of this line and the comment lines that follow it, so the
          // loop goes on wherever the parser left the input.
          FeedDSCLine(parser, &ops, s, second, &rec);
          continue;
        }
        if (second == '\n') continue;
        // Drops the text of an ordinary comment such as "% note"; without this its rest would be
        // recorded as code.
        SkipInputLine(s);
        continue;
      }
      // The first character is already consumed, so it has to seed the line.
      std::string line(1, static_cast<char>(c));
      // CR, LF and form feed end a line of code, the same set that ends a comment line.
      for (int32_t d = StreamGetChar(s); d >= 0 && d != '\n' && d != '\r' && d != '\f'; d = StreamGetChar(s)) line.push_back(static_cast<char>(d));
      rec.code.push_back(line);
    }
    // Freed while buffer still exists, since the stream reads from it.
    FreeStream(s);
  }
  DSCContext* Document() { return FindDocumentContext(InnermostDSCContext(parser)); }
  std::string Title() {
    std::string t;
    return QueryDSCDocument(Document(), dsc::Title, nullptr, &t) ? t : "<none>";
  }
  bool Warned(const std::string& message) {
    for (const std::string& w : rec.warnings)
      if (w.compare(0, message.size() + 1, message + "|") == 0) return true;
    return false;
  }
  // A fresh parser and record for the next text.
  void Restart() {
    ReleaseDSCParser(parser);
    parser = nullptr;
    rec = Record{};
  }
  // Every value the contexts on the stack hold, outermost last.
  std::string Dump() {
    std::ostringstream o;
    auto values = [&o](const char* what, const DSCValues& v) {
      o << what << "\n";
      for (int32_t c : v.seen) o << " seen " << c << "\n";
      for (int32_t c : v.deferred) o << " deferred " << c << "\n";
      for (int32_t c : v.inherited) o << " inherited " << c << "\n";
      for (const auto& [c, t] : v.texts) o << " text " << c << " [" << t << "]\n";
      for (const auto& [c, l] : v.lists) {
        o << " list " << c;
        for (const std::string& s : l) o << " [" << s << "]";
        o << "\n";
      }
      for (const auto& [c, n] : v.numbers) {
        o << " numbers " << c;
        for (int32_t x : n) o << " " << x;
        o << "\n";
      }
      for (const auto& [c, r] : v.reals) o << " real " << c << " " << r << "\n";
    };
    for (DSCContext* c = parser ? parser->stack : nullptr; c; c = c->outer) {
      o << "context " << c->cls << " " << c->kind << " " << c->openingCode << " " << c->endCode << " [" << c->name
        << "] [" << c->values[0] << "] [" << c->values[1] << "] [" << c->pageLabel << "] " << c->pageOrdinal << "\n";
      values("header", c->header);
      values("defaults", c->defaults.v);
      values("page", c->page.v);
    }
    if (parser) o << "state " << parser->state << "\n";
    for (const std::string& e : rec.events) o << "event " << e << "\n";
    for (const std::string& w : rec.warnings) o << "warning " << w << "\n";
    for (const std::string& e : rec.errors) o << "error " << e << "\n";
    return o.str();
  }
  size_t ListEntries() { return ListEntriesOf(parser); }
};

// Needs no parser and hence no fixture: the keyword table can be used on its own.
TEST(DSCKeywords, CodesCarryTheirFlagsAndPublishedHeadersShareCodes) {
  struct Row {
    const char* text;
    // Written as numbers rather than enum names, to pin the layout of the codes: 4224 is 128 +
    // 4096 (text), 2169 is 121 + 2048 (plate), 1063 is 39 + 1024 (begins).
    int32_t code;
  } rows[] = {
      {"%%BoundingBox:", 8234}, {"%%PageBoundingBox:", 24685}, {"%%Title:", 4224}, {"%%BeginResource:", 1063},
      {"%%Pages:", 120 + 8192}, {"%%Pages", -2}, {"%!PS-Tessaly-3.0", 0}, {"%!PS-Adobe-3.0", 0},
      {"%!PS-Adobe-2.0", 1}, {"%!PS-AdobeFont-1.0:", 2}, {"%!FontType1-1.0:", 3}, {"EPSF-3.0", 147},
      {"EPSF-1.2", 148}, {"EPSF-2.0", 147}, {"Resource-ProcSet", 164}, {"(atend)", 134}, {"z-fold", 212}, {"%%PlateColor:", 2169},
      {"%%ViewingOrientation:", 16517}, {"%%nothing:", -2},
  };
  for (const Row& r : rows) EXPECT_EQ(LookupDSCKeyword(r.text), r.code) << r.text;
  // Null answers -1, which differs from the -2 of an unknown word.
  EXPECT_EQ(LookupDSCKeyword(nullptr), -1);
  // Both 3.0 spellings map to 0, so the way back has to settle on one.
  EXPECT_STREQ(DSCKeywordText(0), "%!PS-Tessaly-3.0");
  EXPECT_STREQ(DSCKeywordText(147), "EPSF-3.0");
  // 24691 is 115 + 8192 + 16384; the flag bits must not disturb the way from code to text.
  EXPECT_STREQ(DSCKeywordText(24691), "%%PageOrientation:");
  EXPECT_EQ(DSCKeywordText(-3), nullptr);
}

TEST_F(DSCParse, LineEndsGiveTheSameLines) {
  // "\r\n" has to count as one line end. If it counted as two, there would be an empty line after
  // each comment.
  for (const char* eol : {"\n", "\r\n", "\r", "\f"}) {
    SCOPED_TRACE(testing::PrintToString(eol));
    ReleaseDSCParser(parser);
    parser = nullptr;
    rec = Record{};
    std::string e = eol;
    Parse("%!PS-Adobe-3.0" + e + "%%Title: (One)" + e + "%%Creator: me" + e + "%%EndComments" + e + "/x 1 def" + e);
    EXPECT_EQ(Title(), "One");
    EXPECT_EQ(rec.code, std::vector<std::string>{"/x 1 def"});
    // The part after the bar is empty because this warning is about code, not about a comment. It
    // comes exactly once, whichever line end is used.
    EXPECT_EQ(rec.warnings, std::vector<std::string>{"PostScript code in the prolog should be in the procset resources|"});
  }
}

TEST_F(DSCParse, LineFeedThenCarriageReturnIsAnEmptyLine) {
  // The empty line between keeps the continuation from joining.
  Parse("%!PS-Adobe-3.0\n%%DocumentFonts: A\n\r%%+ B\n");
  EXPECT_EQ(Document()->header.lists[dsc::DocumentFonts], std::vector<std::string>{"A"});
  ReleaseDSCParser(parser);
  parser = nullptr;
  Parse("%!PS-Adobe-3.0\n%%DocumentFonts: A\r\n%%+ B\n");
  // B stands before A because font lists are kept newest first.
  EXPECT_EQ(Document()->header.lists[dsc::DocumentFonts], (std::vector<std::string>{"B", "A"}));
}

TEST_F(DSCParse, ContinuationJoinsOnlyWhenItFollowsDirectly) {
  // The continuation counts as part of the fonts line, so the header is still open when %%Title
  // comes.
  Parse("%!PS-Adobe-3.0\n%%DocumentFonts: Times-Roman\n%%+ Courier\n%%Title: (T)\n");
  auto& fonts = Document()->header.lists[dsc::DocumentFonts];
  EXPECT_EQ(fonts, (std::vector<std::string>{"Courier", "Times-Roman"}));
  EXPECT_EQ(Title(), "T");

  ReleaseDSCParser(parser);
  parser = nullptr;
  // Same text with one empty line before "%%+", which is enough to cut the continuation off.
  Parse("%!PS-Adobe-3.0\n%%DocumentFonts: Times-Roman\n\n%%+ Courier\n%%Title: (T)\n");
  EXPECT_EQ(Document()->header.lists[dsc::DocumentFonts], std::vector<std::string>{"Times-Roman"});
  // the lone "%%+" line ends the header: the title after it is not a header value
  EXPECT_EQ(Title(), "<none>");
}

TEST_F(DSCParse, IndentedCommentsAndBlanksAreSkipped) {
  // The "  %%Page: 1 1" and "  % note" lines start with blanks, so Parse itself would record them
  // as code. That they are missing from the code at the end shows that the parser took them along
  // with the comments around them.
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n  %%Page: 1 1\n%%Page: (b) 7\n  % note\n/a 1 def\n");
  std::string label;
  std::vector<int32_t> ordinal;
  ASSERT_TRUE(QueryDSCPage(Document(), dsc::PageLabel, nullptr, &label));
  QueryDSCPage(Document(), dsc::PageNumber, &ordinal, nullptr);
  // The parentheses around the label are removed.
  EXPECT_EQ(label, "b");
  EXPECT_EQ(ordinal, std::vector<int32_t>{7});
  EXPECT_EQ(rec.code, std::vector<std::string>{"/a 1 def"});
}

TEST_F(DSCParse, LongLinesAreHandledUpToTheBufferLimit) {
  // One length on each side of the limit: 40000 characters are kept whole, 50000 stop the parser.
  std::string long40(40000, 'x'), long50(50000, 'y');
  Parse("%!PS-Adobe-3.0\n%%Title: " + long40 + "\n/a 1 def\n");
  EXPECT_EQ(Title(), long40);
  EXPECT_EQ(parser->state, 1);
  ReleaseDSCParser(parser);
  parser = nullptr;
  rec = Record{};
  Parse("%!PS-Adobe-3.0\n%%Title: " + long50 + "\n/b 2 def\n%%Creator: c\n");
  EXPECT_EQ(parser->state, 3);
  ASSERT_EQ(rec.errors.size(), 1u);
  // 18 is the length of the message with its bar; the rest of the entry is the overlong line and
  // not worth comparing.
  EXPECT_EQ(rec.errors[0].substr(0, 18), "Comment too long.|");
  // the rest of the long line is gone, the code after it is kept
  EXPECT_EQ(rec.code, std::vector<std::string>{"/b 2 def"});
}

// Backslash escapes inside parentheses: three octal digits give a byte, \101 being 65 or "A",
// while \n gives a plain "n" and no line feed. Inner parentheses are kept when they balance.
// Broken tokens still give a value, together with a warning.
TEST_F(DSCParse, ParenthesisedTokensAndTheirEscapes) {
  struct Row {
    const char* title;
    const char* expected;
    const char* warning;
  } rows[] = {
      {"(\\101bc)", "Abc", nullptr},
      {"(a\\nb)", "anb", nullptr},
      {"(a\\(b\\))", "a(b)", nullptr},
      {"(x (nested) y)", "x (nested) y", nullptr},
      {"(a\\19b)", "a?", "Need 3 octal digits in \\ooo"},
      {"(open", "(open", "Unbalanced parentheses"},
      {"(end\\", "(end", "Escape-character (\\) at end of string"},
      {"(t) extra", "t", "Ignoring extraneous information"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title);
    ReleaseDSCParser(parser);
    parser = nullptr;
    rec = Record{};
    // The prolog begins before the end: the code that the end of the input
    // counts as would give a warning of its own in the header.
    Parse(std::string("%!PS-Adobe-3.0\n%%Title: ") + r.title + "\n%%BeginProlog\n");
    // Compares only as many characters as the row expects, so what follows a broken escape is left
    // open, as in "a?" for the incomplete octal number.
    EXPECT_EQ(Title().substr(0, std::string(r.expected).size()), r.expected);
    // Rows without a warning must give none whatsoever, so a needless report fails the test as
    // well.
    if (r.warning) EXPECT_TRUE(Warned(r.warning)) << testing::PrintToString(rec.warnings);
    else EXPECT_TRUE(rec.warnings.empty()) << testing::PrintToString(rec.warnings);
  }
}

TEST_F(DSCParse, PlainTokensStopAtParenthesesAndNonprintables) {
  // The tab between x and y is itself a nonprintable character here: the message names it by its
  // code 9 instead of passing it over as a blank.
  Parse("%!PS-Adobe-3.0\n%%DocumentFonts: ab(c\n%%DocumentNeededFonts: x\ty\n");
  EXPECT_TRUE(Warned("Parenthesis in mid-text"));
  EXPECT_TRUE(Warned("Nonprintable character \\9 in text"));
}

std::string ReadFixture(const std::string& name) {
  // Binary mode keeps the control bytes of the fixtures. A missing file gives an empty string,
  // which the caller has to check.
  std::ifstream in(SourceDir() + "/pdfout/docstruct/testdata/" + name, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// Ends the test program when a parse runs away (a parse that never returns
// would otherwise take memory until the suite's time limit): after the time
// given or past 1 GB resident, naming the case that ran.
class Watchdog {
 public:
  // The thread starts here, before the constructor's body, and uses the mutex, the flag and the
  // case name at once.
  explicit Watchdog(int32_t seconds) : thread_([this, seconds] { Watch(seconds); }) {}
  // Must join before the members go: destroying a std::thread that is still joinable ends the
  // program.
  ~Watchdog() {
    {
      // The inner block gives the lock back before the join. Watch needs the mutex to leave its
      // wait, so joining with the lock held would never end.
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Call it before each parse, so that a runaway is reported under the right name. The lock is
  // needed because the watching thread reads the name.
  void Case(const std::string& what) {
    std::lock_guard<std::mutex> l(m_);
    case_ = what;
  }

 private:
  // The second field of statm is the resident size in pages, hence the factor. If the file cannot
  // be read the result is 0 and only the time limit is left.
  static int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  }
  void Watch(int32_t seconds) {
    // Held during the checks as well and given up only while waiting, which makes reading case_
    // below legal.
    std::unique_lock<std::mutex> l(m_);
    // The steady clock does not jump when the system time is set. The limit covers the whole life
    // of the watchdog, not one case.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // wait_for answers the predicate's value: false after 20 ms without an end, which leads to the
    // checks, and true once the destructor has set done_.
    while (!cv_.wait_for(l, std::chrono::milliseconds(20), [this] { return done_; })) {
      if (std::chrono::steady_clock::now() > end || ResidentBytes() > (int64_t{1} << 30)) {
        // PrintToString escapes the control bytes, so a case made of them can still be read.
        std::fprintf(stderr, "runaway parse: %s\n", testing::PrintToString(case_).c_str());
        std::fflush(stderr);
        // The test thread is stuck in the parse and cannot be joined or unwound, so the process
        // ends at once without running destructors or exit handlers.
        std::_Exit(1);
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string case_;
  // Declared last on purpose of order: members are built in declaration order, so the mutex, the
  // condition and the flags exist before the thread runs.
  std::thread thread_;
};

// The print files that once kept the header parser on one byte for ever.
TEST_F(DSCParse, ReproducerHeadersEndWithWhatTheirLinesHold) {
  struct Row {
    const char* file;
    int32_t code;
    // The expected list in stored order: newest first for fonts, procsets and resources, file
    // order for media.
    std::vector<std::string> list;
    // The messages give the byte in hexadecimal without padding: 0x1c appears as "\1c" and the
    // vertical tab, 0x0b, as "\b".
    const char* warning;
  } rows[] = {
      {"hang-dsc-media-ctrl.ps", dsc::DocumentMedia, {"4"}, "Nonprintable character \\1c in text"},
      // the vertical tab ends the entry: the rest of the line is a second one
      {"hang-dsc-media-vt.ps", dsc::DocumentMedia, {"Default", "%%Orientation:"}, "Nonprintable character \\b in text"},
      {"hang-dsc-fonts-ctrl.ps", dsc::DocumentFonts, {"Roman", "Times"}, "Nonprintable character \\1 in text"},
      {"hang-dsc-procsets-ctrl.ps", dsc::DocumentProcSets, {"B", "A"}, "Nonprintable character \\1 in text"},
      {"hang-dsc-font-highbyte.ps", dsc::DocumentNeededResources, {"font an", "font Times-Ro"},
       "Nonprintable character \\ed in text"},
      {"hang-dsc-procset-highbyte.ps", dsc::DocumentSuppliedResources, {"procset ops", "procset g"},
       "Nonprintable character \\f2 in text"},
  };
  // Thirty seconds for all the rows together.
  Watchdog dog(30);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    dog.Case(r.file);
    Restart();
    std::string text = ReadFixture(r.file);
    // An absent fixture would otherwise fail later with a less clear message.
    ASSERT_FALSE(text.empty());
    Parse(text);
    // Still running: an odd byte is worth a warning but does not stop the parser.
    EXPECT_EQ(parser->state, 1);
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->header.lists[r.code], r.list);
    EXPECT_TRUE(Warned(r.warning)) << testing::PrintToString(rec.warnings);
    // The code after the header must come through whole, which shows that the parser left the
    // input at the right place.
    EXPECT_EQ(rec.code, std::vector<std::string>{"showpage"});
  }
}

// Each byte outside the printable range in each kind of header value, plain,
// deferred to the trailer with "(atend)" and on a "%%+" line: the parse
// returns and the value holds what the line holds. The byte splits a plain
// token (texts and parenthesised tokens keep it); a NUL or a line end ends
// the line there.
TEST_F(DSCParse, HostileBytesInHeaderValuesEndWithTheirLine) {
  // Selects the map of DSCValues that holds the value: lists, numbers or texts.
  enum Kind { kList, kNumbers, kText };
  struct Row {
    const char* lines;  // after the first line; '#' stands for the byte, '@' for the way to the trailer
    int32_t code;
    Kind kind;
    // May itself contain '#', for values that keep the byte, such as "My#Doc" for a title.
    const char* split;  // the value when the byte splits ('#': the byte itself)
    const char* cut;    // the value when the line ends at the byte
  };
  // Closes the header, gives a page with one line of code and opens the trailer, so that what
  // follows '@' is read as a trailer comment.
  const std::string trailer = "\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Trailer\n";
  // In a box the byte ends the number and the rest of that word is dropped: "0 0 61#2 792" gives 0
  // 0 61 792, with the 2 gone. If the line ends there instead, the missing fourth number becomes
  // 0.
  const Row rows[] = {
      {"%%DocumentFonts: Times#Roman Courier", dsc::DocumentFonts, kList, "Courier,Roman,Times", "Times"},
      {"%%DocumentFonts: #Times", dsc::DocumentFonts, kList, "Times", ""},
      {"%%DocumentFonts: Times #", dsc::DocumentFonts, kList, "Times", "Times"},
      {"%%DocumentFonts: (Times#Roman) Courier", dsc::DocumentFonts, kList, "Courier,Times#Roman", "(Times"},
      {"%%DocumentFonts: (atend#)", dsc::DocumentFonts, kList, "atend#", "(atend"},
      {"%%DocumentMedia: #A4 595 842 0 () ()", dsc::DocumentMedia, kList, "A4", ""},
      {"%%DocumentMedia: A4 5#95 842 0 () ()", dsc::DocumentMedia, kList, "A4", "A4"},
      {"%%DocumentMedia: A4 595 842 0 () ()#Letter 612 792 0 () ()", dsc::DocumentMedia, kList, "A4,Letter", "A4"},
      {"%%DocumentNeededResources: font Times-Ro#man", dsc::DocumentNeededResources, kList,
       "font man,font Times-Ro", "font Times-Ro"},
      {"%%DocumentNeededResources: #font Times-Roman", dsc::DocumentNeededResources, kList, "font Times-Roman", ""},
      {"%%DocumentSuppliedResources: procset g#rops 1.22 4", dsc::DocumentSuppliedResources, kList,
       "procset rops,procset g", "procset g"},
      {"%%DocumentProcSets: A#B 1 0", dsc::DocumentProcSets, kList, "B,A", "A"},
      {"%%DocumentProcSets: #A 1 0", dsc::DocumentProcSets, kList, "A", ""},
      {"%%BoundingBox: 0 0 61#2 792", dsc::BoundingBox, kNumbers, "0 0 61 792", "0 0 61 0"},
      {"%%BoundingBox: #10 20 30 40", dsc::BoundingBox, kNumbers, "10 20 30 40", "0 0 0 0"},
      {"%%Title: My#Doc", dsc::Title, kText, "My#Doc", "My"},
      {"%%Title: (My#Doc)", dsc::Title, kText, "My#Doc", "(My"},
      // deferred, then given in the trailer
      {"%%DocumentFonts: (atend)@%%DocumentFonts: Times#Roman", dsc::DocumentFonts, kList, "Roman,Times",
       "Times"},
      {"%%BoundingBox: (atend)@%%BoundingBox: 0 0 61#2 792", dsc::BoundingBox, kNumbers, "0 0 61 792",
       "0 0 61 0"},
      {"%%DocumentNeededResources: (atend)@%%DocumentNeededResources: font Times-Ro#man",
       dsc::DocumentNeededResources, kList, "font man,font Times-Ro", "font Times-Ro"},
      {"%%DocumentProcSets: (atend)@%%DocumentProcSets: A#B 1 0", dsc::DocumentProcSets, kList, "B,A", "A"},
      // continued on a "%%+" line
      {"%%DocumentFonts: Times\n%%+ Cour#ier", dsc::DocumentFonts, kList, "ier,Cour,Times", "Cour,Times"},
      {"%%DocumentMedia: A4 595 842 0 () ()\n%%+ #Letter 612 792 0 () ()", dsc::DocumentMedia, kList, "A4,Letter",
       "A4"},
      {"%%DocumentProcSets: A 1 0\n%%+#B 2 0", dsc::DocumentProcSets, kList, "B,A", "A"},
      {"%%DocumentNeededResources: font Times-Roman\n%%+ font Cour#ier", dsc::DocumentNeededResources, kList,
       "font ier,font Cour,font Times-Roman", "font Cour,font Times-Roman"},
      // no byte: stray and unbalanced parentheses and escapes
      {"%%DocumentFonts: Times (", dsc::DocumentFonts, kList, "(,Times", nullptr},
      {"%%DocumentFonts: ) ) )", dsc::DocumentFonts, kList, "),),)", nullptr},
      {"%%DocumentFonts: \\", dsc::DocumentFonts, kList, "\\", nullptr},
      {"%%DocumentMedia: (", dsc::DocumentMedia, kList, "(", nullptr},
      {"%%DocumentMedia: A4 595 842 0 (white", dsc::DocumentMedia, kList, "A4", nullptr},
      {"%%DocumentMedia: A4 595 842 0 () ()\n%%+ (", dsc::DocumentMedia, kList, "A4,(", nullptr},
      {"%%DocumentNeededResources: font (Times\\", dsc::DocumentNeededResources, kList, "font (Times", nullptr},
      {"%%DocumentSuppliedResources: procset", dsc::DocumentSuppliedResources, kList, "", nullptr},
      {"%%DocumentProcSets: (", dsc::DocumentProcSets, kList, "(", nullptr},
      {"%%BoundingBox: 1 2 3", dsc::BoundingBox, kNumbers, "1 2 3 0", nullptr},
      {"%%Title: (", dsc::Title, kText, "(", nullptr},
  };
  // Holds 0x00 to 0x1F and 0x7F to 0xFF, 161 values in all.
  std::vector<int32_t> bytes;
  for (int32_t b = 0; b <= 0xFF; ++b)
    if (b < 0x20 || b >= 0x7F) bytes.push_back(b);
  auto place = [](std::string text, const std::string& what) {
    // Ends only because the inserted text has no '#' of its own; the bytes used here are outside
    // the printable range and so cannot be one.
    for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, what);
    return text;
  };
  auto value = [this](int32_t code, Kind kind) {
    // By reference, and read with operator[]: a value that was not recorded shows up as an empty
    // string, which is what rows with "" expect.
    DSCValues& v = Document()->header;
    std::string out;
    if (kind == kText) return v.texts[code];
    if (kind == kList)
      for (const std::string& s : v.lists[code]) out += (out.empty() ? "" : ",") + s;
    if (kind == kNumbers)
      for (int32_t n : v.numbers[code]) out += (out.empty() ? "" : " ") + std::to_string(n);
    return out;
  };
  Watchdog dog(60);
  for (const Row& r : rows) {
    std::string lines = r.lines;
    // Expanded before the bytes are placed; the trailer text has neither '@' nor '#', so both
    // loops end.
    for (size_t at; (at = lines.find('@')) != std::string::npos;) lines.replace(at, 1, trailer);
    const bool hasByte = lines.find('#') != std::string::npos;
    // Rows without '#' run once, with -1 standing for no byte.
    for (int32_t b : hasByte ? bytes : std::vector<int32_t>{-1}) {
      // Built from a count and a character, so that NUL gives a string of length one; taken from a
      // C string it would be empty.
      const std::string byte = b < 0 ? "" : std::string(1, static_cast<char>(b));
      const std::string text = "%!PS-Adobe-3.0\n" + place(lines, byte) + "\n%%EndComments\n";
      SCOPED_TRACE(text);
      dog.Case(text);
      Restart();
      Parse(text);
      ASSERT_NE(Document(), nullptr);
      // These four end the line at the byte, so the value is what stood before it; the other bytes
      // follow the split column.
      const bool cut = b == 0 || b == '\n' || b == '\r' || b == '\f';
      // The expected value gets the same byte put in for '#', which checks that texts and
      // parenthesised tokens keep it unchanged.
      EXPECT_EQ(value(r.code, r.kind), cut ? std::string(r.cut) : place(r.split, byte));
      // An entry takes at least a byte of text, so a longer list means that the parser added
      // entries without moving on.
      EXPECT_LE(ListEntries(), text.size());
      // None of these inputs may stop the parser; warnings are all they cause.
      EXPECT_TRUE(rec.errors.empty()) << testing::PrintToString(rec.errors);
    }
  }
}

// The head and tail of each print file of the corpus, lines cut to 120 bytes.
std::vector<std::string> CorpusSeeds() {
  std::vector<std::string> seeds;
  for (const char* name : {"cairo-libtasn1.ps", "enscript-gpl.ps", "gnuplot-sin.eps", "groff-man-ls.ps",
                           "groffdoc-color_boxes.ps", "im-mono-fax.eps", "im-plasma-eps2.eps", "pdftops-libtasn1.ps"}) {
    std::ifstream in(CorpusDir() + "/" + name, std::ios::binary);
    std::vector<std::string> lines;
    // The cut keeps the seeds small, so that random edits hit the comments more often than long
    // stretches of code.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, 120));
    std::string seed;
    // The first 30 and the last 20 lines, where header and trailer stand. Writing i + 20 instead
    // of subtracting from the size avoids an unsigned wrap for short files, and a file below 50
    // lines is taken whole without repeats.
    for (size_t i = 0; i < lines.size(); ++i)
      if (i < 30 || i + 20 >= lines.size()) seed += lines[i] + "\n";
    // A file that cannot be opened gives an empty seed, which the test below notices.
    seeds.push_back(seed);
  }
  return seeds;
}

// Random edits of real headers and of the structures the table does not
// reach (pages, contexts, OPI blocks): every parse returns, its lists no
// longer than its text.
TEST_F(DSCParse, MutatedHeadersAlwaysReturn) {
  std::vector<std::string> seeds = CorpusSeeds();
  ASSERT_EQ(seeds.size(), 8u);
  // Fails for an empty seed too, so a missing corpus file cannot quietly shrink the test.
  for (const std::string& seed : seeds) ASSERT_EQ(seed.compare(0, 4, "%!PS"), 0) << seed.substr(0, 40);
  // Written by hand to have defaults, a resource, a setup, page comments, a data block and an
  // embedded document within one text.
  seeds.push_back(
      "%!PS-Adobe-3.0\n%%Requirements: duplex(tumble) staple(position) numcopies(2)\n%%CMYKCustomColor: 0 0 1 0 Gold\n"
      "%%RGBCustomColor: 1 0 0 Red\n%%DocumentProcessColors: Cyan Black\n%%Extensions: CMYK DPS\n%%EndComments\n"
      "%%BeginDefaults\n%%PageMedia: A4\n%%ViewingOrientation: 0 1 -1 0\n%%EndDefaults\n%%BeginProlog\n"
      "%%BeginResource: procset P 1 0\n%%VMusage: 1 2\n%%EndResource\n%%EndProlog\n%%BeginSetup\n"
      "%%IncludeResource: font Courier\n%%EndSetup\n%%Page: (i) 1\n%%PageResources: font Courier\n"
      "%%PageBoundingBox: 0 0 10 10\n%%PageRequirements: collate\n%%BeginPageSetup\n%%EndPageSetup\n"
      "%%BeginData: 3 Hex Lines\nabc\n%%EndData\n%%BeginDocument: in.eps 1 EPS\n%!PS-Adobe-3.0 EPSF-3.0\n"
      "%%BoundingBox: 0 0 1 1\n%%EOF\n%%EndDocument\n%%PageTrailer\n%%PageFonts: Courier\n%%Trailer\n%%EOF\n");
  // An OPI 1.3 block inside the included image of a 2.0 block, so that edits also break the
  // nesting where the two share one record.
  seeds.push_back(
      "%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%Page: 1 1\n%%BeginOPI: 2.0\n%%ImageFileName: (big.tif)\n"
      "%%ImageInks: monochrome 2 Black 0.5 Cyan 1\n%%TIFFASCIITag: 270 (a) (b)\n%%ImageCropRect: 0 0 1 1\n"
      "%%BeginIncludedImage\n%%IncludedImageQuality: 2\n%ALDImageFileName: (s.tif)\n%ALDImageID: 7\n"
      "%ALDImageGrayMap: 1 2\n%ALDImageColor: 0 0 0 1 (Black)\n%ALDImagePosition: 0 0 0 1 1 1 1 0\n"
      "%ALDImageASCIITag270: d\n%%BeginObject: image\n%%EndObject\n%%EndIncludedImage\n%%EndOPI\n%%EOF\n");
  // Pieces with a leading line feed start a new comment line wherever they land, even in the
  // middle of a token; the others damage the token itself.
  const std::vector<std::string> pieces = {
      "(atend)", "%%+ ", "\n%%+", "(", ")", "\\", "\\12", "\n", "\r", "\f", "\t", " ", "%", "%%", ":",
      "\n%%DocumentMedia: ", "\n%%DocumentFonts: ", "\n%%DocumentNeededResources: font ", "\n%%Trailer\n",
      "\n%%Page: ", "\n%%BeginResource: ", "\n%%EndResource\n", "\n%ALDImageFileName: ", "\n%%BeginOPI: 2.0\n",
      "\n%%BeginDocument: x\n%!PS-Adobe-3.0\n", "\n%%EndDocument\n", "\n%%EOF\n", "\nshowpage\n", "\n  %%Page: 1 1\n"};
  // The length 12 is needed because the first byte is NUL, which would otherwise end the string at
  // once. Keep it equal to the number of bytes when changing them.
  const std::string special = std::string("\x00\x01\x08\x0b\x1b\x1f\x7f\x80\x9f\xa0\xed\xff", 12) + "()\\%+:\t ";
  // Most of the files end with %%EOF: their lists are counted before they go.
  ops.contextEnds = [](DSCClientOps*, DSCParser* p, int32_t, int32_t, void* c) {
    // Keeps the largest count seen, since later contexts may end with fewer entries on the stack.
    Rec(c)->mostEntries = std::max(Rec(c)->mostEntries, ListEntriesOf(p));
  };
  // A fixed seed makes each run produce the same texts, so a failing round can be repeated.
  std::mt19937 random(20261218u);
  // Gives 0 to n - 1, and 0 for n = 0 instead of a division by zero. The plain remainder also
  // gives the same numbers with any standard library, which the library's distributions do not
  // promise.
  auto below = [&random](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
  Watchdog dog(60);
  for (int32_t round = 0; round < 4000; ++round) {
    // Each round starts from an unedited seed, so damage does not add up over the rounds.
    std::string text = seeds[below(seeds.size())];
    // One to eight edits.
    for (size_t edits = 1 + below(8); edits > 0; --edits) {
      // May equal the size, which insert and erase allow as a position; it is drawn anew for each
      // edit because the length changes.
      size_t at = below(text.size() + 1);
      switch (below(5)) {
        case 0:  // a byte replaced
          // The position behind the last byte has nothing to replace.
          if (at < text.size())
            text[at] = below(3) ? special[below(special.size())] : static_cast<char>(below(256));
          break;
        case 1:  // bytes inserted
          // One to four bytes, each put in at the same position.
          for (size_t n = 1 + below(4); n > 0; --n) text.insert(at, 1, special[below(special.size())]);
          break;
        case 2:  // a piece inserted
          text.insert(at, pieces[below(pieces.size())]);
          break;
        case 3:  // a span deleted
          // Up to 15 bytes; erase stops at the end of the text by itself.
          text.erase(at, below(16));
          break;
        case 4: {  // a line repeated
          // Looks for the line feed before at, to find the start of its line. In "ab\ncd\n" with
          // at = 4 it finds index 2, so the line begins at 3, ends at 5, and "cd\n" is inserted
          // once more at 3.
          size_t begin = text.rfind('\n', at ? at - 1 : 0);
          begin = begin == std::string::npos ? 0 : begin + 1;
          size_t end = text.find('\n', begin);
          // A last line without a line feed is left alone, since its copy would run into the
          // original.
          if (end != std::string::npos) text.insert(begin, text.substr(begin, end - begin + 1));
          break;
        }
      }
    }
    SCOPED_TRACE(round);
    dog.Case(text);
    // Keeps the contextEnds set above but clears mostEntries along with the rest of the record.
    Restart();
    Parse(text);
    // Both counts are needed: the stack is empty after a regular end, and contextEnds does not run
    // for a context that is still open. An assertion stops at the first bad round, and the message
    // shows the text that caused it.
    ASSERT_LE(std::max(ListEntries(), rec.mostEntries), text.size()) << testing::PrintToString(text);
  }
}

TEST_F(DSCParse, TheFiftiethWarningIsTheLastOne) {
  std::string text = "%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n";
  for (int32_t i = 0; i < 60; ++i) text += "%%EndFont\n";  // each misplaced
  Parse(text);
  // Sixty misplaced comments, yet the count stops at 50.
  ASSERT_EQ(rec.warnings.size(), 50u);
  // Index 48 is the last ordinary warning; the one after it is the notice, which carries no line.
  EXPECT_EQ(rec.warnings[48], "Misplaced DSC comment|%%EndFont");
  EXPECT_EQ(rec.warnings[49], "[Warning limit exceeded]|");
}

TEST_F(DSCParse, EOIsTakenAsEOF) {
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%Trailer\n%%EO\n%%Title: x\n");
  EXPECT_EQ(parser->state, 2);
  // The document's own end is the last event, so the %%Title after "%%EO" has no effect.
  EXPECT_EQ(rec.events.back(), "end 1 0");
}

TEST_F(DSCParse, AtendValuesComeFromTheTrailerOnly) {
  // The box is deferred and given in the trailer. The page count is given in the header, so the 9
  // in the trailer must not replace the 3.
  Parse("%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%Pages: 3\n%%Title: (A)\n%%Title: (B)\n%%EndComments\n"
        "%%EndProlog\n%%Page: 1 1\n%%Trailer\n%%BoundingBox: 1.5 -2.5 100.4 200\n%%Pages: 9\n");
  std::vector<int32_t> box, pages;
  ASSERT_TRUE(QueryDSCDocument(Document(), dsc::BoundingBox, &box, nullptr));
  // Rounding to the nearest integer with halves away from zero: 1.5 to 2, -2.5 to -3, 100.4 to
  // 100.
  EXPECT_EQ(box, (std::vector<int32_t>{2, -3, 100, 200}));
  EXPECT_EQ(Document()->header.numbers[dsc::Pages], std::vector<int32_t>{3});
  // The first title counts and the second is ignored.
  EXPECT_EQ(Title(), "A");
}

TEST_F(DSCParse, EndOfAnOuterContextEndsTheLayersInside) {
  // Font G has no %%EndFont, so it is still open when the end comments of the contexts around it
  // arrive.
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%BeginResource: font F\n%%EndComments\n%%BeginFont: G\n"
        "%%EndResource\n%%EndProlog\n");
  EXPECT_TRUE(Warned("2 context-layers terminated prematurely"));
  auto count = [&](const std::string& e) { return std::count(rec.events.begin(), rec.events.end(), e); };
  // 182 is dsc::Font, the kind of both F and G. The client must get one end for each begin, even
  // for a layer that was not closed properly.
  EXPECT_EQ(count("begin 2 182"), 2);
  EXPECT_EQ(count("end 2 182"), 2);
  // The document survives the early ends, so the end of its prolog is still recognised.
  EXPECT_EQ(rec.events.back(), "prolog");
}

// Numbers beyond every range saturate instead of wrapping.
TEST_F(DSCParse, HugeNumbersSaturate) {
  // The four numbers are a huge exponent, 400 nines with a minus sign, an exact half and a tiny
  // fraction. The first two are beyond even a double, so converting them unchecked to int32_t
  // would be undefined.
  Parse("%!PS-Adobe-3.0\n%%BoundingBox: 1e99999999999999999999 -" + std::string(400, '9') + " 0.5 " + "0." +
        std::string(400, '0') + "1\n");
  std::vector<int32_t> box;
  ASSERT_TRUE(QueryDSCDocument(Document(), dsc::BoundingBox, &box, nullptr));
  EXPECT_EQ(box, (std::vector<int32_t>{INT32_MAX, INT32_MIN, 1, 0}));
}

TEST_F(DSCParse, MissingEndPrologIsWarnedOnce) {
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%Page: 1 1\n%%Page: 2 2\n");
  // Counts the exact entry with its line, so a second warning for "%%Page: 2 2" would not be
  // hidden; the next check shows that the page itself is still taken.
  EXPECT_EQ(std::count(rec.warnings.begin(), rec.warnings.end(), "%%EndProlog comment is missing.|%%Page: 1 1"), 1);
  std::vector<int32_t> n;
  QueryDSCPage(Document(), dsc::PageNumber, &n, nullptr);
  EXPECT_EQ(n, std::vector<int32_t>{2});
}

// A line of code is no comment of a section: it ends the header, the page's
// opening comments and a resource's header. (Codes below 0 carry no
// keyword flags, whatever their bits.)
TEST_F(DSCParse, CodeEndsTheHeaderThePageStartAndAResourceHeader) {
  Parse("%!PS-Adobe-3.0\n%%Title: T\n0 0 moveto\n");
  // The header ends without %%EndComments, but no "prolog" event follows: one line of code does
  // not end the prolog.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"begin 1 0", "header"}));
  EXPECT_EQ(Title(), "T");
  EXPECT_TRUE(Warned("PostScript code in the prolog should be in the procset resources"))
      << testing::PrintToString(rec.warnings);

  Restart();
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%Page: 1 1\n0 0 moveto\n%%PageOrientation: Landscape\n");
  // The page's content begins with the code, so the later %%PageOrientation no longer belongs to
  // the page's opening comments.
  EXPECT_EQ(rec.events.back(), "content") << testing::PrintToString(rec.events);
  std::vector<int32_t> v;
  // Here the document has no Orientation either, so nothing is left for the query to fall back on.
  EXPECT_FALSE(QueryDSCPage(Document(), dsc::PageOrientation, &v, nullptr)) << "after the page's code";
  EXPECT_TRUE(Warned("Misplaced DSC comment")) << testing::PrintToString(rec.warnings);

  Restart();
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%BeginResource: procset p 1 0\n/x 1 def\n"
        "%%Title: NotTheResources\n%%EndResource\n%%EndProlog\n");
  // One for the document and one for the resource.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "header"), 2) << testing::PrintToString(rec.events);
  // Inside the resource the title is misplaced, because the code before it has already ended the
  // resource's header.
  EXPECT_NE(std::find(rec.warnings.begin(), rec.warnings.end(), "Misplaced DSC comment|%%Title: NotTheResources"),
            rec.warnings.end())
      << testing::PrintToString(rec.warnings);
  EXPECT_EQ(rec.events.back(), "prolog");
}

TEST_F(DSCParse, CodeAfterTheSetupMakesAnImplicitPage) {
  // There is no %%Page: the page comment and the code after the setup have to open one by
  // themselves.
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%PageOrientation: Landscape\n"
        "0 0 moveto\n%%Trailer\n");
  EXPECT_TRUE(Warned("PostScript code after the Setup but not on any page"));
  // Starts as "?" so that the empty label below is known to come from the query.
  std::string label = "?";
  std::vector<int32_t> n, orientation;
  QueryDSCPage(Document(), dsc::PageLabel, nullptr, &label);
  QueryDSCPage(Document(), dsc::PageNumber, &n, nullptr);
  EXPECT_EQ(label, "");
  EXPECT_EQ(n, std::vector<int32_t>{1});
  // The implied page ends once, like a declared one, when the trailer begins.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "pageend"), 1);
}

TEST_F(DSCParse, PageValuesInheritFromTheDefaultsAndFallBackToTheDocument) {
  // Letter differs from the A4 declared in %%DocumentMedia, which causes the warning. The viewing
  // orientation is set only in the defaults and the landscape orientation only in the header.
  Parse("%!PS-Adobe-3.0\n%%Orientation: Landscape\n%%DocumentMedia: A4 595 842 0 () ()\n%%EndComments\n"
        "%%BeginDefaults\n%%PageMedia: A4\n%%ViewingOrientation: 0 1 -1 0\n%%EndDefaults\n%%EndProlog\n"
        "%%Page: 1 1\n%%PageMedia: Letter\n%%PlateColor: Cyan\n");
  EXPECT_TRUE(Warned("Page media not declared for the document"));
  std::vector<int32_t> v;
  ASSERT_TRUE(QueryDSCPage(Document(), dsc::ViewingOrientation, &v, nullptr));
  EXPECT_EQ(v, (std::vector<int32_t>{0, 1, -1, 0}));
  ASSERT_TRUE(QueryDSCPage(Document(), dsc::PageOrientation, &v, nullptr));
  // A single value, although v held four before: the query replaces the contents of the vector
  // instead of appending.
  EXPECT_EQ(v, std::vector<int32_t>{dsc::Landscape});
  std::string plate;
  ASSERT_TRUE(QueryDSCPage(Document(), dsc::PlateColor, nullptr, &plate));
  EXPECT_EQ(plate, "Cyan");
}

TEST_F(DSCParse, IncludeCommentsAreOneLineContexts) {
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%IncludeResource: font Courier\n"
        "%%IncludeFeature: *Duplex\n%%EndSetup\n");
  // 182 is the code of "font": an include comment reports the resource type as its kind.
  EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "oneline 182"), rec.events.end());
  EXPECT_TRUE(Warned("Ignoring unknown context type"));
  // Nothing stays open, since an include has no end comment that could close it.
  EXPECT_EQ(InnermostDSCContext(parser)->cls, kDSCClassDocument);
}

TEST_F(DSCParse, FirstLinesThatStopTheParser) {
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"%!\n", "The file declares that it does not conform to DSC"},
      {"%%Title: x\n", "Unrecognized document type"},
      {"%!PS-Adobe-3.0 Bogus\n", "Unrecognized document type"},
      {"%!PS-Adobe-3.0 Query\n", "Query jobs not yet implemented"},
      {"%!PS\n", "Unrecognized document type"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ReleaseDSCParser(parser);
    parser = nullptr;
    rec = Record{};
    // The late title and the code check what happens after the stop: the comment is swallowed
    // without a second error, and the code comes through.
    Parse(std::string(r.text) + "%%Title: (late)\n/a 1 def\n");
    EXPECT_EQ(parser->state, 3);
    ASSERT_EQ(rec.errors.size(), 1u);
    // Cuts the entry at the bar, leaving the message without its line.
    EXPECT_EQ(rec.errors[0].substr(0, rec.errors[0].find('|')), r.error);
    EXPECT_EQ(rec.code, std::vector<std::string>{"/a 1 def"});
  }
}

TEST_F(DSCParse, DocumentKindsFromTheFirstLine) {
  struct Row {
    const char* text;
    // The expected kind of the document context, or -1 if the first line must stop the parser. All
    // EPSF versions in the table give 147.
    int32_t kind;
  } rows[] = {
      {"%!PS-Adobe-3.0\n", 0},         {"%!PS-Adobe-3.0 EPSF-3.0\n", 147}, {"%!PS-Adobe-2.0 EPSF-2.0\n", 147},
      {"%!PS-Adobe-3.0 EPSF-1.2\n", 147}, {"%!PS-Tessaly-3.0 ExitServer\n", 149},
      {"%!PS-Adobe-3.0 Resource-ProcSet\n", 164}, {"%!PS-Adobe-3.0 Resource-Font\n", 161},
      {"%!PS-Adobe-3.0 Resource-File\n", 160}, {"%!PS-Adobe-3.0 ResourceFont\n", 161}, {"%!PS-AdobeFont-1.0: F 1\n", 161},
      {"%!PS-Adobe-3.0 Resource-Encoding\n", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ReleaseDSCParser(parser);
    parser = nullptr;
    Parse(r.text);
    if (r.kind < 0) {
      EXPECT_EQ(parser->state, 3);
      continue;
    }
    ASSERT_NE(InnermostDSCContext(parser), nullptr);
    EXPECT_EQ(InnermostDSCContext(parser)->kind, r.kind);
  }
}

// A failure while the next comment line is half read drops that line's rest:
// neither lost nor run as code.
TEST_F(DSCParse, AFailureWhileTheNextLineIsHalfReadDropsItsRest) {
  // The parser has to look into the next line to know whether "%%+" continues the current one. So
  // part of "%%Page: 1 1" can be consumed when the callback for %%EndComments raises its error.
  rec.failHeaderEnd = true;
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n/x 1 def\n");
  EXPECT_EQ(parser->state, 3);
  // If the rest of the %%Page line were left on the input, it would appear here in front of the
  // real code.
  EXPECT_EQ(rec.code, std::vector<std::string>{"/x 1 def"});
}

TEST_F(DSCParse, EmbeddedDocumentsNestAndEndAtEndDocument) {
  // The inner %%EOF ends only the embedded document. %%EndDocument then closes the wrapper around
  // it, and the page goes on until the trailer.
  Parse("%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%Page: 1 1\n%%BeginDocument: inner.eps\n"
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n%%EOF\n%%EndDocument\n%%Trailer\n%%EOF\n");
  // Two contexts open for one embedded file: the wrapper of class 2 and kind 181, then the
  // document of class 1 and kind 147. "content" comes first, because %%BeginDocument already
  // counts as page content.
  std::vector<std::string> expected = {"begin 1 0", "header", "prolog", "content", "begin 2 181", "begin 1 147",
                                       "header",    "end 1 147", "end 2 181", "pageend", "end 1 0"};
  EXPECT_EQ(rec.events, expected);
  // Finished by the outer %%EOF.
  EXPECT_EQ(parser->state, 2);
}

TEST_F(DSCParse, BadValuesGiveTheirWarnings) {
  // The header stays open after this, so rows that add only to it test header comments.
  const std::string head = "%!PS-Adobe-3.0\n";
  // Goes on from the header to the first page, where header and setup comments are out of place.
  // So "%%EndComments extra" is misplaced after the body, while "%%EndComments junk" right after
  // the head is valid with a surplus word.
  const std::string body = "%%EndComments\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n";
  struct Row {
    std::string text;
    const char* warning;
  } rows[] = {
      {head + "%%Orientation: Sideways\n", "Unknown Orientation"},
      {head + "%%PageOrder: Random\n", "Unknown PageOrder"},
      {head + "%%DocumentData: Base64\n", "Unknown DocumentData type"},
      {head + "%%Emulation: vt100\n", "Unknown emulation"},
      {head + "%%Extensions: CMYK Holography\n", "Unknown extension"},
      {head + "%%ProofMode: Maybe\n", "Unknown value for ProofMode"},
      {head + "%%DocumentProcessColors: Cyan Orange\n", "Unknown process color"},
      {head + "%%CMYKCustomColor: 0 0 2 0 Gold\n", "Color values must be between 0 and 1"},
      {head + "%%Requirements: duplex(tumble) teleport\n", "Unknown requirement name"},
      {head + "%%Requirements: numcopies\n", "numcopies requires an unsigned number"},
      {head + "%%Requirements: fold\n", "Fold requires a style"},
      {head + "%%Requirements: resolution(600)\n", "resolution requires (x,y) values"},
      {head + "%%DocumentNeededResources: Times-Roman\n", "Ignoring unknown resource type"},
      {head + "%%LanguageLevel: two\n", "Missing uint"},
      {head + "%%BoundingBox: a b c d\n", "Missing real, using 0.0"},
      {head + "%%EndComments\n%%BeginPreview: 1 1 1 1\n%%EndPreview\n", "Previews should appear only in EPS files."},
      {head + "%%EndComments\n%%BeginDefaults\n%%Title: x\n%%EndDefaults\n", "Unknown default-page comment"},
      {head + "%%EndComments\n%%EndProlog\n", "Missing %%BeginProlog comment"},
      {head + "%%EndComments\n%%BeginProlog\n%%EndProlog\n/a 1 def\n",
       "PostScript code after the Prolog but before the Setup"},
      {head + body + "%%BeginProcSet: P 1 0\n%%EndProcSet\n", "Procset resources are permitted only in the prolog"},
      {head + body + "%%BeginResource: shape S\n%%EndResource\n", "Ignoring unknown resource type"},
      {head + body + "%%BeginResource: font \n%%EndResource\n", "Missing fontname, using Courier"},
      {head + body + "%%BeginResource: font F\n%%VMlocation: attic\n%%EndResource\n", "Unknown VMlocation value"},
      {head + body + "%%BeginData: 10 Base64 Bytes\n%%EndData\n", "Unknown data type. Assuming Binary."},
      {head + body + "%%BeginData: 10 Hex Words\n%%EndData\n", "Unknown data unit. Assuming Bytes."},
      {head + body + "%%BeginProcessColor: Orange\n%%EndProcessColor\n", "Unknown process color"},
      {head + body + "%%ViewingOrientation: 2 0 0 1\n", "Illegal value for %%ViewingOrientation"},
      {head + body + "%%EndSetup\n", "Misplaced DSC comment"},
      {head + body + "%%BeginFeature: *Duplex\n%%EndResource\n", "Misplaced DSC comment"},
      {head + body + "%%BeginFeature: *Duplex\n%%PageTrailer\n", "Misplaced DSC comment"},
      {head + body + "%%BeginFeature: *Duplex\n%%EOF\n", "2 context-layers terminated prematurely"},
      {head + body + "%%EndComments extra\n", "Misplaced DSC comment"},
      {head + "%%EndComments junk\n", "Ignoring extraneous information"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ReleaseDSCParser(parser);
    parser = nullptr;
    rec = Record{};
    Parse(r.text);
    // Other warnings may come as well; only the presence of this one is checked.
    EXPECT_TRUE(Warned(r.warning)) << testing::PrintToString(rec.warnings);
    // Bad values must not stop the parser, in contrast to a bad first line.
    EXPECT_NE(parser->state, 3);
  }
}

TEST_F(DSCParse, RequirementsDropBytesOutsideTheGraphicClass) {
  // Four bytes are dropped, two inside names and two between them. "\x80\x1f" leaves nothing and
  // so adds no empty entry to the list.
  Parse("%!PS-Adobe-3.0\n%%Requirements: col\x01late \x80\x1f duplex(tumble) sta\xffple\n");
  // This list keeps the order of the line.
  EXPECT_EQ(Document()->header.lists[dsc::Requirements],
            (std::vector<std::string>{"collate", "duplex(tumble)", "staple"}));
  EXPECT_EQ(std::count(rec.warnings.begin(), rec.warnings.end(),
                       "Ignoring nonprintable character in name|%%Requirements: col\x01late \x80\x1f duplex(tumble) sta\xffple"),
            2);
  // Two warnings of each wording, one for each dropped byte.
  EXPECT_EQ(std::count(rec.warnings.begin(), rec.warnings.end(),
                       "Ignoring nongraphic character in Requirements list|%%Requirements: col\x01late \x80\x1f duplex(tumble) "
                       "sta\xffple"),
            2);
}

TEST_F(DSCParse, AValueThatDidNotCountLeavesRoomForALaterOne) {
  // Sideways is rejected and does not use up the one value allowed. Landscape then counts, and
  // Portrait comes too late.
  Parse("%!PS-Adobe-3.0\n%%Orientation: Sideways\n%%Orientation: Landscape\n%%Orientation: Portrait\n");
  std::vector<int32_t> v;
  ASSERT_TRUE(QueryDSCDocument(Document(), dsc::Orientation, &v, nullptr));
  EXPECT_EQ(v, std::vector<int32_t>{dsc::Landscape});
}

// --- OPI ---------------------------------------------------------------------

const char* kOPIPage = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n";

TEST_F(DSCParse, OPI13BlockFillsTheRecord) {
  ops.contextEnds = [](DSCClientOps*, DSCParser* p, int32_t, int32_t kind, void* c) {
    // The OPI context is still set during this callback, which is the last chance to read its
    // record.
    if (kind == kDSCSimpleOPI && p->opiContext) {
      // Taken as a copy, as a client that keeps the record would do, and freed below.
      OPIInfo* r = CopyOPIInfo(p->opiContext->opi.get());
      // position[4] is the fifth number, 200. The gray map count is 0 because three values are
      // refused. The tint's mark is set although 2 is out of range.
      Rec(c)->events.push_back(std::string("opi ") + r->fileName13 + " " + std::to_string(r->position[4]) + " " +
                               std::to_string(r->grayMapCount) + " " + std::to_string(r->seen & kOPISeenTint));
      FreeOPIInfo(r);
    }
  };
  Parse(std::string(kOPIPage) +
        "%ALDImageFileName: (hi res.tif)\n%ALDImageDimensions: 640 480\n%ALDImagePosition: 10 20 10 100 200 100 200 20\n"
        "%ALDImageTint: 2\n%ALDImageGrayMap: 1 2 3\n%ALDImageColorType: Weird\n%ALDImageASCIITag270: descr\n"
        "%ALDBogus: 1\n%%BeginObject: image\n0 0 moveto\n%%EndObject\n");
  EXPECT_TRUE(Warned("Tint value is out of range"));
  EXPECT_TRUE(Warned("Illegal number of values (3) in %ALDImageGrayMap"));
  EXPECT_TRUE(Warned("Illegal %ALDImageColorType"));
  EXPECT_TRUE(Warned("Unknown comment in OPI 1.3 header"));
  EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "opi hi res.tif 200.000000 0 " + std::to_string(kOPISeenTint)),
            rec.events.end())
      << testing::PrintToString(rec.events);
  // The pointer must be cleared with the block, or it would refer to a context that is gone.
  EXPECT_EQ(parser->opiContext, nullptr);
  EXPECT_EQ(parser->state, 1);
}

TEST_F(DSCParse, OPI13ObjectOfAnotherTypeStillClosesAtEndObject) {
  Parse(std::string(kOPIPage) + "%ALDImageFileName: a.tif\n%%BeginObject: text\n%%EndObject\n%%PageTrailer\n");
  EXPECT_TRUE(Warned("Expected %%BeginObject: image"));
  // Class 3 and kind 7, a simple context for OPI; the wrong object type costs a warning but the
  // block still ends once.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "end 3 7"), 1);
  // If the block were still open, the %%PageTrailer would be reported as misplaced.
  EXPECT_FALSE(Warned("Misplaced DSC comment"));
}

TEST_F(DSCParse, CodeBeforeBeginObjectStopsTheParser) {
  // Between the ALD comments and %%BeginObject no code is allowed. This is an error and not a
  // warning, so the parser stops.
  Parse(std::string(kOPIPage) + "%ALDImageFileName: a.tif\n1 2 moveto\n%%BeginObject: image\n%%EndObject\n");
  EXPECT_EQ(parser->state, 3);
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0].substr(0, rec.errors[0].find('|')), "Invalid OPI 1.3 comment");
}

TEST_F(DSCParse, OPI20WrappingOPI13GivesOneRecord) {
  ops.contextEnds = [](DSCClientOps*, DSCParser* p, int32_t, int32_t kind, void* c) {
    // Picks the end of the inner 1.3 block, which is on top of the stack, while opiContext is the
    // outer 2.0 block with the shared record.
    if (kind == kDSCSimpleOPI && p->stack && p->stack->openingCode == dsc::ALDImageFileName) {
      // Borrowed from the context, so it must not be freed here.
      OPIInfo* r = p->opiContext->opi.get();
      // A name that was not given is null and cannot go into a string, hence the dash.
      Rec(c)->events.push_back(std::string("opi ") + (r->fileName20 ? r->fileName20 : "-") + " " +
                               (r->fileName13 ? r->fileName13 : "-"));
    }
  };
  // The first %%EndOPI stands before %%BeginIncludedImage and leaves the block open: the 1.3
  // comments after it still reach the same record. The second one closes the block.
  Parse(std::string(kOPIPage) +
        "%%BeginOPI: 2.0\n%%ImageFileName: (big.tif)\n%%ImageInks: monochrome 1 Black 0.5\n%%EndOPI\n"
        "%%BeginIncludedImage\n%%IncludedImageDimensions: 10 10\n%ALDImageFileName: small.tif\n%%BeginObject: image\n"
        "%%EndObject\n%%EndIncludedImage\n%%EndOPI\n%%PageTrailer\n");
  EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "opi big.tif small.tif"), rec.events.end())
      << testing::PrintToString(rec.events);
  EXPECT_EQ(InnermostDSCContext(parser)->cls, kDSCClassDocument);
  EXPECT_EQ(parser->opiContext, nullptr);
  // The nested form is regular, so it must pass without a single warning.
  EXPECT_TRUE(rec.warnings.empty()) << testing::PrintToString(rec.warnings);
}

TEST_F(DSCParse, OPI20VersionAndValuesAreChecked) {
  // The wrong version is reported, but the block opens all the same, so the comments in it are
  // still checked as OPI 2.0 and %%EndOPI has something to close.
  Parse(std::string(kOPIPage) + "%%BeginOPI: 1.0\n%%ImageInks: plaid\n%%ImageOverprint: maybe\n%%Unknown20: x\n"
                                "%%BeginIncludedImage\n%%EndIncludedImage\n%%EndOPI\n");
  EXPECT_TRUE(Warned("Unknown OPI version (expected 2.0)"));
  EXPECT_TRUE(Warned("Ignoring illegal type of %%ImageInks"));
  EXPECT_TRUE(Warned("Illegal value for %%ImageOverprint"));
  EXPECT_TRUE(Warned("Unknown comment in OPI 2.0 header"));
  EXPECT_EQ(InnermostDSCContext(parser)->cls, kDSCClassDocument);
}

}  // namespace
