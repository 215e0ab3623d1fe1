/*
 * Checks that a global VM written as an image and loaded again holds the same object graph, and
 * that the loader and writer fail as agreed. The round-trip tests render the graph reachable from
 * the root as canonical text, restart memory at a shifted address, load the image and compare the
 * texts. The loader tests instead assemble tiny images word by word, so that one field can be
 * wrong or the bytes can stop early. Both kinds share the interpreter's globals, so memory must be
 * restarted before each load, and streams must be opened after that restart.
 */
#include "interp/vm/vmfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interp/computed.h"
#include "interp/dicts.h"
#include "interp/fonts/fonts.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "platform/memrange.h"
#include "tests/corecontext.h"
#include "tests/memtest.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {

// --- a canonical text of the object graph ----------------------------------------------------

struct Dumper {
  // Maps the address of an array or dictionary to the number it got on first sight. Addresses
  // change between loads but the order of the walk does not, so numbers can be compared where
  // addresses cannot.
  std::map<Ref, int> seen;
  std::string Of(const PSObject& o);
  std::string Dict(const DictRecord* d);
};

// Renders one object without putting any heap address in the text. Arrays and dictionaries are
// walked on the first visit and become "@number" afterwards, which ends cycles and also shows
// sharing. Scalars print their raw value word, so two reals are equal only when their bits are.
std::string Dumper::Of(const PSObject& o) {
  char buf[64];
  std::string access = std::to_string(ObjAccess(o)) + (IsExecutable(o) ? "x" : "");
  switch (ObjType(o)) {
    case PSObjectType::Null:
      return "null";
    case PSObjectType::Integer:
    case PSObjectType::Real:
    case PSObjectType::Boolean:
    case PSObjectType::FontId:
      std::snprintf(buf, sizeof buf, "%d:%08x", static_cast<int>(ObjType(o)), o.value);
      return buf;
    case PSObjectType::Name:
      return "/" + NameText(o) + (IsExecutable(o) ? "x" : "");
    case PSObjectType::Operator:
      return "--" + (o.value ? NameText(o) : std::string()) + "#" + std::to_string(LengthOrIndex(o.tag)) + "--";
    case PSObjectType::String:
      return "(" + StringText(o) + ")" + access;
    case PSObjectType::Dictionary: {
      // An indexed dictionary holds an index rather than an address, so it prints as that index
      // with g or l and is not followed. The dictionaries themselves come into the text through
      // the dictionary tables among the roots.
      if (IsIndexedDict(o)) return "<" + std::string(IsGlobalObj(o) ? "g" : "l") + std::to_string(o.value) + ">";
      return Dict(RefTo<DictRecord>(o.value));
    }
    case PSObjectType::Array: {
      auto it = seen.find(o.value);
      // The length is part of a back reference because two arrays may start at the same address
      // with different lengths.
      if (it != seen.end()) return "@" + std::to_string(it->second) + "/" + std::to_string(ObjLength(o));
      int id = static_cast<int>(seen.size());
      // The number must be entered before the elements are walked, otherwise an array that
      // contains itself would recurse without end.
      seen[o.value] = id;
      std::string s = "[" + std::to_string(id) + ":";
      for (uint32_t i = 0; i < ObjLength(o); ++i) s += " " + Of(RefTo<PSObject>(o.value)[i]);
      return s + "]" + access;
    }
    case PSObjectType::PackedArray: {
      std::string s = "{";
      // Decoding advances the array object and shortens it until its length is 0, so the walk uses
      // a copy. Packed arrays are not entered in the map and print in full wherever they are met.
      PSObject p = o;
      while (ObjLength(p) > 0) {
        PSObject e;
        DecodePackedElement(&p, &e);
        s += " " + Of(e);
      }
      return s + "}";
    }
    case PSObjectType::Extended: {
      if (IsExtended(o, ExtSubtype::OpSetNames)) {
        NameArrayRecord* na = NameArrayOf(o);
        std::string s = "names(";
        for (uint32_t i = 0; i < na->count; ++i)
          s += na->names[i] ? " " + NameText(MakeNameObj(na->names[i], false)) : std::string(" -");
        return s + ")";
      }
      if (IsExtended(o, ExtSubtype::Computed)) {
        auto* c = RefTo<ComputedRecord>(o.value);
        return "computed(" + std::to_string(c->clientData) + " " + std::to_string(c->get) + ")";
      }
      return "ext" + std::to_string(static_cast<int>(ObjSubtype(o)));
    }
    default:
      return "type" + std::to_string(static_cast<int>(ObjType(o)));
  }
}

