/*
 * Tests the loading and sharing of the reject table and, in BuildDataTest, the tables and nets of
 * the build's own data folder. Dictionary writes a record in the order in which LoadRejectTable
 * reads it, and WriteReject wraps the records into an archive in the fixture's home folder.
 * Constructing a kwCharRejecterKS then loads the table or finds it on the blackboard;
 * TakeConstructionStatus gives the outcome, and resource 3 shows what was registered.
 */
#include "recognizer/recog/charrejecter.h"

#include <gtest/gtest.h>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/charrecnn.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/netengine.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/testks/datafoldertest.h"
#include "recognizer/testks/netfilemaker.h"
#include "recognizer/testks/recenv.h"

namespace {

// One dictionary record: hash size, factor, class lists, slots and list starts.
std::string Dictionary(int16_t size, int16_t factor, const std::string& lists, std::vector<int16_t> slots,
                       std::vector<int16_t> starts) {
  // The explicit length keeps the four zero bytes; a bare literal would be taken to end at the
  // first one.
  std::string d("\0\0\0\0", 4);
  TestNet::Put16(&d, size);
  TestNet::Put16(&d, factor);
  TestNet::Put16(&d, static_cast<int32_t>(lists.size()));
  d += lists;
  TestNet::Put16(&d, static_cast<int32_t>(slots.size()));
  for (int16_t v : slots) TestNet::Put16(&d, v);
  TestNet::Put16(&d, static_cast<int32_t>(starts.size()));
  for (int16_t v : starts) TestNet::Put16(&d, v);
  return d;
}

class CharRejecterTest : public DataFolderTest {
 protected:
  void WriteReject(const std::string& bytes) { home_.Write("data/scrivserve.db", MakeArchive({{"reject.db", bytes}})); }
  std::string FourDictionaries() const {
    // The four records differ in hash size and factor, so a mixed-up order would show. The last
    // has empty lists and covers counts of zero.
    return Dictionary(7, 3, "\x81\x02\x83", {-1, 0, 1}, {0, 2}) + Dictionary(1, 1, "\x80", {-1}, {-1}) +
           Dictionary(5, 2, std::string("\x85\x06", 2), {1, -1}, {0}) + Dictionary(2, 9, "", {}, {});
  }
};

TEST_F(CharRejecterTest, LoadsTheTableOnceAndSharesIt) {
  WriteReject(FourDictionaries());
  kwCharRejecterKS first;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  auto* table = dynamic_cast<kwRejectTable*>(TheBlackboard().GetResource(3));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(first.groupCount, 4);
  EXPECT_EQ(table->hashSize[0], 7);
  EXPECT_EQ(table->hashFactor[0], 3);
  EXPECT_EQ(table->classBytes[0], 3);
  EXPECT_EQ(table->classLists[0][2], 0x83);
  EXPECT_EQ(table->slotCount[0], 3);
  EXPECT_EQ(table->slots[0][0], -1);
  EXPECT_EQ(table->listStarts[0][1], 2);
  EXPECT_EQ(table->hashFactor[3], 9);
  EXPECT_EQ(table->slotCount[3], 0);
  EXPECT_EQ(first.slots[2], table->slots[2]);
  EXPECT_EQ(first.classLists[1], table->classLists[1]);
  EXPECT_EQ(table->lastSerial, -1);
  // A value other than the starting one, so the -1 checked at the end proves that the second
  // constructor reset it.
  table->lastSerial = 12;
  // A second one reads no file: the archive is gone, the arrays are the same.
  home_.Write("data/scrivserve.db", "");
  kwCharRejecterKS second;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(second.slots[0], table->slots[0]);
  EXPECT_EQ(second.listStarts[3], table->listStarts[3]);
  EXPECT_EQ(table->lastSerial, -1);
}

TEST_F(CharRejecterTest, ADamagedFileRegistersNothingAndTheNextOneTriesAgain) {
  std::string good = FourDictionaries();
  // The third record's offset: the first takes 27 bytes and the second 19, so it starts at byte
  // 46.
  size_t third = Dictionary(7, 3, "\x81\x02\x83", {-1, 0, 1}, {0, 2}).size() + Dictionary(1, 1, "\x80", {-1}, {-1}).size();
  struct Case {
    std::string bytes;
    Status status;
  };
  // Cut at 55, the third record keeps its 4 reserved bytes, hash size, factor and one byte of the
  // class list count; cut at 49 it keeps 3 reserved bytes. In the last case 8 bytes precede FF FF,
  // which is read as a count of -1.
  const Case cases[] = {
      {good.substr(0, third + 9), kStatusNoMember},   // ends inside the third dictionary's class lists
      {good.substr(0, third + 3), kStatusNoMember},   // inside its hash size
      {Dictionary(1, 1, "\x80", {-1}, {-1}).substr(0, 8) + std::string("\xFF\xFF", 2), kStatusBadFormat},  // a negative count
  };
  for (const Case& c : cases) {
    WriteReject(c.bytes);
    kwCharRejecterKS ks;
    EXPECT_EQ(TakeConstructionStatus(), c.status);
    // Nothing may stay registered, or the next round would take that table and not read its own
    // file.
    EXPECT_EQ(TheBlackboard().GetResource(3), nullptr);
    EXPECT_EQ(ks.slots[0], nullptr);
  }
  // An archive without the member gives the same status as a member that ends too soon.
  home_.Write("data/scrivserve.db", MakeArchive({{"other.db", "x"}}));
  {
    kwCharRejecterKS ks;
    EXPECT_EQ(TakeConstructionStatus(), kStatusNoMember);
  }
  WriteReject(good);
  kwCharRejecterKS ks;
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_NE(TheBlackboard().GetResource(3), nullptr);
}

// The build's data folder: its archive holds the minimal reject table and no trained nets yet.
class BuildDataTest : public RecTest {};

TEST_F(BuildDataTest, TheServersKnowledgeSourcesOnTheBuildsArchive) {
  CreatePools();
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  InstallCharClassTable();
  TestFeatures features;
  SetNetFeatureSource(&features);
  RegisterRecognitionKnowledgeSources();
  kwKS* rejecter = CreateKS(kCharRejecterId);
  ASSERT_NE(rejecter, nullptr);
  auto* table = dynamic_cast<kwRejectTable*>(TheBlackboard().GetResource(3));
  ASSERT_NE(table, nullptr);
  for (int16_t d = 0; d < kRejectDictionaries; ++d) {
    EXPECT_EQ(table->hashSize[d], 1);
    EXPECT_EQ(table->hashFactor[d], 1);
    ASSERT_EQ(table->classBytes[d], 1);
    EXPECT_EQ(table->classLists[d][0], 0x80);
    ASSERT_EQ(table->slotCount[d], 1);
    EXPECT_EQ(table->slots[d][0], -1);
    ASSERT_EQ(table->listStartCount[d], 1);
    EXPECT_EQ(table->listStarts[d][0], -1);
  }
  delete rejecter;
  // The checked-in nets: CHAR_REC_NN is made with all 18 set up, and no net is logged as left out.
  kwKS* nn = CreateKS(kCharRecNNId);
  ASSERT_NE(nn, nullptr);
  auto* nets = dynamic_cast<kwNNNetSet*>(TheBlackboard().GetResource(1));
  ASSERT_NE(nets, nullptr);
  // The count is asserted first, as the loop uses i for both the net set and kNetMembers.
  ASSERT_EQ(nets->netCount, kNetCount);
  for (int32_t i = 0; i < kNetCount; ++i) {
    EXPECT_TRUE(nets->Net(i)->ready) << i;
    EXPECT_EQ(nets->Net(i)->type, 2) << i;
    // A net must have confidence data exactly when its row in kNetMembers names some.
    EXPECT_EQ(nets->Net(i)->hasConfidence, kNetMembers[i].confidence != nullptr) << i;
  }
  EXPECT_EQ(State("kwlog.txt").find("left out"), std::string::npos);
  delete nn;
}

}  // namespace
