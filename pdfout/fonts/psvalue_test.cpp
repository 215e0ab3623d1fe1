// Tests of the PostScript value writer and the text keys of simple objects.
#include "pdfout/fonts/psvalue.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// Checks the value writer and the key texts against objects made by running PostScript snippets in
// the interpreter. A row's source text goes through Value, which takes the result off the operand
// stack, and the output is compared with the expected text. The writer's output is caught in a
// memory buffer, while keys go straight into a local array.
class PSValues : public OutputTest {
 protected:
  PSObject Value(const char* text) {
    EXPECT_EQ(RunText(text), 0) << text;
    return PopOperand();
  }
};

TEST_F(PSValues, ValueText) {
  struct Row {
    const char* object;
    const char* text;
  } rows[] = {
      {"{1 2 add}", "{1 2 add}"},
      {"[1 /a (b)]", "[1 /a (b)]"},
      {"[{0.5 sub} /Name? ((nested))]", "[{0.5 sub} /Name? ((nested))]"},
      {"/x cvx", "x"},
      {"-3.25", "-3.25"},
      {"[]", "[]"},
  };
  for (const Row& r : rows) {
    PSObject o = Value(r.object);
    static uint8_t buffer[256];
    StreamRecord* s = OpenBufferStream(buffer, sizeof buffer, 0);
    WritePSValueText(s, o);
    // The writer adds no NUL, so the text's length comes from how far the stream's cursor has
    // moved from the buffer's start.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer)), r.text) << r.object;
    s->procs->Close(s);
  }
}

TEST_F(PSValues, KeyTexts) {
  struct Row {
    const char* object;
    const char* key;
  } rows[] = {
      {"65", "i65"},          {"0.1", "r0.1"},  {"(a#b c) cvn", "a#23b#20c"}, {"(str ing)", "sstr#20ing"},
      {"true", "null"},       {"[1]", "null"},  {"-2.00004", "r-2"},
  };
  for (const Row& r : rows) {
    char key[kObjectKeyTextSize];
    int32_t n = ObjectKeyText(Value(r.object), key);
    EXPECT_EQ(std::string(key, static_cast<size_t>(n)), r.key) << r.object;
  }
  // At most 255 characters after the "s" of a long string, never a cut escape.
  std::string text = "(" + std::string(253, 'n') + " x)";
  // The blank would escape to "#20" and bring the 253 characters to 256, over the limit of 255.
  // The whole escape is dropped and the text ends there, so the length is 254 with the "s".
  PSObject string = Value(text.c_str());
  char key[kObjectKeyTextSize];
  EXPECT_EQ(ObjectKeyText(string, key), 254);
  EXPECT_EQ(std::string(key), "s" + std::string(253, 'n'));
}

}  // namespace