// Renders a dictionary by its record, sharing the numbering with arrays. Empty slots are left out,
// but maxlength is printed, so a change of capacity shows up even when the entries are equal.
std::string Dumper::Dict(const DictRecord* d) {
  Ref r = PtrToRef(d);
  auto it = seen.find(r);
  if (it != seen.end()) return "@" + std::to_string(it->second);
  int id = static_cast<int>(seen.size());
  // As with arrays, the number comes first so that a dictionary holding itself ends as a back
  // reference.
  seen[r] = id;
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < d->tableSize; ++i) {
    const DictSlot& s = DictSlots(d)[i];
    if (SlotHasKey(s)) entries.push_back(Of(s.key) + " " + Of(s.value));
  }
  // Sorting makes the entry order independent of the slots. Numbers for nested composites are
  // already given by then, in slot order.
  std::sort(entries.begin(), entries.end());
  // The collector's mark bit is not part of the graph.
  std::string out = "<<" + std::to_string(id) + ":" + std::to_string(d->maxlength) + ":" +
                    std::to_string(d->flags & ~kDictMark);
  for (const std::string& e : entries) out += " " + e;
  return out + ">>";
}

// Everything the image root reaches, the name table included.
std::string GraphText() {
  // One Dumper serves all the roots, so an object reached from two of them is numbered once and
  // its sharing is compared too. Changing the order of the roots changes the numbers.
  Dumper d;
  VMRootRecord* r = g_globalRoot;
  std::string s;
  for (const PSObject* o : {&r->globalDictTable, &r->localDictTable, &r->packageRoots, &r->opSetNameArrays,
                            &r->opSetCodes, &r->systemDict, &r->internalDict, &r->systemNameTable})
    s += d.Of(*o) + "\n";
  // Names are listed apart from the objects, with their identifiers, so that a name which kept its
  // text but changed its identifier makes the graphs differ.
  std::vector<std::string> names;
  ForEachName([](NameRecord* n, void* v) {
    static_cast<std::vector<std::string>*>(v)->push_back(std::string(reinterpret_cast<const char*>(NameText(n)),
                                                                     NameLength(n)) + "=" +
                                                         std::to_string(NameIdentifier(n)));
  }, &names);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) s += n + " ";
  s += "\nhw " + std::to_string(r->handlerHighWater) + " members " + std::to_string(r->membershipCounter);
  return s;
}

// Equal texts, or where they first differ.
::testing::AssertionResult SameGraph(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // The excerpt starts up to 60 characters before the difference: one at 500 shows from 440, one
  // at 20 from 0. When one text is a prefix of the other, the difference is at the shorter one's
  // end, which is still a valid start for substr.
  size_t from = i > 60 ? i - 60 : 0;
  return ::testing::AssertionFailure() << "graphs differ at " << i << ": got ..." << got.substr(from, 120)
                                       << "... want ..." << want.substr(from, 120) << "...";
}

// --- building, writing and loading -----------------------------------------------------------

