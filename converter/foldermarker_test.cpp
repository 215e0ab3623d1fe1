// The folder job marker holds any name, and only a whole record reads back.
#include "converter/foldermarker.h"

#include <gtest/gtest.h>

#include "tests/tempdir.h"

namespace {

TEST(FolderJobMarker, AnyNameRoundTripsAndOnlyWholeRecordsRead) {
  TempFolder t;
  FolderJobMarker m;
  m.phase = FolderJobPhase::Placing;
  m.input = t.At("A/in/two\nlines, \"quoted\"\n\n.ps");
  m.outPath = t.At("A/out");
  m.pdf = t.At("A/out/two\nlines, \"quoted\"\n\n.pdf");
  m.startedNs = 1766030000123456789;
  std::string bytes = EncodeFolderJobMarker(m);
  FolderJobMarker back;
  ASSERT_TRUE(DecodeFolderJobMarker(bytes, &back));
  EXPECT_EQ(back.phase, m.phase);
  EXPECT_EQ(back.input, m.input);
  EXPECT_EQ(back.outPath, m.outPath);
  EXPECT_EQ(back.pdf, m.pdf);
  EXPECT_EQ(back.startedNs, m.startedNs);
  // Every cut of the record, and a byte more, is refused.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeFolderJobMarker(bytes.substr(0, n), &back)) << n;
  EXPECT_FALSE(DecodeFolderJobMarker(bytes + "x", &back));
  // The earlier line form and damaged fields are no marker.
  EXPECT_FALSE(DecodeFolderJobMarker(m.input + "\n" + m.outPath + "\n", &back));
  std::string wrongPhase = bytes;
  wrongPhase.replace(wrongPhase.find("placing"), 7, "Placing");
  EXPECT_FALSE(DecodeFolderJobMarker(wrongPhase, &back));
  FolderJobMarker empty;
  EXPECT_FALSE(DecodeFolderJobMarker(EncodeFolderJobMarker(empty), &back));

  // Written whole and read back from the file; a missing or damaged file reads as none.
  t.MakeFolder("state");
  ASSERT_EQ(WriteFolderJobMarker(t.At("state/folderjob"), m), 0);
  EXPECT_EQ(t.Read("state/folderjob"), bytes);
  ASSERT_TRUE(ReadFolderJobMarker(t.At("state/folderjob"), &back));
  EXPECT_EQ(back.input, m.input);
  t.Write("state/folderjob", bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(ReadFolderJobMarker(t.At("state/folderjob"), &back));
  EXPECT_FALSE(ReadFolderJobMarker(t.At("state/none"), &back));
  EXPECT_NE(WriteFolderJobMarker(t.At("missing/folderjob"), m), 0);
}

}  // namespace
