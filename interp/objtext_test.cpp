/*
 * Checks the exact text WriteObjectText produces, blanks included, by writing single objects into
 * a memory buffer and comparing the result. TextOf does the writing; the main test drives it from
 * a table of constructors, depths and expected strings. Two further tests cover a dictionary
 * reached through the local root and a type tag the writer does not know. All of them run in the
 * CoreTest fixture, since the objects need working stacks, names and VM.
 */
#include "interp/objtext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interp/dicts.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {

using ObjTextTest = CoreTest;

// The text's length is the distance the stream cursor has moved, so it has to be copied out before
// FreeStream releases the record. The buffer also bounds the output: a dump of more than 4096
// bytes does not fit.
std::string TextOf(const PSObject& o, int32_t depth) {
  uint8_t buffer[4096];
  StreamRecord* s = OpenBufferStream(buffer, sizeof buffer, 0);
  EXPECT_NE(s, nullptr);
  WriteObjectText(o, depth, s);
  std::string text(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer));
  FreeStream(s);
  return text;
}

TEST_F(ObjTextTest, EveryTypeAsTheDumpShowsIt) {
  // Two dictionaries serve several rows: d1 maps /k to 7, and nested maps /in to d1. At depth 1
  // nested shows d1 as --dict--, and at depth 2 it shows d1's own entry.
  PSObject d1;
  NewDict(4, &d1);
  PSObject key = Name("k"), value = MakeInteger(7);
  DictPut(d1, &key, &value);
  PSObject nested;
  NewDict(4, &nested);
  PSObject inner = Name("in");
  DictPut(nested, &inner, &d1);

  // Each row holds a function and not a finished object, so that objects are built one at a time
  // inside the loop, where a PostScript error can be tied to the row's name.
  struct Row {
    const char* name;
    std::function<PSObject()> make;
    int32_t depth;
    const char* expected;
  };
  // The rows with 32 and 40 bytes sit on both sides of the string limit. The array rows nested to
  // depth 2 show the cut at the third level, where the innermost array is no longer opened.
  const Row rows[] = {
      {"null", [] { return MakeNull(); }, 1, "--null-- "},
      {"integer", [] { return MakeInteger(-42); }, 1, "-42 "},
      {"real", [] { return MakeReal(1.5f); }, 1, "1.500000 "},
      {"negative real", [] { return MakeReal(-0.25f); }, 1, "-0.250000 "},
      {"true", [] { return MakeBool(true); }, 1, "true "},
      {"false", [] { return MakeBool(false); }, 1, "false "},
      {"literal name", [] { return Name("abc"); }, 1, "/abc "},
      {"executable name", [] { return Name("abc", true); }, 1, "abc "},
      {"empty literal name", [] { return Name(""); }, 1, "/ "},
      {"operator", [] { return SystemOperator("add"); }, 1, "add "},
      {"empty string", [] { return Str(""); }, 1, "() "},
      {"short string", [] { return Str("hello world"); }, 1, "(hello world) "},
      {"32-byte string", [] { return Str("0123456789abcdef0123456789ABCDEF"); }, 1,
       "(0123456789abcdef0123456789ABCDEF) "},
      {"40-byte string", [] { return Str("0123456789abcdef0123456789ABCDEFtail0000"); }, 1,
       "(0123456789abcdef0123456789ABCDEF...) "},
      {"dictionary at depth 0", [&] { return d1; }, 0, "--dict-- "},
      {"dictionary", [&] { return d1; }, 1, "<</k 7 >> "},
      {"nested dictionary at depth 1", [&] { return nested; }, 1, "<</in --dict-- >> "},
      {"nested dictionary at depth 2", [&] { return nested; }, 2, "<</in <</k 7 >> >> "},
      {"empty dictionary", [] { PSObject d; NewDict(1, &d); return d; }, 1, "<<>> "},
      {"array at depth 0", [] { return ArrayOf({MakeInteger(1)}); }, 0, "} "},
      {"array", [] { return ArrayOf({MakeInteger(1), Name("x"), Str("s")}); }, 1, "[1 /x (s) ] "},
      {"empty array", [] { return ArrayOf({}); }, 1, "[] "},
      {"procedure", [] { return ArrayOf({MakeInteger(1), Name("add", true)}, true); }, 1, "{1 add } "},
      {"nested array cut at depth", [] { return ArrayOf({ArrayOf({ArrayOf({MakeInteger(3)})})}); }, 2, "[[} ] ] "},
      {"nested array", [] { return ArrayOf({ArrayOf({MakeInteger(3)})}); }, 2, "[[3 ] ] "},
      {"packed array at depth 0", [] { return PackedOf({MakeInteger(1)}); }, 0, "--packed array-- "},
      {"packed array", [] { return PackedOf({MakeInteger(1), MakeInteger(300), Name("n"), MakeReal(0.5f)}); }, 1,
       "[1 300 /n 0.500000 ] "},
      {"packed procedure", [] { return PackedOf({Name("dup", true), MakeBool(true)}, true); }, 1, "{dup true } "},
      {"file", [] { return MakeFileObj(0, 0, false, 0); }, 1, ""},
      {"font identifier", [] { return MakeFontId(0); }, 1, "--font-- "},
      {"mark", [] { return MakeMark(); }, 1, "{"},
      {"save", [] { return MakeSaveObj(0, false, 0); }, 1, "--save-- "},
      {"gstate", [] { return MakeGStateObj(0, false, 0); }, 1, "--gstate-- "},
      {"condition", [] { return MakeExtendedObj(ExtSubtype::Condition, 0, 0, false, 0); }, 1, "--condition-- "},
      {"lock", [] { return MakeExtendedObj(ExtSubtype::Lock, 0, 0, false, 0); }, 1, "--lock-- "},
      {"name array", [] { return MakeExtendedObj(ExtSubtype::OpSetNames, 0, 0, false, 0); }, 1, "--name array-- "},
      {"computed entry", [] { return MakeExtendedObj(ExtSubtype::Computed, 0, 0, false, 0); }, 1, "--magic-- "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PSObject o;
    // Raised answers 0 when no error was raised; a failed constructor ends the test here, before
    // an unset object could be dumped.
    ASSERT_EQ(Raised([&] { o = r.make(); }), 0);
    EXPECT_EQ(TextOf(o, r.depth), r.expected);
  }
}

// The dictionary object comes from the local root and not from NewDict, so the writer has to
// resolve it to find its slots. The test searches for the entry and does not compare the whole
// text, since userdict may hold other entries as well.
TEST_F(ObjTextTest, IndexedDictionaryShowsItsContents) {
  PSObject user = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  PSObject key = Name("only"), value = MakeBool(true);
  DictPut(user, &key, &value);
  EXPECT_NE(TextOf(user, 1).find("/only true "), std::string::npos);
}

// The tag is forged with type 11, which has no case in the writer's switch, so the call must end
// in the fatal error of the default branch.
TEST_F(ObjTextTest, UnknownTypeIsFatal) {
  PSObject odd{MakeTag(static_cast<PSObjectType>(11)), 0};
  EXPECT_EQ(FatalIdOf([&] { TextOf(odd, 1); }), 0x21300001);
}

}  // namespace