// Global objects of every kind the image holds, reachable from systemdict.
void AddSampleObjects() {
  // The objects must be global to belong in the image, so allocation is switched here and set back
  // to local at the end.
  SelectAllocationVM(true);
  PSObject d;
  NewDict(8, &d);
  PSObject cyclic;
  NewArray(3, &cyclic);
  PSObject s = Str("a string in the image");
  StoreIntoComposite(cyclic.tag, cyclic.value, 0, &s);
  StoreIntoComposite(cyclic.tag, cyclic.value, 1, &cyclic);
  PSObject sub = cyclic;
  SetObjLength(sub, 2);
  // The second array starts 8 bytes into the first, so it is a reference to the inside of an
  // object. Relocation has to keep that offset and not just the starts of objects.
  sub.value += 8;
  StoreIntoComposite(cyclic.tag, cyclic.value, 2, &sub);
  DictPutText(d, "cyclic", cyclic);
  // The four operands pushed here become the packed array's elements: a name, a string, an integer
  // and an operator, so several element encodings pass through the image.
  PushOperand(Name("imageName"));
  PushOperand(Str("packed string"));
  PushOperand(MakeInteger(70000));
  PSObject dup;
  DictFindNoCheck(g_globalRoot->systemDict, Name("dup"), &dup);
  PushOperand(dup);
  PSObject packed;
  MakePackedArray(4, &packed);
  DictPutText(d, "packed", packed);
  DictPutText(d, "self", d);
  // With the three keys above, 43 entries go into a dictionary made for 8, so the image holds one
  // that has outgrown its first size.
  for (int i = 0; i < 40; ++i) DictPutText(d, ("grown" + std::to_string(i)).c_str(), MakeInteger(i));
  DictPutText(g_globalRoot->systemDict, "imagedata", d);
  SelectAllocationVM(false);
}

