// Option value text: parsing, edits, sorting and writing without an interpreter.
#include "converter/optionvalue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A parsed value that frees itself.
struct Parsed {
  // Stays null when the text holds no value, so the destructor may hand null to FreeOptionValue.
  OptionValue* v = nullptr;
  // Points into the caller's text, which has to outlive this object.
  const char* rest = nullptr;
  // rest starts at the text and is then moved on by the parser, so afterwards it shows where the
  // value ended.
  explicit Parsed(const char* text) : rest(text) { v = ParseOptionValue(&rest); }
  ~Parsed() { FreeOptionValue(v); }
};

// The parsed text written back in one line: kinds marked, for comparisons.
std::string Shape(const OptionValue* v) {
  // A failed parse gets a shape of its own, so it can stand in the same table as the parsed
  // values.
  if (!v) return "none";
  switch (v->kind) {
    case kOptionInteger: return "i" + std::to_string(v->integer);
    // std::to_string gives six decimals, so .5 becomes r0.500000.
    case kOptionReal: return "r" + std::to_string(v->real);
    case kOptionBoolean: return v->boolean ? "T" : "F";
    case kOptionName: return "n(" + std::string(v->text) + ")";
    case kOptionWord: return "w(" + std::string(v->text) + ")";
    case kOptionString: return "s(" + std::string(v->text) + ")";
    case kOptionHex: return "h(" + std::string(v->text) + ")";
    case kOptionArray: {
      std::string s = "[";
      // The items come from walking the list, the number after the bracket from count. An edit
      // that changes one without the other therefore shows up as a different shape.
      for (OptionArrayItem* i = v->array->first; i; i = i->next) s += " " + Shape(i->value);
      return s + " ]" + std::to_string(v->array->count);
    }
    case kOptionDict: {
      std::string s = "<<";
      // Keys are printed in list order with their slash, so the comparison also catches an entry
      // that has moved.
      for (OptionDictEntry* e = v->dict->first; e; e = e->next) s += " " + std::string(e->key) + ":" + Shape(e->value);
      return s + " >>" + std::to_string(v->dict->count);
    }
  }
  // Reached only by a kind outside the enum, as each listed kind returns above.
  return "?";
}

// Each row gives a text, the shape of its first value and the text left behind it. For "12]" the
// integer ends at the bracket, which stays unread.
TEST(OptionValue, ParsesTheTokenForms) {
  const struct {
    const char* text;
    const char* shape;
    const char* rest;  // what stays after the value
  } cases[] = {
      {"[ ]", "[ ]0", ""},
      {"<< >>", "<< >>0", ""},
      {"<<  \n\t", "none", nullptr},
      {"<<", "none", nullptr},
      {"", "none", nullptr},
      {"  \r\n", "none", nullptr},
      {"[/a/b]", "[ n(a) n(b) ]2", ""},
      {"[12]", "[ i12 ]1", ""},
      {"12]", "i12", "]"},
      {"true false True", "T", " false True"},
      {"True", "w(True)", ""},
      {"falsehood", "w(falsehood)", ""},
      {"[(two words) 7]", "[ s(two words) i7 ]2", ""},
      {"<0a1b> x", "h(0a1b)", " x"},
      {"-5", "i-5", ""},
      {"-", "none", nullptr},
      {"1.5.2", "none", nullptr},
      {".5", "r0.500000", ""},
      {"-0.25/x", "r-0.250000", "/x"},
      {"/", "n()", ""},
      {"//a", "n()", "/a"},
      {"{ } x", "w({)", " } x"},
      {"%c", "w(%c)", ""},
      {"99999999999", "none", nullptr},
      {"[1 2", "none", nullptr},
      {"[1 -]", "none", nullptr},
      {"<< /a >>", "none", nullptr},
      {"<< /a", "none", nullptr},
      {"<< /a 1 /b", "none", nullptr},
      {"<</K -1>>", "<< /K:i-1 >>1", ""},
      {"<</HWResolution [600 600] /PageSize [612 792]>> setpagedevice",
       "<< /HWResolution:[ i600 i600 ]2 /PageSize:[ i612 i792 ]2 >>2", " setpagedevice"},
      {"<< /a << /b [ << >> ] >> >>", "<< /a:<< /b:[ << >>0 ]1 >>1 >>1", ""},
      {"(no end", "w((no)", " end"},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(Shape(p.v), c.shape) << c.text;
    // The rows without a value leave rest null, so where the cursor stands after a failure is not
    // pinned down here.
    if (c.rest) {
      EXPECT_STREQ(p.rest, c.rest) << c.text;
    }
  }
}

TEST(OptionValue, DeepNestingIsMalformedNotACrash) {
  // None of these brackets is closed, so the text is malformed at whatever depth the parser gives
  // up. What counts is that the call returns at all instead of running out of stack.
  std::string deep(100000, '[');
  Parsed a(deep.c_str());
  EXPECT_EQ(a.v, nullptr);
  // The other side of the check: fifty closed levels must still parse, so a depth limit may not be
  // set below that.
  std::string fine = std::string(50, '[') + std::string(50, ']');
  Parsed b(fine.c_str());
  EXPECT_NE(b.v, nullptr);
}

