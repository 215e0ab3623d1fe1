// The jobs of one quorvapr run start alike: what one job did (the fonts it loaded, the passwords it set) reaches no later job.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "converter/proctest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

const char* const kEpoch = "SOURCE_DATE_EPOCH=1000000000";

std::string StateLeak(const std::string& name) { return SourceDir() + "/converter/testdata/state-leak/" + name; }

std::string Fonts(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(RunTool("pdffonts '" + pdf + "'", &out), 0) << pdf;
  return out;
}

// The print files of a folder of the source tree, by name.
std::vector<std::string> PrintFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir((SourceDir() + "/" + folder).c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      auto ends = [&](const std::string& s) { return n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0; };
      if (ends(".ps") || ends(".eps")) names.push_back(folder + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string PdfName(const std::string& input) { return input.substr(0, input.rfind('.')) + ".pdf"; }

// Job one shows Times-Roman, which loads the font into global VM; job two,
// finding it loaded, still embeds it as it does when it runs alone.
TEST(JobsAlike, AFontAnEarlierJobLoadedIsWrittenAsTheJobAloneWritesIt) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.MakeFolder("both");
  t.MakeFolder("alone");
  QuorvaprRun both = home.Run({"-o", t.At("both") + "/", StateLeak("j1-Times-Roman.ps"), StateLeak("j2-Times-Roman.ps")},
                              t.path, {kEpoch});
  ASSERT_EQ(both.status, 0) << both.err;
  QuorvaprRun alone = home.Run({"-o", t.At("alone") + "/", StateLeak("j2-Times-Roman.ps")}, t.path, {kEpoch});
  ASSERT_EQ(alone.status, 0) << alone.err;
  std::string after = Fonts(t.At("both/j2-Times-Roman.pdf"));
  EXPECT_EQ(after, Fonts(t.At("alone/j2-Times-Roman.pdf")));
  EXPECT_NE(after.find("+Times-Roman "), std::string::npos) << after;
  EXPECT_NE(after.find(" yes yes "), std::string::npos) << after;  // embedded, a subset
  EXPECT_EQ(Fonts(t.At("both/j1-Times-Roman.pdf")), after);
}

// A groff document in Times-Roman, Courier, Symbol and ZapfDingbats twice
// in one run, after a job that embedded every font: each copy names the
// standard fonts and embeds them as the document alone does, byte for byte
// (the file identifier aside, which is made from the run's own folder).
TEST(JobsAlike, TheStandardFontsOfAJobDoNotFollowAnEarlierJob) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.MakeFolder("out");
  const std::string groff = ReadHostFile(SourceDir() + "/pdfout/fonts/testdata/glyphs/groff-symbols.ps");
  t.Write("all.ps", "%!PS\n<< /EmbedAllFonts true >> setvaprillerparams\n"
                    "/Symbol 20 selectfont 72 700 moveto (abc) show /ZapfDingbats 20 selectfont (abc) show showpage\n");
  t.Write("first.ps", groff);
  t.Write("second.ps", groff);
  QuorvaprRun alone = home.Run({"-o", t.At("out") + "/", t.At("first.ps")}, t.path, {kEpoch});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string fonts = Fonts(t.At("out/first.pdf"));
  for (const char* name : {"\nSymbol ", "\nZapfDingbats ", "+Times-Roman ", "+Courier "})
    EXPECT_NE(fonts.find(name), std::string::npos) << name << "\n" << fonts;
  // The file identifier is made from the run's own folder: it alone may
  // tell the lone job from the copies.
  auto withoutID = [](std::string pdf) {
    return std::regex_replace(pdf, std::regex("/ID ?\\[ ?<[0-9a-fA-F]+> ?<[0-9a-fA-F]+> ?\\]"), "/ID");
  };
  const std::string lone = ReadHostFile(t.At("out/first.pdf"));
  ASSERT_NE(withoutID(lone), lone);
  QuorvaprRun both = home.Run({"-o", t.At("out") + "/", t.At("all.ps"), t.At("first.ps"), t.At("second.ps")}, t.path,
                              {kEpoch});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(Fonts(t.At("out/all.pdf")).find("+Symbol "), std::string::npos) << Fonts(t.At("out/all.pdf"));
  const std::string first = ReadHostFile(t.At("out/first.pdf"));
  EXPECT_TRUE(ReadHostFile(t.At("out/second.pdf")) == first);
  EXPECT_TRUE(withoutID(first) == withoutID(lone));
  EXPECT_EQ(Fonts(t.At("out/first.pdf")), fonts);
}

// Every sample print file twice in one run, all first copies before all
// second ones: each second copy comes after every other file's job and
// still gives the bytes of its first copy (its fonts among them: the
// glyph files' Type 3 fonts and glyphshow text too). A job without a page gives no
// PDF either time.
TEST(JobsAlike, TwoCopiesOfEverySampleFileGiveTheSameBytes) {
  std::vector<std::string> files;
  for (const char* folder : {"tests/corpus/ps", "samples", "samples/pdf", "pdfout/fonts/testdata/glyphs"})
    for (const std::string& f : PrintFiles(folder)) files.push_back(f);
  ASSERT_GE(files.size(), 15u);
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.MakeFolder("in");
  t.MakeFolder("out");
  std::vector<std::string> args = {"-o", t.At("out") + "/"};
  for (const char* copy : {"1-", "2-"}) {
    for (const std::string& f : files) {
      std::string name = copy + f.substr(f.rfind('/') + 1);
      t.Write("in/" + name, ReadHostFile(SourceDir() + "/" + f));
      args.push_back(t.At("in/" + name));
    }
  }
  QuorvaprRun r = home.Run(args, t.path, {kEpoch});
  EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << r.err;
  int32_t pdfs = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    std::string name = PdfName(f.substr(f.rfind('/') + 1));
    std::string first = ReadHostFile(t.At("out/1-" + name)), second = ReadHostFile(t.At("out/2-" + name));
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    if (first != "<missing>") ++pdfs;
  }
  EXPECT_GE(pdfs, static_cast<int32_t>(files.size()) - 1);
}

// A job that sets the system parameters' passwords locks nobody out: the
// next job of the run sets a parameter without them.
TEST(JobsAlike, PasswordsAJobSetsDoNotBindTheNextJob) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("lock.ps", "%!PS\n<< /SystemParamsPassword (secret) /StartJobPassword (job) >> setsystemparams\n"
                     "/Helvetica 12 selectfont 72 700 moveto (locks) show showpage\n");
  t.Write("next.ps", "%!PS\n<< /MaxFontCache 300000 >> setsystemparams\n"
                     "/Helvetica 12 selectfont 72 700 moveto (sets a parameter) show showpage\n");
  QuorvaprRun r = home.Run({"lock.ps", "next.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("lock.pdf")), 1);
  EXPECT_EQ(PdfPages(t.At("next.pdf")), 1) << r.err;
}

}  // namespace