std::vector<uint8_t> WriteImage() {
  // The 8 MiB are only an upper bound. The buffer is cut to what the stream's cursor says was
  // written, so that the loader sees the image's true end.
  std::vector<uint8_t> buffer(8u << 20);
  StreamRecord* s = OpenBufferStream(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
  EXPECT_EQ(WriteVMImage(s), 1);
  buffer.resize(static_cast<size_t>(s->cursor - s->base));
  return buffer;
}

// Memory starts `shift` bytes further into the reserved range.
void StartShiftedMemory(uint32_t shift) {
  // Resets what an earlier run left in statics before new memory is set up, and the package
  // initialisation comes last because it needs that memory. The block taken for the shift is never
  // used; it only pushes the next one to a higher address.
  InstallThrowingFatalHook();
  *CurrentHandlerFrame() = nullptr;
  ResetNamedCaches();
  ResetParamSets();
  MemRangeReset();
  if (shift) MemRangeTakeBlock(shift);
  StartMemory(MemRangeTakeBlock(kTestMemoryBytes), kTestMemoryBytes);
  PageArbiter()->EnableReclaim(PageArbiter());
  ResetParamSets();
  OpenTestStreams();
  InitPackages(InitReason::ResetStatics);
}

// As the start-up does after the image: a local VM, a context, package inits.
void StartFromImage(std::vector<uint8_t>& image) {
  // The image must be loaded before the context is opened. Loading leaves allocation global, hence
  // the switch to local inside the protected call. A failed ASSERT here leaves only this helper,
  // and the calling test goes on.
  StreamRecord* in = OpenBufferStream(image.data(), static_cast<int32_t>(image.size()), 1);
  ASSERT_EQ(LoadVMImage(in), 1);
  HandlerFrame f;
  bool ok = RunProtected(f, [] {
    OpenBootstrapContext();
    SelectAllocationVM(false);
  });
  ASSERT_TRUE(ok) << "start raised " << f.code;
}

TEST(VMFileTest, AnImageLoadedAtTwoOffsetsGivesTheSameGraph) {
  StartCoreContext();
  AddSampleObjects();
  std::vector<uint8_t> image = WriteImage();
  // The text is taken after the write because the writer runs a global collection first. This is
  // the graph as the image holds it.
  std::string written = GraphText();
  ASSERT_NE(written.find("a string in the image"), std::string::npos);
  Ref firstBase = 0;
  for (uint32_t shift : {0u, 3u << 20}) {
    SCOPED_TRACE(shift);
    StartShiftedMemory(shift);
    StartFromImage(image);
    if (!firstBase) firstBase = PtrToRef(g_globalRoot);
    EXPECT_TRUE(SameGraph(GraphText(), written));
    // The loaded VM works: names, operators, new objects, a global collection.
    EXPECT_EQ(RunText("1 dup imagedata /cyclic known"), 0);
    // Running the line needs name lookup, an operator and a dictionary from the loaded VM to work
    // together. The text is compared again after both collections, which must not alter the graph.
    EXPECT_EQ(TakeOperandText(), "1 1 true");
    PushInts({1});
    PSObject packed;
    DictFindNoCheck(g_globalRoot->systemDict, Name("imagedata"), &packed);
    CollectGlobal();
    CollectLocal(g_localVM);
    EXPECT_TRUE(SameGraph(GraphText(), written));
  }
  // Without different base addresses the equal graphs would say nothing about relocation.
  EXPECT_NE(PtrToRef(g_globalRoot), firstBase);
}

// There is no live VM to compare the built image with, so the load at shift 0 sets the expected
// text and the load 5 MiB further must match it. The image has to exist in the build directory
// before the test runs.
TEST(VMFileTest, TheBuiltImageLoadsAtTwoOffsetsAlike) {
  std::vector<uint8_t> image;
  std::string path = BuildDir() + "/ps.vm";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
  std::fclose(f);
  std::string first;
  for (uint32_t shift : {0u, 5u << 20}) {
    SCOPED_TRACE(shift);
    StartShiftedMemory(shift);
    StartFromImage(image);
    std::string graph = GraphText();
    if (first.empty())
      first = graph;
    else
      EXPECT_TRUE(SameGraph(graph, first));
    CollectGlobal();
    EXPECT_TRUE(SameGraph(GraphText(), first));
  }
  // Guards against two loads that agree only because both graphs are nearly empty.
  EXPECT_NE(first.find("/start"), std::string::npos);
}

TEST(VMFileTest, TheWriterRefusesNativeState) {
  StartCoreContext();
  PSObject g;
  SelectAllocationVM(true);
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::GState), 16, &g);
  SelectAllocationVM(false);
  // The record must hang from systemdict, since the writer finds what it refuses by walking from
  // the roots.
  DictPutText(g_globalRoot->systemDict, "agstate", g);
  std::vector<uint8_t> buffer(8u << 20);
  StreamRecord* s = OpenBufferStream(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
  std::vector<uint8_t> err(256);
  StreamRecord* e = OpenBufferStream(err.data(), static_cast<int32_t>(err.size()), 0);
  SetStdStream(StdStream::Error, e);
  // The record is 16 bytes with no real graphics state in it, so the collector gets a marking
  // procedure that does nothing.
  SetGCGStateMarkProc([](Ref, GCState*) {});
  EXPECT_EQ(WriteVMImage(s), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(err.data()), e->cursor - e->base),
            "VM image refused: it holds a graphics state\n");
  // The stream writes into a local buffer, so it must be taken off the global slot before the test
  // returns.
  SetStdStream(StdStream::Error, nullptr);
}

// --- the loader's failures -------------------------------------------------------------------------

void PutWord(std::vector<uint8_t>& v, uint32_t w) {
  // Low byte first: 0x10000 becomes the bytes 00 00 01 00.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Builds a one-segment image in memory. The defaults load, and a test changes just the field it is
// about. The order is a header of 9 words, a segment record of 10, the segment's words, the pair
// count, the pairs and the trailer.
struct Image {
  uint32_t format = kVMFormatConstant;
  uint32_t allocPtr = 16;  // segment 0, offset 16
  // At most 16 words fit the 64 bytes the segment record declares.
  std::vector<uint32_t> words = {0, 0, 0, 0, 0, 0};
  // Each pair is a location and a target, both relocatable: the word at the first is set to the
  // loaded address of the second.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // A value below 8 cuts the trailer short; one above 8 would read past the array in Bytes.
  uint32_t trailerBytes = 8;
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v;
    PutWord(v, format);
    PutWord(v, kVMMarkSense);
    PutWord(v, allocPtr);
    for (int i = 0; i < 6; ++i) PutWord(v, 0);
    // one segment of 64 bytes, the words used
    PutWord(v, 0);
    PutWord(v, 0);
    // Start, end and used end of the segment as saved. With the six default words these are
    // 0x10000, 0x10040 and 0x10018.
    PutWord(v, 0x10000);
    PutWord(v, 0x10000 + 64);
    PutWord(v, 0x10000 + 4 * static_cast<uint32_t>(words.size()));
    for (int i = 0; i < 4; ++i) PutWord(v, 0);
    PutWord(v, 3);  // level byte
    for (uint32_t w : words) PutWord(v, w);
    PutWord(v, static_cast<uint32_t>(pairs.size()));
    for (auto& p : pairs) {
      PutWord(v, p.first);
      PutWord(v, p.second);
    }
    uint8_t trailer[8] = {0, 0, 0, 2, 1, 8, 0, 0};
    v.insert(v.end(), trailer, trailer + trailerBytes);
    return v;
  }
};