TEST(OptionValue, AccessorsAnswerTheirCodes) {
  // /I stands twice on purpose, with 3 and then 4, to show which entry a lookup finds.
  Parsed p("<< /I 3 /R 0.5 /B true /N /Avg /A [1 2.5 /x true] /D << >> /I 4 >>");
  ASSERT_NE(p.v, nullptr);
  OptionDict* d = p.v->dict;
  int32_t i = 0;
  float f = 0;
  const char* n = nullptr;
  OptionArray* a = nullptr;
  OptionDict* inner = nullptr;
  EXPECT_EQ(GetDictInt(d, "/I", &i), kOptionOk);
  EXPECT_EQ(i, 3);  // the first of two
  // A real is not cut down to an integer, while GetDictNumber below takes both kinds and turns the
  // integer 3 into 3.0.
  EXPECT_EQ(GetDictInt(d, "/R", &i), kOptionWrongKind);
  EXPECT_EQ(GetDictNumber(d, "/R", &f), kOptionOk);
  EXPECT_FLOAT_EQ(f, 0.5f);
  EXPECT_EQ(GetDictNumber(d, "/I", &f), kOptionOk);
  EXPECT_FLOAT_EQ(f, 3.0f);
  EXPECT_EQ(GetDictNumber(d, "/B", &f), kOptionWrongKind);
  EXPECT_EQ(GetDictBool(d, "/B", &i), kOptionOk);
  EXPECT_EQ(GetDictName(d, "/N", &n), kOptionOk);
  EXPECT_STREQ(n, "Avg");
  EXPECT_EQ(GetDictName(d, "/n", &n), kOptionNotFound);  // case counts
  EXPECT_EQ(GetDictDict(d, "/D", &inner), kOptionOk);
  EXPECT_EQ(GetDictDict(d, "/A", &inner), kOptionWrongKind);
  ASSERT_EQ(GetDictArray(d, "/A", &a), kOptionOk);
  EXPECT_EQ(GetArrayInt(a, 1, &i), kOptionOk);
  EXPECT_EQ(GetArrayNumber(a, 2, &f), kOptionOk);
  EXPECT_FLOAT_EQ(f, 2.5f);
  // Of the four items, -1 is true and -2 is /x. The name comes back without its slash, unlike a
  // dictionary key.
  EXPECT_EQ(GetArrayName(a, -2, &n), kOptionOk);
  EXPECT_STREQ(n, "x");
  EXPECT_EQ(GetArrayBool(a, -1, &i), kOptionOk);
  EXPECT_EQ(GetArrayInt(a, 5, &i), kOptionNotFound);
  // With four items -4 would be the first, so -5 lies before the start.
  EXPECT_EQ(GetArrayInt(a, -5, &i), kOptionNotFound);
  // Positions start at 1 and -1, so 0 names no item here, though InsertArrayItemFromText takes it
  // as the end.
  EXPECT_EQ(GetArrayInt(a, 0, &i), kOptionNotFound);
  // Item 4 exists but is a boolean, so the answer is about its kind and not its position.
  EXPECT_EQ(GetArrayInt(a, 4, &i), kOptionWrongKind);
  EXPECT_EQ(GetWord(nullptr, &n), kOptionNotFound);
  EXPECT_EQ(GetArray(p.v, &a), kOptionWrongKind);
}

// Runs one tree through a chain of edits, so each expectation depends on the edits above it.
TEST(OptionValue, EditsKeepCountsAndOrder) {
  Parsed p("<< /b [2] /a 1 >>");
  ASSERT_NE(p.v, nullptr);
  OptionDict* d = p.v->dict;
  OptionArray* a = nullptr;
  ASSERT_EQ(GetDictArray(d, "/b", &a), kOptionOk);
  // From [2], the three inserts give [1 2], then [1 2 /end], then [1 2 3 /end].
  EXPECT_EQ(InsertArrayItemFromText(a, 1, "1"), kOptionOk);
  EXPECT_EQ(InsertArrayItemFromText(a, 0, "/end"), kOptionOk);
  EXPECT_EQ(InsertArrayItemFromText(a, -1, "3"), kOptionOk);  // before the last
  EXPECT_EQ(InsertArrayItemFromText(a, 7, "9"), kOptionNotFound);
  // Empty text parses to no value, which is answered as not found and leaves the array as it was.
  EXPECT_EQ(InsertArrayItemFromText(a, 1, ""), kOptionNotFound);
  EXPECT_EQ(Shape(p.v), "<< /b:[ i1 i2 i3 n(end) ]4 /a:i1 >>2");
  // For a deletion -1 is the last item itself, here /end. Three items remain, so position 4 no
  // longer exists on the next line.
  EXPECT_EQ(DeleteArrayItem(a, -1), kOptionOk);
  EXPECT_EQ(DeleteArrayItem(a, 4), kOptionNotFound);
  // The array a belonged to the old value of /b, so it must not be used from here on.
  EXPECT_EQ(ReplaceDictEntryFromText(d, "/b", "<< >>"), kOptionOk);
  EXPECT_EQ(Shape(p.v), "<< /a:i1 /b:<< >>0 >>2");  // the replaced key moved to the end
  // /a holds an integer, so the entry stays and can still be deleted two lines below.
  EXPECT_EQ(DeleteDictEntryIfEmpty(d, "/a"), kOptionWrongKind);
  EXPECT_EQ(DeleteDictEntryIfEmpty(d, "/b"), kOptionOk);
  EXPECT_EQ(ReplaceDictEntryFromText(d, "/a", nullptr), kOptionOk);  // only deletes
  EXPECT_EQ(DeleteDictEntry(d, "/a"), kOptionNotFound);
  EXPECT_EQ(Shape(p.v), "<< >>0");
  EXPECT_EQ(AppendDictEntryFromText(d, "/x", "1"), kOptionOk);
  EXPECT_EQ(AppendDictEntryFromText(d, "/x", "2"), kOptionOk);  // no duplicate check
  EXPECT_EQ(Shape(p.v), "<< /x:i1 /x:i2 >>2");
}

