// Tests of the writer's name table: the indices the writer relies on and the root the VM image holds.
#include "pdfout/device/nametable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "interp/access.h"
#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"

namespace {

struct FixedName {
  int32_t index;
  const char* text;
};

// Every index the writer's parts name; they hold against the list's ASCII order.
const FixedName kFixed[] = {
    {5, "ASCII85Encode"},  {6, "ASCII85EncodePages"}, {15, "Document"},          {25, "Author"},
    {28, "TextRotation"},  {31, "BDC"},                {32, "BMC"},               {84, "CompatibilityLevel"},
    {85, "CompressPages"}, {91, "CreationDate"},       {92, "Creator"},           {102, "DP"},
    {121, "EMC"},          {153, "FlateEncode"},       {208, "LZWEncode"},        {219, "MP"},
    {225, "MaxSubsetPct"}, {237, "None"},              {258, "EachPage"},         {268, "Preserve"},
    {270, "PreserveOPIComments"}, {275, "Producer"},  {289, "Remove"},           {318, "SubsetFonts"},
    {327, "Title"},        {330, "TransferFunctionInfo"}, {334, "UCRandBGInfo"}, {344, "FlateCompression"},
    // The writer's name in internal errors and the key of the parameters in internaldict.
    {253, "PDFWriter"},    {369, "vaprillerparams"},
};

TEST(PDFNameTable, FixedIndices) {
  ASSERT_EQ(kPDFNameCount, 390u);
  for (const FixedName& f : kFixed) EXPECT_STREQ(kPDFNameTexts[f.index], f.text) << "index " << f.index;
  // The generated constants are the same indices.
  EXPECT_EQ(pdfname::ASCII85Encode, 5);
  EXPECT_EQ(pdfname::FlateCompression, 344);
  EXPECT_EQ(pdfname::vaprillerparams, 369);
  std::set<std::string> unique(kPDFNameTexts, kPDFNameTexts + kPDFNameCount);
  EXPECT_EQ(unique.size(), kPDFNameCount) << "a name stands twice in the list";
}

class PDFNameRoot : public OutputTest {};

TEST_F(PDFNameRoot, RootHoldsTheListAndFindsByObjectAndText) {
  for (uint32_t i = 0; i < kPDFNameCount; ++i) {
    PSObject n = PDFName(static_cast<int32_t>(i));
    ASSERT_EQ(ObjType(n), PSObjectType::Name);
    EXPECT_EQ(NameText(n), kPDFNameTexts[i]);
    EXPECT_EQ(PDFNameIndexOf(n), static_cast<int32_t>(i));
  }
  EXPECT_EQ(PDFNameIndexOf(Str("Preserve")), pdfname::Preserve);
  EXPECT_EQ(PDFNameIndexOf(Name("NoSuchWriterName")), -1);
  EXPECT_EQ(PDFNameIndexOf(MakeInteger(5)), -1);
  EXPECT_TRUE(IsPDFName(Name("None"), pdfname::None));
  EXPECT_FALSE(IsPDFName(Str("None"), pdfname::None));
  EXPECT_EQ(ObjType(PDFName(390)), PSObjectType::Null);
}

// The image keys the shell leaves to jobs: the image memory budget, the
// three raise switches and the Indexed reduction switch are the table's, so
// that the writer finds them by index, and their texts give those indices.
TEST_F(PDFNameRoot, ImageKeysAreFoundByIndexAndText) {
  const struct {
    int32_t index;
    const char* text;
  } keys[] = {
      {pdfname::ImageMemory, "ImageMemory"},
      {pdfname::RaiseColorImageDepth, "RaiseColorImageDepth"},
      {pdfname::RaiseGrayImageDepth, "RaiseGrayImageDepth"},
      {pdfname::RaiseMonoImageDepth, "RaiseMonoImageDepth"},
      {pdfname::ConvertImagesToIndexed, "ConvertImagesToIndexed"},
  };
  for (const auto& k : keys) {
    EXPECT_STREQ(PDFNameText(k.index), k.text);
    EXPECT_TRUE(IsPDFName(Name(k.text), k.index)) << k.text;
    EXPECT_EQ(PDFNameIndexOf(Name(k.text)), k.index) << k.text;
    EXPECT_EQ(PDFNameIndexOf(Str(k.text)), k.index) << k.text;
  }
  // The stretches they joined stay in ASCII order.
  for (int32_t i : {pdfname::ConvertImagesToIndexed, pdfname::ImageMemory, pdfname::RaiseColorImageDepth,
                    pdfname::RaiseGrayImageDepth, pdfname::RaiseMonoImageDepth}) {
    EXPECT_LT(std::string(kPDFNameTexts[i - 1]), kPDFNameTexts[i]) << i;
    EXPECT_LT(std::string(kPDFNameTexts[i]), kPDFNameTexts[i + 1]) << i;
  }
}

}  // namespace