// Gives each test fresh memory and captures the two places the loader reports to, the error stream
// and the message stream. The buffers belong to the fixture and the streams to the restarted
// memory.
class VMFileLoadTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> err = std::vector<uint8_t>(512), msg = std::vector<uint8_t>(512);
  StreamRecord* errStream = nullptr;
  StreamRecord* msgStream = nullptr;
  void SetUp() override { Restart(); }
  // Fresh memory and fresh message streams in it.
  void Restart() {
    StartShiftedMemory(0);
    // The streams are opened and installed after the restart, because package initialisation can
    // forget the loader's message stream. Opening them anew also rewinds them, so Err and Msg
    // return only text since the last restart.
    errStream = OpenBufferStream(err.data(), static_cast<int32_t>(err.size()), 0);
    msgStream = OpenBufferStream(msg.data(), static_cast<int32_t>(msg.size()), 0);
    SetStdStream(StdStream::Error, errStream);
    SetVMFileMessageStream(msgStream);
  }
  void TearDown() override {
    // The buffers end with the fixture, so neither global slot may keep a stream into them.
    SetStdStream(StdStream::Error, nullptr);
    SetVMFileMessageStream(nullptr);
  }
  std::string Err() { return std::string(reinterpret_cast<char*>(err.data()), errStream->cursor - errStream->base); }
  std::string Msg() { return std::string(reinterpret_cast<char*>(msg.data()), msgStream->cursor - msgStream->base); }
  // Expects failure as a return value and not as a raised error; if one is raised, the expectation
  // fails and 0 is returned. The optional second argument hands out the stream so that a test can
  // see how far the loader read.
  int32_t Load(std::vector<uint8_t>& bytes, StreamRecord** in = nullptr) {
    StreamRecord* s = OpenBufferStream(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    if (in) *in = s;
    int32_t r = 0;
    HandlerFrame f;
    EXPECT_TRUE(RunProtected(f, [&] { r = LoadVMImage(s); }));
    return r;
  }
};

TEST_F(VMFileLoadTest, HeaderFailuresPrintTheLoaderTexts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* err;
  };
  Image wrong;
  // Flipping one bit is enough to differ from the constant, whatever its value.
  wrong.format ^= 1;
  std::vector<uint8_t> wrongBytes = wrong.Bytes();
  const Case cases[] = {
      {"fewer than 36 bytes", std::vector<uint8_t>(35, 0), "Failed to read shared VM header\n"},
      {"a header of another format", wrongBytes, "Invalid password in VM file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    std::vector<uint8_t> bytes = c.bytes;
    StreamRecord* in = nullptr;
    EXPECT_EQ(Load(bytes, &in), 0);
    EXPECT_EQ(Err(), c.err);
    EXPECT_EQ(Msg(), "File error while attempting to read VM!");
    if (bytes.size() > kVMFileHeaderSize) {
      // The cursor stands right after the 36 header bytes, so a wrong format is refused before any
      // segment is read. The 35-byte case cannot show this and is skipped.
      EXPECT_EQ(in->cursor - in->base, int32_t(kVMFileHeaderSize));
    }
  }
}