TEST(OptionValue, ReplaceThenSortRestoresByteOrder) {
  Parsed p("<< /ASCII85EncodePages false /AlwaysEmbed [ true ] /Z << /b 1 /B 2 /a [ /z /y ] >> >>");
  ASSERT_NE(p.v, nullptr);
  OptionDict* d = p.v->dict;
  // The replaced entry goes to the end, which leaves /AlwaysEmbed first until the sort.
  ASSERT_EQ(ReplaceDictEntryFromText(d, "/ASCII85EncodePages", "true"), kOptionOk);
  EXPECT_STREQ(d->first->key, "/AlwaysEmbed");
  SortOptionDict(d);
  // In byte order capitals come before small letters: /AS before /Al, and /B before /a and /b. The
  // inner dictionary is sorted too, but the array keeps /z before /y because its order is part of
  // the value.
  EXPECT_EQ(Shape(p.v), "<< /ASCII85EncodePages:T /AlwaysEmbed:[ T ]1 /Z:<< /B:i2 /a:[ n(z) n(y) ]2 /b:i1 >>3 >>3");
}

TEST(OptionValue, AValueMadeWithoutTextReplacesLikeParsedText) {
  Parsed p("<< /L 1.2 /M true >>");
  ASSERT_NE(p.v, nullptr);
  OptionDict* d = p.v->dict;
  // The dictionary owns the new real from this call on, so the test never frees it.
  ASSERT_EQ(ReplaceDictEntry(d, "/L", NewOptionReal(1.1f)), kOptionOk);
  EXPECT_EQ(Shape(p.v), "<< /M:T /L:r" + std::to_string(1.1f) + " >>2");  // moved to the end, as from text
  EXPECT_EQ(OptionValueText(p.v), "<<\n  /M true\n  /L 1.100000\n>>");
  // Without memory for the value nothing changes; a dictionary that is none
  // takes nothing and frees the value (the leak check of sanitised builds).
  EXPECT_EQ(ReplaceDictEntry(d, "/M", nullptr), kOptionNoMemory);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(ReplaceDictEntry(nullptr, "/M", NewOptionReal(2.0f)), kOptionNotFound);
}

TEST(OptionValue, WritesIndentedTextOfItsMeasuredLength) {
  // The outermost value closes on a line of its own, while a nested one closes behind its last
  // item. An empty nested array is "[ ]" on one line, an empty outermost one takes two.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"<< /Q [ 1 /x ] >>", "<<\n  /Q [\n    1\n    /x ]\n>>"},
      {"[ ]", "[\n]"},
      {"<< >>", "<<\n>>"},
      {"<< /D << /K -1 /E [ ] >> >>", "<<\n  /D <<\n    /K -1\n    /E [ ] >>\n>>"},
      {"1.1", "1.100000"},
      {"[ true (a b) <0f> Word /N -3 0.375 ]",
       "[\n  true\n  (a b)\n  <0f>\n  Word\n  /N\n  -3\n  0.375000\n]"},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    ASSERT_NE(p.v, nullptr) << c.text;
    std::string out = OptionValueText(p.v);
    EXPECT_EQ(out, c.written) << c.text;
    // Measuring and writing must agree for any starting indent, not just the one OptionValueText
    // uses.
    for (int32_t indent : {0, 2, 6}) {
      // Eight extra characters of '#' act as a guard behind the measured length.
      std::string buffer(static_cast<size_t>(MeasureOptionValue(p.v, indent)) + 8, '#');
      int32_t n = WriteOptionValue(p.v, buffer.data(), indent);
      EXPECT_EQ(n, MeasureOptionValue(p.v, indent)) << c.text;
      // The guard must be whole, so not even a terminating zero may follow the text.
      EXPECT_EQ(buffer.substr(static_cast<size_t>(n)), "########") << c.text;  // nothing past the measure
    }
    // What is written parses back to the same tree.
    Parsed again(out.c_str());
    EXPECT_EQ(Shape(again.v), Shape(p.v)) << c.text;
  }
}

}  // namespace