TEST_F(VMFileLoadTest, NoRelocationsLeaveTheBytesAndRelocateTheAllocationPointer) {
  Image img;
  // The first word looks like an address in segment 1, offset 4, but no pair names it, so it must
  // arrive unchanged. Only the pairs decide what is relocated.
  img.words = {0x01000004, 7, 9};
  std::vector<uint8_t> bytes = img.Bytes();
  ASSERT_EQ(Load(bytes), 1);
  VMSegment* s = SegmentOf(g_globalVM->first);
  EXPECT_EQ(RefTo<uint32_t>(s->start)[0], 0x01000004u);
  // The header's allocation pointer is relocated without a pair: offset 16 becomes start + 16,
  // although only 12 bytes were stored.
  EXPECT_EQ(g_globalVM->allocPtr, s->start + 16);
  EXPECT_EQ(PtrToRef(g_globalRoot), s->start);
  EXPECT_EQ(SegmentLevel(s), 3u);
  EXPECT_TRUE(g_globalVM->flags & kVMMarkSense);
  EXPECT_EQ(g_vmFormat.languageLevel, 2u);
  EXPECT_EQ(g_vmFormat.alignment, 8u);
  EXPECT_TRUE(AllocIsGlobal());
  EXPECT_EQ(Msg(), "");
}

TEST_F(VMFileLoadTest, RelocationsAndTheirChecks) {
  Image img;
  img.words = {0, 0, 0, 0};
  // Location offset 4 is word 1, and target offset 12 makes it start + 12.
  img.pairs = {{0x00000004, 0x0000000C}};
  std::vector<uint8_t> bytes = img.Bytes();
  ASSERT_EQ(Load(bytes), 1);
  VMSegment* s = SegmentOf(g_globalVM->first);
  EXPECT_EQ(RefTo<uint32_t>(s->start)[1], s->start + 12);

  struct Case {
    const char* name;
    std::pair<uint32_t, uint32_t> pair;
  } fatal[] = {
      {"a location in segment 1 of 1", {0x01000000, 0}},
      {"a target in segment 1 of 1", {0, 0x01000000}},
      {"a location past the bytes read", {16, 0}},
      {"a target past the segment's end", {0, 65}},
  };
  for (const Case& c : fatal) {
    SCOPED_TRACE(c.name);
    Restart();
    Image bad;
    bad.words = {0, 0, 0, 0};
    bad.pairs = {c.pair};
    std::vector<uint8_t> b = bad.Bytes();
    StreamRecord* in = OpenBufferStream(b.data(), static_cast<int32_t>(b.size()), 1);
    // A bad pair is a fatal error and not a return of 0, and -1 stands for no fatal error. Since
    // the load is cut off midway, each case begins with a restart.
    EXPECT_NE(FatalIdOf([&] { LoadVMImage(in); }), -1);
  }
}

TEST_F(VMFileLoadTest, AShortTrailerFailsAfterTheRelocations) {
  Image img;
  img.words = {0, 0};
  img.pairs = {{0, 4}};
  img.trailerBytes = 5;
  std::vector<uint8_t> bytes = img.Bytes();
  EXPECT_EQ(Load(bytes), 0);
  EXPECT_EQ(Msg(), "File error while attempting to read VM!");
  VMSegment* s = SegmentOf(g_globalVM->first);
  // The pair was already applied when the trailer came up short, so a failed load leaves a global
  // VM behind and does not undo it.
  EXPECT_EQ(RefTo<uint32_t>(s->start)[0], s->start + 4);
}

TEST_F(VMFileLoadTest, ShortSegmentsAndTablesFail) {
  Image img;
  img.words = {1, 2, 3};
  img.pairs = {{0, 4}, {4, 8}};
  std::vector<uint8_t> whole = img.Bytes();
  // Cut in the segment record, in the segment bytes, in the count, in the pairs.
  for (size_t cut : {40u, 80u, 84u, 90u, 102u, 110u}) {
    SCOPED_TRACE(cut);
    Restart();
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(Msg(), "File error while attempting to read VM!");
  }
}

}  // namespace
