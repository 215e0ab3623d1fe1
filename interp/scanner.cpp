// The scanner: PostScript text and binary tokens from a stream or a string, turned into objects.
#include "interp/scanner.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/base/numconv.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/stream/lfskip.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/sysnames.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

namespace {

// --- character classes -------------------------------------------------------------------

enum : uint8_t {
  // No byte maps to this class. The loops pick it when the read returns a negative value, so end
  // of data goes through the same table as ordinary bytes.
  C_EOD = 0,
  C_CR,
  C_LF,
  C_FF,
  C_SPACE,  // NUL, TAB, space
  C_PERCENT,
  C_BACKSLASH,
  C_LPAREN,
  C_RPAREN,
  C_LT,
  C_GT,
  C_TILDE,
  C_LBRACE,
  C_RBRACE,
  C_LBRACKET,
  C_RBRACKET,
  C_SLASH,
  C_SIGN,
  C_POINT,
  C_SHARP,
  // Kept apart from 8 and 9 because an octal escape takes only 0-7. In a string, \18 gives byte 1
  // followed by the character 8.
  C_OCTAL,
  C_DIGIT89,
  // A class of its own because this letter can start an exponent after digits, while it still
  // counts as a hex digit, a radix digit and a name character.
  C_E,
  C_BF,
  C_NRT,
  C_HEXLETTER,
  C_LETTER,
  C_OTHER,
  C_BINHIGH,   // 132 134 138 143
  C_BINLOW,    // 133 135 139 144
  C_BINONE,    // 136 140 141 142 145-148
  C_BINFIXED,  // 137
  C_BINSEQ,    // 128-131 149
  C_BINBAD,    // 150-159
  kClassCount
};

// Bytes of 128 and above fall through to C_OTHER, so with the text table they are ordinary name
// characters.
constexpr uint8_t TextClassOf(uint32_t b) {
  switch (b) {
    case 13: return C_CR;
    case 10: return C_LF;
    case 12: return C_FF;
    case 0: case 9: case 32: return C_SPACE;
    case '%': return C_PERCENT;
    case '\\': return C_BACKSLASH;
    case '(': return C_LPAREN;
    case ')': return C_RPAREN;
    case '<': return C_LT;
    case '>': return C_GT;
    case '~': return C_TILDE;
    case '{': return C_LBRACE;
    case '}': return C_RBRACE;
    case '[': return C_LBRACKET;
    case ']': return C_RBRACKET;
    case '/': return C_SLASH;
    case '+': case '-': return C_SIGN;
    case '.': return C_POINT;
    case '#': return C_SHARP;
    case '8': case '9': return C_DIGIT89;
    case 'E': case 'e': return C_E;
    case 'b': case 'f': return C_BF;
    case 'n': case 'r': case 't': return C_NRT;
    case 'A': case 'B': case 'C': case 'D': case 'F': case 'a': case 'c': case 'd': return C_HEXLETTER;
    default: break;
  }
  if (b >= '0' && b <= '7') return C_OCTAL;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return C_LETTER;
  return C_OTHER;
}

// Differs from the text classes only for 128-159. Bytes from 160 up still reach TextClassOf and
// come out as C_OTHER.
constexpr uint8_t BinaryClassOf(uint32_t b) {
  switch (b) {
    case 132: case 134: case 138: case 143: return C_BINHIGH;
    case 133: case 135: case 139: case 144: return C_BINLOW;
    case 136: case 140: case 141: case 142: case 145: case 146: case 147: case 148: return C_BINONE;
    case 137: return C_BINFIXED;
    case 128: case 129: case 130: case 131: case 149: return C_BINSEQ;
    default: break;
  }
  if (b >= 150 && b <= 159) return C_BINBAD;
  return TextClassOf(b);
}

// A struct around the array, because a function cannot return a bare array by value and
// BuildClasses has to.
struct ClassTable {
  uint8_t c[256];
};
constexpr ClassTable BuildClasses(bool binary) {
  ClassTable t{};
  for (uint32_t b = 0; b < 256; ++b) t.c[b] = binary ? BinaryClassOf(b) : TextClassOf(b);
  return t;
}
constexpr ClassTable kTextClasses = BuildClasses(false);
constexpr ClassTable kBinaryClasses = BuildClasses(true);

// --- states and actions ----------------------------------------------------------------

enum : uint8_t {
  // The numeric order matters. ScanLoop treats states up to S_LINE as "between tokens" and resets
  // the token there, and BuildRows walks S_SIGN to S_IMMNAME as one range, split at S_SLASH. A new
  // state must be placed with these ranges in mind.
  S_MID = 0,       // middle of a line
  S_LINE,          // start of a line: every scan begins here
  S_COMMENT,
  S_LINECOMMENT,   // after a % that began a line
  S_SIGN,
  S_INT,
  S_POINT,         // after a leading point
  S_FRAC,
  S_EXPLETTER,
  S_EXPSIGN,
  S_EXP,
  S_RADIXMARK,
  S_RADIX,
  S_NAME,
  S_SLASH,
  S_LITNAME,
  S_IMMNAME,       // after //
  S_STRING,
  S_ESCAPE,
  S_OCT1,
  S_OCT2,
  S_LT,
  S_HEX,
  S_A85,
  S_A85TILDE,
  S_GT,
  kStateCount
};

enum : uint8_t {
  A_SKIP = 0,
  A_EOD,         // end of data between tokens
  A_DSC,         // the second byte of a comment that began a line
  A_ACCUM,       // a byte of a number or name
  A_SHARP,       // # after decimal digits
  A_RADIXDIGIT,
  A_END,         // the byte ends a number or name
  A_SELF,        // [ ] { }
  A_STROPEN,
  A_STRNEST,
  A_STRCLOSE,
  A_STRCHAR,
  A_STRCR,
  A_ESCAPE,
  A_ESCCR,
  A_OCTDIGIT,
  A_OCTEND,      // the byte ends an octal escape and is read again
  A_HEXDIGIT,
  A_HEXEND,
  A_DICTOPEN,
  A_A85DIGIT,
  A_A85END,
  A_DICTCLOSE,
  A_BINARY,
  A_SYNTAX,
  A_EODSYNTAX,   // end of data inside a token
  kActionCount
};

// The action runs while the old state is still current. The next state is a default that the
// action may replace, as closing a string or a bad radix digit does.
struct Entry {
  uint8_t action;
  uint8_t next;
};
struct Rows {
  Entry e[kStateCount][kClassCount];
};

constexpr uint8_t kWhite[] = {C_CR, C_LF, C_FF, C_SPACE};
constexpr uint8_t kDelimiters[] = {C_PERCENT, C_LPAREN, C_RPAREN, C_LT,       C_GT,
                                   C_LBRACE,  C_RBRACE, C_LBRACKET, C_RBRACKET, C_SLASH};
// The text class table does not produce these classes, so their table entries matter only when a
// scan uses the binary table.
constexpr uint8_t kBinaryStarts[] = {C_BINHIGH, C_BINLOW, C_BINONE, C_BINFIXED, C_BINSEQ, C_BINBAD};
// The classes that can continue a name. White space, delimiters, binary token bytes and end of
// data are left out and so end it.
constexpr uint8_t kRegular[] = {C_BACKSLASH, C_TILDE, C_SIGN, C_POINT, C_SHARP,     C_OCTAL, C_DIGIT89,
                                C_E,         C_BF,    C_NRT,  C_HEXLETTER, C_LETTER, C_OTHER};
constexpr uint8_t kDigits[] = {C_OCTAL, C_DIGIT89};
// Candidate radix digits, wide enough for base 36. Whether a digit suits the actual base is tested
// by the action, since the table does not know the base.
constexpr uint8_t kAlnum[] = {C_OCTAL, C_DIGIT89, C_E, C_BF, C_NRT, C_HEXLETTER, C_LETTER};
constexpr uint8_t kHexDigits[] = {C_OCTAL, C_DIGIT89, C_E, C_BF, C_HEXLETTER};

// Each row is first filled with a default and then overridden entry by entry. Later calls win, so
// moving a row or group call below its exceptions would wipe them out.
constexpr Rows BuildRows() {
  Rows r{};
  auto set = [&](uint8_t s, uint8_t c, uint8_t a, uint8_t n) { r.e[s][c] = Entry{a, n}; };
  auto row = [&](uint8_t s, uint8_t a, uint8_t n) {
    for (uint8_t c = 0; c < kClassCount; ++c) set(s, c, a, n);
  };
  auto group = [&](uint8_t s, const auto& cs, uint8_t a, uint8_t n) {
    for (uint8_t c : cs) set(s, c, a, n);
  };

  // Between tokens.
  for (uint8_t s : {S_MID, S_LINE}) {
    // The default makes any other regular byte, a backslash or tilde included, the start of a
    // name.
    row(s, A_ACCUM, S_NAME);
    set(s, C_EOD, A_EOD, s);
    set(s, C_CR, A_SKIP, S_LINE);
    set(s, C_LF, A_SKIP, S_LINE);
    set(s, C_FF, A_SKIP, S_MID);
    set(s, C_SPACE, A_SKIP, S_MID);
    set(s, C_PERCENT, A_SKIP, s == S_LINE ? S_LINECOMMENT : S_COMMENT);
    set(s, C_LPAREN, A_STROPEN, S_STRING);
    set(s, C_RPAREN, A_SYNTAX, S_MID);
    set(s, C_LT, A_SKIP, S_LT);
    set(s, C_GT, A_ACCUM, S_GT);
    for (uint8_t c : {C_LBRACE, C_RBRACE, C_LBRACKET, C_RBRACKET}) set(s, c, A_SELF, S_MID);
    set(s, C_SLASH, A_SKIP, S_SLASH);
    set(s, C_SIGN, A_ACCUM, S_SIGN);
    set(s, C_POINT, A_ACCUM, S_POINT);
    group(s, kDigits, A_ACCUM, S_INT);
    group(s, kBinaryStarts, A_BINARY, S_MID);
  }

  // Comments.
  row(S_COMMENT, A_SKIP, S_COMMENT);
  // Only the byte right after a line-starting % takes this action, and the state then becomes
  // S_COMMENT. A line end, white space or end of data in that place has its own entry below.
  row(S_LINECOMMENT, A_DSC, S_COMMENT);
  for (uint8_t s : {S_COMMENT, S_LINECOMMENT}) {
    set(s, C_EOD, A_EOD, S_MID);
    set(s, C_CR, A_SKIP, S_LINE);
    set(s, C_LF, A_SKIP, S_LINE);
    set(s, C_FF, A_SKIP, S_MID);
  }
  set(S_LINECOMMENT, C_SPACE, A_SKIP, S_COMMENT);

  // Numbers and names: a byte that breaks the number syntax makes a name.
  for (uint8_t s = S_SIGN; s <= S_IMMNAME; ++s) {
    // White space, delimiters, binary bytes and end of data end the token. What the token becomes
    // depends on the state it ended in, see TextToken.
    row(s, A_END, S_MID);
    // For the number states this is the fallback to a name: 12a starts in S_INT and goes to S_NAME
    // at the a. The slash states stay as they are, so their names keep their kind.
    group(s, kRegular, A_ACCUM, s >= S_SLASH ? s : static_cast<uint8_t>(S_NAME));
  }
  group(S_SIGN, kDigits, A_ACCUM, S_INT);
  set(S_SIGN, C_POINT, A_ACCUM, S_POINT);
  // An integer followed by a point goes straight to S_FRAC, so "4." is a real without fraction
  // digits. A point with no digits around it stays in S_POINT and ends as a name.
  group(S_INT, kDigits, A_ACCUM, S_INT);
  set(S_INT, C_POINT, A_ACCUM, S_FRAC);
  set(S_INT, C_E, A_ACCUM, S_EXPLETTER);
  set(S_INT, C_SHARP, A_SHARP, S_RADIXMARK);
  // A second point has no entry in S_FRAC beyond the fallback, so 1.2.3 is a name.
  group(S_POINT, kDigits, A_ACCUM, S_FRAC);
  group(S_FRAC, kDigits, A_ACCUM, S_FRAC);
  set(S_FRAC, C_E, A_ACCUM, S_EXPLETTER);
  set(S_EXPLETTER, C_SIGN, A_ACCUM, S_EXPSIGN);
  // A digit is needed to reach S_EXP. "1e" and "1e+" end in S_EXPLETTER and S_EXPSIGN, which
  // TextToken turns into names.
  group(S_EXPLETTER, kDigits, A_ACCUM, S_EXP);
  group(S_EXPSIGN, kDigits, A_ACCUM, S_EXP);
  group(S_EXP, kDigits, A_ACCUM, S_EXP);
  // With no digit after the mark, as in "16#", the token ends in S_RADIXMARK and is a name.
  group(S_RADIXMARK, kAlnum, A_RADIXDIGIT, S_RADIX);
  group(S_RADIX, kAlnum, A_RADIXDIGIT, S_RADIX);
  // Replaces the group entry made in the loop above. If a slash is followed at once by a delimiter
  // or white space, the token ends in S_SLASH with an empty buffer and gives a literal name of
  // length zero.
  group(S_SLASH, kRegular, A_ACCUM, S_LITNAME);
  set(S_SLASH, C_SLASH, A_SKIP, S_IMMNAME);

  // Strings.
  row(S_STRING, A_STRCHAR, S_STRING);
  set(S_STRING, C_EOD, A_EODSYNTAX, S_MID);
  set(S_STRING, C_LPAREN, A_STRNEST, S_STRING);
  set(S_STRING, C_RPAREN, A_STRCLOSE, S_STRING);
  set(S_STRING, C_BACKSLASH, A_SKIP, S_ESCAPE);
  set(S_STRING, C_CR, A_STRCR, S_STRING);
  // The default covers the letter escapes and unknown ones alike. A backslash before a line end is
  // dropped together with it by the entries below.
  row(S_ESCAPE, A_ESCAPE, S_STRING);
  set(S_ESCAPE, C_EOD, A_EODSYNTAX, S_MID);
  set(S_ESCAPE, C_LF, A_SKIP, S_STRING);
  set(S_ESCAPE, C_CR, A_ESCCR, S_STRING);
  set(S_ESCAPE, C_OCTAL, A_OCTDIGIT, S_OCT1);
  // One or two octal digits may be ended by a byte that means something itself, such as the
  // closing parenthesis, hence the action that reads the byte again.
  row(S_OCT1, A_OCTEND, S_STRING);
  set(S_OCT1, C_OCTAL, A_OCTDIGIT, S_OCT2);
  row(S_OCT2, A_OCTEND, S_STRING);
  set(S_OCT2, C_OCTAL, A_OCTDIGIT, S_STRING);

  // < and >: hex strings, ASCII85 strings, << and >>.
  for (uint8_t s : {S_LT, S_HEX}) {
    // S_LT is kept apart from S_HEX so that << and <~ are recognized only when the second byte
    // follows at once.
    row(s, A_SYNTAX, S_MID);
    set(s, C_EOD, A_EODSYNTAX, S_MID);
    group(s, kHexDigits, A_HEXDIGIT, S_HEX);
    // White space after < already moves to S_HEX, so "< <" is a syntax error and not a dictionary
    // opening.
    group(s, kWhite, A_SKIP, S_HEX);
    set(s, C_GT, A_HEXEND, S_MID);
  }
  set(S_LT, C_LT, A_DICTOPEN, S_MID);
  set(S_LT, C_TILDE, A_SKIP, S_A85);
  // Bytes outside the ASCII85 alphabet also come here, and the action rejects them.
  row(S_A85, A_A85DIGIT, S_A85);
  set(S_A85, C_EOD, A_EODSYNTAX, S_MID);
  group(S_A85, kWhite, A_SKIP, S_A85);
  set(S_A85, C_TILDE, A_SKIP, S_A85TILDE);
  // The > must follow the tilde directly; even white space between them is a syntax error.
  row(S_A85TILDE, A_SYNTAX, S_MID);
  set(S_A85TILDE, C_EOD, A_EODSYNTAX, S_MID);
  set(S_A85TILDE, C_GT, A_A85END, S_MID);
  // The first > was buffered on entry to this state, so a lone > reports itself as the offending
  // text.
  row(S_GT, A_SYNTAX, S_MID);
  set(S_GT, C_EOD, A_EODSYNTAX, S_MID);
  set(S_GT, C_GT, A_DICTCLOSE, S_MID);
  return r;
}
constexpr Rows kRows = BuildRows();

// The statement check's own actions over the same rows.
enum : uint8_t {
  R_SKIP = 0,
  R_EOD,         // complete when no brace is open
  R_OPEN,        // end of data inside a token: more lines needed
  R_END,         // a number or name ends: the byte is read again
  R_SELF,
  R_STROPEN,
  R_STRNEST,
  R_STRCLOSE,
  R_OCTEND,
  R_COMPLETE,    // an error or a binary token: the scanner takes over
  R_DSC,
};

// Indexed by the A_ action, so the statement check walks the same states as the scanner without
// building tokens.
struct ReducedActions {
  uint8_t a[kActionCount];
};
constexpr ReducedActions BuildReduced() {
  ReducedActions r{};
  // Actions that just gather bytes, and << and >>, need no work in the check. A radix base is not
  // tested either: whether 99#1 is a number or a name, it ends at the same byte.
  for (uint8_t i = 0; i < kActionCount; ++i) r.a[i] = R_SKIP;
  r.a[A_EOD] = R_EOD;
  r.a[A_EODSYNTAX] = R_OPEN;
  r.a[A_END] = R_END;
  r.a[A_SELF] = R_SELF;
  r.a[A_STROPEN] = R_STROPEN;
  r.a[A_STRNEST] = R_STRNEST;
  r.a[A_STRCLOSE] = R_STRCLOSE;
  r.a[A_OCTEND] = R_OCTEND;
  r.a[A_SYNTAX] = R_COMPLETE;
  r.a[A_BINARY] = R_COMPLETE;
  r.a[A_DSC] = R_DSC;
  return r;
}
constexpr ReducedActions kReduced = BuildReduced();

// --- the token buffer --------------------------------------------------------------------

constexpr uint32_t kHeadBytes = 127;
// The largest length that fits the 16-bit length given to MakeStringObj.
constexpr uint32_t kMaxStringBytes = 65535;

// Sized so that the link and the bytes together make 1024 bytes; with 8-byte pointers 1016 of them
// are data.
struct TokenBlock {
  TokenBlock* next;
  uint8_t bytes[1024 - sizeof(TokenBlock*)];
};
constexpr uint32_t kBlockBytes = sizeof(TokenBlock::bytes);

// The first 127 bytes lie in head and the rest in the chain. Names and numbers may not outgrow
// head, which lets the number and name code read them as one contiguous piece.
struct TokenBuffer {
  uint8_t head[kHeadBytes];
  uint32_t length;
  TokenBlock* first;
  TokenBlock* last;
};

// --- per-scan state ----------------------------------------------------------------------

struct ScanContext {
  StreamRecord* s;
  const uint8_t* classes;
  // When set, literal objects are pushed and the scan goes on until there is something to execute;
  // otherwise the first complete token is returned.
  bool execMode;
  // Describes one byte only, so PutBack can take back just the byte read last.
  bool fromWindow;      // the byte read last came from the stream's window
  int32_t depth;        // open procedures
  uint32_t outerDepth;  // operand stack depth below the outermost procedure's mark
  bool stringToken;     // the buffer holds a string (may grow past 127 bytes)
  // Counts the opening parenthesis too, so the string ends when this drops to 0.
  int32_t parens;
  uint32_t octal;
  // True while hexHigh holds the first digit of a pair that waits for its second.
  bool hexHalf;
  uint8_t hexHigh;
  uint32_t a85count;
  uint8_t a85[5];
  // Set by StartRadix, not by ResetToken; they mean something only in the radix states.
  uint32_t radixBase;
  uint32_t radixValue;
  // The context's pushOffending at the start of the scan. If it was set then and is 0 when an
  // error arrives, an offending object has been pushed meanwhile.
  uint32_t entryPushFlag;
  bool pushedOffending;  // an offending object of our own is on the operand stack
  bool ownError;         // a syntax or limit error found by the scanner
  char message[160];     // its text, when it has one (else the token text)
  TokenBuffer buf;
};

// While this is null, a binary object sequence in the input is a syntax error.
BinObjSeqReader g_binObjSeqReader = nullptr;
PSObject g_openBracketName = {0, 0};
PSObject g_closeBracketName = {0, 0};

// May be null, so the callers test it before using the context's settings.
inline ContextState* Ctx() { return g_contextState; }

// Clears both pointers, so a second call does nothing. The length is left alone, so the chained
// text of a long string must be used before this call.
void ReleaseBlocks(ScanContext* c) {
  for (TokenBlock* b = c->buf.first; b;) {
    TokenBlock* n = b->next;
    VMFreeBlock(b);
    b = n;
  }
  c->buf.first = c->buf.last = nullptr;
}

// Runs for each byte met between tokens, so the blocks are checked first to keep it cheap. The
// hex, ASCII85 and radix values not reset here are written before they are read.
void ResetToken(ScanContext* c) {
  if (c->buf.first) ReleaseBlocks(c);
  c->buf.length = 0;
  c->stringToken = false;
  c->parens = 0;
  c->octal = 0;
  c->hexHalf = false;
  c->a85count = 0;
}

// --- errors ------------------------------------------------------------------------------

// Raises e as the scanner's own error; the offending object is made of the
// message, or of the token text when there is none.
[[noreturn]] void ScanFail(ScanContext* c, PSError e, const char* text = nullptr) {
  // Tells RecoverAndRaise to build the offending object itself. With an empty message it uses the
  // token buffer, so the buffer must still hold the text when the error is raised.
  c->ownError = true;
  c->message[0] = 0;
  if (text) std::snprintf(c->message, sizeof c->message, "%s", text);
  if (e == PSError::limitcheck) RaiseError(kErrLimitCheck);
  RaisePSErrorCode(e);
}

[[noreturn]] void BinaryFail(ScanContext* c, uint32_t type, PSError e = PSError::syntaxerror) {
  char text[40];
  std::snprintf(text, sizeof text, "binary token, type=%u", type);
  ScanFail(c, e, text);
}

// A PostScript error raised with a message.
[[noreturn]] void RaiseWithText(PSError e, const char* text) {
  // RaisePSErrorCode takes no text, so the error is first raised under a handler just to learn its
  // code and then raised again with the text. The pointer itself travels with the error, so the
  // text must outlive this frame; the callers here pass literals.
  HandlerFrame f;
  RunProtected(f, [&] { RaisePSErrorCode(e); });
  RaiseError(f.code, reinterpret_cast<intptr_t>(text));
}

// Pushes past the usual stack limit, so a full operand stack does not hide the error being
// reported. Clearing pushOffending records that the object is already there.
void PushOffendingObject(ScanContext* c, const PSObject& o) {
  if (!PushUnlimited(g_operandStack, o)) RaiseVMError();
  c->pushedOffending = true;
  if (Ctx()) Ctx()->pushOffending = 0;
}

void MakeBufferString(const TokenBuffer& t, PSObject* out);

// The error path: takes back an offending object already pushed, removes
// the open procedures, resets the scratch region when free, pushes the
// offending object (made from the text when the scanner found the error)
// and raises the error again.
[[noreturn]] void RecoverAndRaise(ScanContext* c, const HandlerFrame& f) {
  PSStack* op = g_operandStack;
  // Catches an object pushed by code that the scanner called, which shows only in the flag.
  bool flagCleared = c->entryPushFlag && Ctx() && Ctx()->pushOffending == 0;
  bool have = (c->pushedOffending || flagCleared) && StackDepth(op) > 0;
  PSObject offending = MakeNull();
  // Taken off before the trim below, which would otherwise discard it with the contents of the
  // open procedures.
  if (have) offending = PopOperand();
  // outerDepth was noted before the outermost mark was pushed, so the trim removes that mark as
  // well. With no procedure open it is not valid, hence the test.
  if (c->depth > 0)
    while (StackDepth(op) > c->outerDepth) StackDiscard(op);
  c->depth = 0;
  if (have) {
    PushOffendingObject(c, offending);
    ResetScratchRegionIfFree();
  } else {
    // Done before the text string is made, so that the string can itself be placed in the scratch
    // region.
    ResetScratchRegionIfFree();
    if (c->ownError) {
      PSObject text;
      // Making the string can raise an error in turn. The cleanup then frees the blocks, since the
      // calls after this one are not reached.
      RunGuarded(
          [&] {
            if (c->message[0]) {
              TokenBuffer m{};
              m.length = static_cast<uint32_t>(std::strlen(c->message));
              // Only head is filled here and there is no chain, so a longer message is cut to 127
              // bytes.
              if (m.length > kHeadBytes) m.length = kHeadBytes;
              std::memcpy(m.head, c->message, m.length);
              MakeBufferString(m, &text);
            } else {
              MakeBufferString(c->buf, &text);
            }
            PushOffendingObject(c, text);
          },
          [&] { ReleaseBlocks(c); });
    }
  }
  ReleaseBlocks(c);
  Reraise(f);
}

// --- the string stream -----------------------------------------------------------------------

const StreamProcs kScanStringProcs = WithDefaultProcs(
    {
        .FillBuffer = StreamFillAtEnd,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StreamUngetChar,
        .Flush = StreamFlushOrSkip,
        .name = "ReadFromCharVec",
    },
    kFailingStreamProcs);

// --- reading the stream --------------------------------------------------------------------

inline int32_t NextByte(ScanContext* c) {
  StreamRecord* s = c->s;
  // The fast path: bytes left in the window need no call.
  if (s->count > 0) {
    --s->count;
    c->fromWindow = true;
    return *s->cursor++;
  }
  s->count = -1;
  int32_t b = s->procs->FillBuffer(s);
  // A byte from FillBuffer counts as a window byte only if it really sits just before the cursor.
  // Otherwise stepping the cursor back would bring up a different byte, and PutBack has to use
  // UngetChar.
  c->fromWindow = b >= 0 && s->base && s->count >= 0 && s->cursor > s->base && s->cursor[-1] == b;
  return b;
}

void PutBack(ScanContext* c, int32_t b) {
  // End of data is not a byte and cannot be given back, so callers need not test for it.
  if (b < 0) return;
  StreamRecord* s = c->s;
  if (c->fromWindow && s->count >= 0 && s->cursor > s->base) {
    --s->cursor;
    ++s->count;
    return;
  }
  if (s->procs->UngetChar(b, s) < 0) FatalSystemError(kFatalPutBack);
}

// After a CR: a following LF belongs to the same line end. When a CR ends a
// token at procedure depth 0 with nothing buffered, the stream is not read
// ahead: the stream drops the LF at its next access.
void SkipLFAfterCR(ScanContext* c, bool endsToken) {
  StreamRecord* s = c->s;
  // With bytes at hand, looking at the next one costs no read, so the LF is dropped at once.
  if (s->count > 0) {
    if (*s->cursor == '\n') {
      ++s->cursor;
      --s->count;
    }
    return;
  }
  if (s->procs == &kScanStringProcs) return;  // a string has nothing after its end
  if (endsToken && c->depth == 0) {
    SkipLineFeedAfterCR(s);
    return;
  }
  // Inside a procedure or a string the scan needs more input anyway, so reading ahead does not
  // make it wait for a byte it could do without.
  int32_t b = NextByte(c);
  if (b >= 0 && b != '\n') PutBack(c, b);
}

// A binary token's value byte; end of data is a syntax error.
uint32_t BinaryByte(ScanContext* c, uint32_t type) {
  int32_t b = NextByte(c);
  if (b < 0) BinaryFail(c, type);
  return static_cast<uint32_t>(b);
}

// Bytes 01 02 give 258 high byte first and 513 low byte first. The result is not sign-extended;
// callers cast 16-bit values to int16_t.
uint32_t BinaryWord(ScanContext* c, uint32_t type, int32_t bytes, bool lowFirst) {
  uint32_t v = 0;
  for (int32_t i = 0; i < bytes; ++i) {
    uint32_t b = BinaryByte(c, type);
    v = lowFirst ? v | (b << (8 * i)) : (v << 8) | b;
  }
  return v;
}

// --- the buffer ------------------------------------------------------------------------------

void Append(ScanContext* c, uint8_t b) {
  TokenBuffer& t = c->buf;
  if (t.length < kHeadBytes) {
    t.head[t.length++] = b;
    return;
  }
  // A name or number stops at 127 bytes and a string at 65535. The buffer keeps what was gathered,
  // which becomes the offending text.
  if (!c->stringToken || t.length >= kMaxStringBytes) ScanFail(c, PSError::limitcheck);
  // 0 exactly when a new block is needed: at length 127, and again at 1143 when a block holds 1016
  // bytes.
  uint32_t at = (t.length - kHeadBytes) % kBlockBytes;
  if (at == 0) {
    auto* block = static_cast<TokenBlock*>(VMAllocOrLimit(1, sizeof(TokenBlock)));
    // The new block is linked in at once, so ReleaseBlocks finds it if a later step fails.
    block->next = nullptr;
    if (t.last)
      t.last->next = block;
    else
      t.first = block;
    t.last = block;
  }
  t.last->bytes[at] = b;
  ++t.length;
}

// Room for a string made by the scanner: the scratch region when it is
// short and fits, else ordinary VM.
void NewScannedString(uint32_t length, PSObject* out) {
  bool global = AllocIsGlobal();
  // An empty string has no body: its value is 0 and must not be dereferenced.
  if (length == 0) {
    *out = MakeStringObj(0, 0, global, g_allocStamp);
    return;
  }
  if (length <= kHeadBytes) {
    Ref p = ScratchAllocBytes(length);
    // A 0 from the scratch region means no room there, and the string goes to ordinary VM instead.
    if (p) {
      *out = MakeStringObj(p, static_cast<uint16_t>(length), global, g_allocStamp);
      out->tag |= kTagScratch;
      return;
    }
  }
  NewString(length, out);
}

void MakeBufferString(const TokenBuffer& t, PSObject* out) {
  NewScannedString(t.length, out);
  if (t.length == 0) return;
  uint8_t* d = RefTo<uint8_t>(out->value);
  uint32_t n = t.length < kHeadBytes ? t.length : kHeadBytes;
  std::memcpy(d, t.head, n);
  uint32_t done = n;
  // With 1016-byte blocks, a string of 1500 bytes is copied as 127 from head, 1016 from the first
  // block and 357 from the second.
  for (TokenBlock* b = t.first; b && done < t.length; b = b->next) {
    uint32_t m = t.length - done < kBlockBytes ? t.length - done : kBlockBytes;
    std::memcpy(d + done, b->bytes, m);
    done += m;
  }
}

void MakeStringToken(ScanContext* c, PSObject* out) {
  // If this raises, the blocks are still linked in the context and RecoverAndRaise frees them.
  MakeBufferString(c->buf, out);
  ReleaseBlocks(c);
}

// --- numbers ---------------------------------------------------------------------------------

constexpr uint32_t kAccumulateThreshold = 214748364;

// Adds a decimal digit to a magnitude; false when the 32-bit value overflows.
inline bool AddDigit(uint32_t* v, uint32_t d, bool negative) {
  // The threshold is 2147483647 / 10 rounded down. At exactly that value a last digit up to 7
  // fits, and 8 only with a minus sign, for -2147483648. Beyond it no further digit fits.
  if (*v < kAccumulateThreshold || (*v == kAccumulateThreshold && (d < 8 || (negative && d == 8)))) {
    *v = *v * 10 + d;
    return true;
  }
  return false;
}

// A real from text by the standard conversion; infinite gives limitcheck.
PSObject RealFromText(ScanContext* c) {
  double d = ParseReal(std::string_view(reinterpret_cast<const char*>(c->buf.head), c->buf.length));
  // The range test comes after narrowing: 1e39 is fine as a double but infinite as a float.
  float f = static_cast<float>(d);
  if (std::isinf(f) || std::isnan(f)) ScanFail(c, PSError::limitcheck);
  return MakeReal(f);
}

// Digits that do not fit 32 bits are not an error: 2147483648 becomes a real through RealFromText.
PSObject IntegerToken(ScanContext* c) {
  const uint8_t* t = c->buf.head;
  uint32_t n = c->buf.length, i = 0;
  bool negative = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  uint32_t v = 0;
  for (; i < n; ++i)
    if (!AddDigit(&v, t[i] - '0', negative)) return RealFromText(c);
  // Negated as unsigned, because the magnitude 2147483648 of the smallest integer does not fit a
  // signed value.
  return MakeInteger(negative ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v));
}

// Short reals avoid the general conversion: the digits are gathered as one integer and divided
// once by a power of ten. For -12.50 that is -1250 / 100 = -12.5. Exponents, digits that overflow
// 32 bits and long fractions go to RealFromText.
PSObject RealToken(ScanContext* c) {
  static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const uint8_t* t = c->buf.head;
  uint32_t n = c->buf.length, i = 0;
  bool negative = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  uint32_t v = 0, fraction = 0;
  bool point = false;
  for (; i < n; ++i) {
    uint8_t b = t[i];
    if (b == '.') {
      point = true;
      continue;
    }
    if (b < '0' || b > '9') return RealFromText(c);  // an exponent
    if (!AddDigit(&v, b - '0', negative)) return RealFromText(c);
    if (point) ++fraction;
  }
  // The table of powers ends at 1e9. Leading zeros can reach this limit with a tiny integer, as in
  // 0.0000000001.
  if (fraction > 9) return RealFromText(c);
  int64_t m = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return MakeReal(static_cast<float>(static_cast<double>(m) / kPowers[fraction]));
}

inline uint32_t DigitValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'z') return b - 'a' + 10;
  if (b >= 'A' && b <= 'Z') return b - 'A' + 10;
  // Larger than any accepted base, so the byte fails the digit test.
  return 99;
}

// At #: a radix number when the text so far is an unsigned base 2-36.
bool StartRadix(ScanContext* c) {
  const uint8_t* t = c->buf.head;
  if (t[0] == '+' || t[0] == '-') return false;
  uint32_t base = 0;
  // The # action comes from S_INT, so the buffer holds digits only. Stopping above 36 also keeps a
  // long digit run from overflowing base; leading zeros do no harm.
  for (uint32_t i = 0; i < c->buf.length; ++i) {
    base = base * 10 + (t[i] - '0');
    if (base > 36) return false;
  }
  if (base < 2) return false;
  c->radixBase = base;
  c->radixValue = 0;
  return true;
}

// --- names -----------------------------------------------------------------------------------

PSObject NameToken(ScanContext* c, bool executable) {
  PSObject n;
  LookupNameText(c->buf.head, c->buf.length, &n, true);
  SetExecutable(n, executable);
  return n;
}

// //name: the value, found at once.
PSObject ImmediateToken(ScanContext* c, bool* returnable) {
  PSObject name = NameToken(c, true);
  PSObject value;
  // The name itself is pushed as the offending object, since the error is about the name and not
  // about the token text.
  if (!LookupNameSlow(name, &value)) {
    PushOffendingObject(c, name);
    RaiseUndefined();
  }
  // An executable array, that is a procedure, counts as data here: in execution mode it is pushed
  // like one written out in braces, not handed back to run.
  PSObjectType t = ObjType(value);
  *returnable = IsExecutable(value) && t != PSObjectType::Array && t != PSObjectType::PackedArray;
  return value;
}

// Uses the name held in the language root when there is one and otherwise makes it from its text.
PSObject BracketName(uint32_t rootIndex) {
  PSObject n = LanguageRootEntry(rootIndex);
  if (ObjType(n) != PSObjectType::Name) NameFromTerminatedText(rootIndex == kLangDictOpen ? "<<" : ">>", &n);
  SetExecutable(n, true);
  return n;
}

// b must be one of the two square brackets; anything but [ is taken as ]. The name is made once
// and kept until InitScanner sets the cache to null.
PSObject SelfDelimitedName(uint8_t b) {
  PSObject* cached = b == '[' ? &g_openBracketName : &g_closeBracketName;
  if (ObjType(*cached) != PSObjectType::Name) {
    NameFromTerminatedText(b == '[' ? "[" : "]", cached);
    SetExecutable(*cached, true);
  }
  return *cached;
}

// --- binary tokens ---------------------------------------------------------------------------

PSObject BinaryReal(ScanContext* c, uint32_t type, uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  if (std::isinf(f) || std::isnan(f)) BinaryFail(c, type, PSError::undefinedresult);
  return MakeReal(f);
}

// The value is divided by 2 to the power fractionBits: 98304 with 16 bits is 1.5. Without fraction
// bits the result is an integer object, not a real.
PSObject FixedToken(int32_t value, uint32_t fractionBits) {
  if (fractionBits == 0) return MakeInteger(value);
  return MakeReal(static_cast<float>(std::ldexp(static_cast<double>(value), -static_cast<int32_t>(fractionBits))));
}

// The name made of prefix and the index, pushed as the offending object; undefined.
[[noreturn]] void MissingBinaryName(ScanContext* c, const char* prefix, uint32_t index, bool executable) {
  char text[24];
  std::snprintf(text, sizeof text, "%s%u", prefix, index);
  PSObject n;
  NameFromTerminatedText(text, &n);
  SetExecutable(n, executable);
  PushOffendingObject(c, n);
  RaiseUndefined();
}

PSObject BinaryString(ScanContext* c, uint32_t type, uint32_t length) {
  PSObject str;
  // The bytes are read straight into the new string and do not pass through the token buffer, so
  // its 127-byte head plays no part. A short read is a syntax error.
  NewScannedString(length, &str);
  if (length > 0) {
    StreamRecord* s = c->s;
    int32_t got = s->procs->ReadBlock(RefTo<uint8_t>(str.value), 1, static_cast<int32_t>(length), s);
    if (got != static_cast<int32_t>(length)) BinaryFail(c, type);
  }
  return str;
}

inline uint32_t Field16(const uint8_t* p, bool lowFirst) {
  return lowFirst ? p[0] | (uint32_t(p[1]) << 8) : (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t Field32(const uint8_t* p, bool lowFirst) {
  return lowFirst ? p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                  : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Runs a sequence or number-array reader; an error is raised again with the
// header's description (and the reader's own text) as the offending text.
template <class Read>
void ReadWithDescription(ScanContext* c, const uint8_t* header, Read&& read) {
  HandlerFrame f;
  // On success nothing more is done; the header is described only for an error.
  if (RunProtected(f, read)) return;
  char text[96];
  uint32_t type = header[0];
  bool lowFirst = type == 129 || type == 131;
  if (type == 149) {
    lowFirst = header[1] >= 128;
    std::snprintf(text, sizeof text, "bin num array, rep=%u, length=%u", header[1], Field16(header + 2, lowFirst));
  } else if (header[1] != 0) {
    std::snprintf(text, sizeof text, "bin obj seq, type=%u, elements=%u, size=%u", type, header[1],
                  Field16(header + 2, lowFirst));
  } else {
    std::snprintf(text, sizeof text, "bin obj seq, type=%u, elements=%u, size=%u", type,
                  Field16(header + 2, lowFirst), Field32(header + 4, lowFirst));
  }
  // Makes RecoverAndRaise use this message as the offending object, though the error began in a
  // reader. Its code is kept by the raise at the end.
  c->ownError = true;
  if (f.message)
    std::snprintf(c->message, sizeof c->message, "%s, %s", text, reinterpret_cast<const char*>(f.message));
  else
    std::snprintf(c->message, sizeof c->message, "%s", text);
  Reraise(f);
}

PSObject BinaryToken(ScanContext* c, uint32_t type, bool* returnable) {
  *returnable = false;
  switch (type) {
    case 132:
    case 133:
      return MakeInteger(static_cast<int32_t>(BinaryWord(c, type, 4, type == 133)));
    case 134:
    case 135:
      // The cast to int16_t carries the sign over: FF FE high byte first gives -2.
      return MakeInteger(static_cast<int16_t>(BinaryWord(c, type, 2, type == 135)));
    case 136:
      return MakeInteger(static_cast<int8_t>(BinaryByte(c, type)));
    case 137: {
      uint32_t r = BinaryByte(c, type);
      // Valid values are 0-47, plus 128 for low byte first, which makes 128-175.
      if (r > 175 || (r > 47 && r < 128)) BinaryFail(c, type);
      bool lowFirst = r >= 128;
      if (lowFirst) r -= 128;
      // Below 32 the value has 32 bits and r of them are fraction. From 32 to 47 it has 16 bits
      // and r - 32 are fraction: r = 33 with bytes 00 03 gives 3 / 2 = 1.5.
      if (r < 32) return FixedToken(static_cast<int32_t>(BinaryWord(c, type, 4, lowFirst)), r);
      return FixedToken(static_cast<int16_t>(BinaryWord(c, type, 2, lowFirst)), r - 32);
    }
    case 138:
    case 139:
      return BinaryReal(c, type, BinaryWord(c, type, 4, type == 139));
    case 140: {
      uint8_t b[4];
      // This type is in the machine's own byte order, so the bytes are copied into place without
      // being reordered.
      for (uint8_t& x : b) x = static_cast<uint8_t>(BinaryByte(c, type));
      uint32_t bits;
      std::memcpy(&bits, b, 4);
      return BinaryReal(c, type, bits);
    }
    case 141: {
      uint32_t b = BinaryByte(c, type);
      if (b > 1) BinaryFail(c, type);
      return MakeBool(b == 1);
    }
    case 142:
      return BinaryString(c, type, BinaryByte(c, type));
    case 143:
    case 144:
      return BinaryString(c, type, BinaryWord(c, type, 2, type == 144));
    case 145:
    case 146: {
      uint32_t index = BinaryByte(c, type);
      PSObject n;
      if (!SystemNameAt(index, &n)) MissingBinaryName(c, "system", index, type == 146);
      SetExecutable(n, type == 146);
      *returnable = type == 146;
      return n;
    }
    case 147:
    case 148: {
      uint32_t index = BinaryByte(c, type);
      PSObject table = g_userNameTable;
      // Stays null when there is no table or the index lies past its end, so those cases and a
      // slot that holds no name end in the same undefined error.
      PSObject n = MakeNull();
      if (ObjType(table) == PSObjectType::Array && index < ObjLength(table))
        n = RefTo<PSObject>(table.value)[index];
      if (ObjType(n) != PSObjectType::Name) MissingBinaryName(c, "user", index, type == 148);
      SetExecutable(n, type == 148);
      *returnable = type == 148;
      return n;
    }
    case 128:
    case 129:
    case 130:
    case 131:
    case 149: {
      uint8_t header[8] = {static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0};
      // Four header bytes are read for these types. The other four start as zero and matter only
      // for the long header of an object sequence.
      for (int i = 1; i < 4; ++i) header[i] = static_cast<uint8_t>(BinaryByte(c, type));
      PSObject result = MakeNull();
      ReadWithDescription(c, header, [&] {
        if (type == 149) {
          ReadNumberArray(c->s, header, &result);
        } else {
          if (!g_binObjSeqReader) RaiseSyntaxError();
          g_binObjSeqReader(c->s, header, &result);
        }
      });
      *returnable = type != 149;
      // A sequence is handed back for execution, while a number array is literal data and gets
      // pushed in execution mode.
      return result;
    }
    default:
      BinaryFail(c, type);
  }
}

// --- procedures ------------------------------------------------------------------------------

// A finished token: pushed inside a procedure and, in execution mode, when
// literal; answers true when it is to be returned.
bool Deliver(ScanContext* c, const PSObject& token, bool returnable, PSObject* out) {
  // In execution mode 5 is pushed and the scan goes on, while the name add is returned. Inside a
  // procedure even executable names are pushed, as elements of the array to come.
  if (c->depth > 0 || (c->execMode && !returnable)) {
    PushOperand(token);
    return false;
  }
  *out = token;
  return true;
}

void OpenProcedure(ScanContext* c) {
  // Noted for the outermost brace only, since an error discards all open levels together.
  if (c->depth == 0) c->outerDepth = StackDepth(g_operandStack);
  PushOperand(MakeMark());
  ++c->depth;
}

// End of data with procedures open: each is closed, the outermost pushed as
// the offending object.
[[noreturn]] void CloseAtEnd(ScanContext* c) {
  PSObject proc;
  // Must be entered with a procedure open, or proc would be used unset. An inner procedure is
  // pushed back so that it becomes the last element of the one around it. Depth is 0 afterwards,
  // so RecoverAndRaise trims nothing.
  while (c->depth > 0) {
    MakeArrayFromMark(&proc, false);
    if (--c->depth > 0) PushOperand(proc);
  }
  PushOffendingObject(c, proc);
  RaiseSyntaxError();
}

// --- the scan loop ---------------------------------------------------------------------------

// The byte b ends a number or name: white space is consumed (a CR with its
// LF), anything else is given back. Answers the state that follows.
uint8_t EndToken(ScanContext* c, uint8_t cls, int32_t b) {
  switch (cls) {
    case C_EOD:
      return S_MID;
    case C_CR:
      // At depth 0 the token is about to be finished, so the stream is not asked for another byte
      // here.
      SkipLFAfterCR(c, true);
      return S_LINE;
    case C_LF:
      return S_LINE;
    case C_FF:
    case C_SPACE:
      return S_MID;
    default:
      PutBack(c, b);
      return S_MID;
  }
}

PSObject TextToken(ScanContext* c, uint8_t state, bool* returnable) {
  *returnable = false;
  // The state in which the token ended decides its kind. The default takes S_NAME and the
  // unfinished number states, so "+", "." and "1e" are executable names.
  switch (state) {
    case S_INT:
      return IntegerToken(c);
    case S_FRAC:
    case S_EXP:
      return RealToken(c);
    case S_RADIX:
      // Values over 2147483647 wrap to negative ones: 16#FFFFFFFF is -1.
      return MakeInteger(static_cast<int32_t>(c->radixValue));
    case S_SLASH:
    case S_LITNAME:
      return NameToken(c, false);
    case S_IMMNAME:
      return ImmediateToken(c, returnable);
    default:
      *returnable = true;
      return NameToken(c, true);
  }
}

// Returns 1 with a token in out, or 0 at the end of data. Tokens that Deliver pushes leave the
// loop running, so one call may read many of them.
int32_t ScanLoop(ScanContext* c, PSObject* out) {
  uint8_t state = S_LINE;
  int32_t b = 0;
  bool again = false;
  for (;;) {
    if (!again) b = NextByte(c);
    again = false;
    uint8_t cls = b < 0 ? static_cast<uint8_t>(C_EOD) : c->classes[b];
    // The buffer is cleared at the start of the next token and not at the end of the last, so the
    // text of a failing token is still there for the error path.
    if (state <= S_LINE) ResetToken(c);
    const Entry& e = kRows.e[state][cls];
    uint8_t next = e.next;
    PSObject token;
    bool returnable = false;
    switch (e.action) {
      case A_SKIP:
        break;
      case A_EOD:
        if (c->depth > 0) CloseAtEnd(c);
        return 0;
      case A_DSC:
        // A nonzero answer ends the comment here, and scanning goes on as between tokens.
        if (PDFWantsDSCComments() && PDFDSCComment(c->s, b) != 0) next = S_MID;
        break;
      case A_ACCUM:
        Append(c, static_cast<uint8_t>(b));
        break;
      case A_SHARP:
        // StartRadix runs before the # is appended, because it reads the buffer as plain digits.
        next = StartRadix(c) ? S_RADIXMARK : S_NAME;
        Append(c, '#');
        break;
      case A_RADIXDIGIT: {
        uint32_t d = DigitValue(static_cast<uint8_t>(b));
        if (next != S_NAME && c->radixBase > 0 && d < c->radixBase) {
          // Computed in 64 bits so that overflow shows: 16#100000000 is a limitcheck and does not
          // wrap to 0.
          uint64_t v = uint64_t(c->radixValue) * c->radixBase + d;
          if (v > 0xFFFFFFFFu) {
            Append(c, static_cast<uint8_t>(b));
            ScanFail(c, PSError::limitcheck);
          }
          c->radixValue = static_cast<uint32_t>(v);
        } else {
          // A digit too large for the base makes the whole token a name: 8#19 fails at the 9. The
          // bytes are buffered alongside the value for this case.
          next = S_NAME;
        }
        Append(c, static_cast<uint8_t>(b));
        break;
      }
      case A_END:
        // The ending byte is consumed or given back before the token is made, so the stream
        // already stands in the right place if making it raises an error.
        next = EndToken(c, cls, b);
        again = cls == C_EOD;  // the end of data is not read twice
        token = TextToken(c, state, &returnable);
        if (Deliver(c, token, returnable, out)) return 1;
        break;
      case A_SELF:
        if (b == '{') {
          OpenProcedure(c);
        } else if (b == '}') {
          if (c->depth == 0) {
            Append(c, '}');
            ScanFail(c, PSError::syntaxerror);
          }
          MakeArrayFromMark(&token, false);
          // Lowered before Deliver, which then sees whether the finished procedure belongs to an
          // outer one or is the result.
          --c->depth;
          if (Deliver(c, token, false, out)) return 1;
        } else if (Deliver(c, SelfDelimitedName(static_cast<uint8_t>(b)), true, out)) {
          return 1;
        }
        break;
      case A_STROPEN:
        c->stringToken = true;
        c->parens = 1;
        break;
      case A_STRNEST:
        ++c->parens;
        Append(c, '(');
        break;
      case A_STRCLOSE:
        if (--c->parens > 0) {
          Append(c, ')');
          break;
        }
        // The table keeps S_STRING for a nested parenthesis; only the last one leaves the string.
        next = S_MID;
        MakeStringToken(c, &token);
        if (Deliver(c, token, false, out)) return 1;
        break;
      case A_STRCHAR:
        Append(c, static_cast<uint8_t>(b));
        break;
      case A_STRCR:
        // A CR or CR LF in a string is stored as a single LF.
        Append(c, '\n');
        SkipLFAfterCR(c, false);
        break;
      case A_ESCAPE: {
        uint8_t x = static_cast<uint8_t>(b);
        switch (x) {
          case 'n': x = '\n'; break;
          case 'r': x = '\r'; break;
          case 't': x = '\t'; break;
          case 'b': x = '\b'; break;
          case 'f': x = '\f'; break;
          // For other bytes the backslash is simply dropped, so \( gives a parenthesis and \q
          // gives q.
          default: break;
        }
        Append(c, x);
        break;
      }
      case A_ESCCR:
        SkipLFAfterCR(c, false);
        break;
      case A_OCTDIGIT:
        // \053 builds 0, 5, 43, which is +. The third digit completes the byte, and a value above
        // 255 keeps its low 8 bits: \777 gives 255.
        c->octal = (state == S_ESCAPE ? 0 : c->octal * 8) + static_cast<uint32_t>(b - '0');
        if (state == S_OCT2) Append(c, static_cast<uint8_t>(c->octal & 0xFF));
        break;
      case A_OCTEND:
        Append(c, static_cast<uint8_t>(c->octal & 0xFF));
        again = true;
        break;
      case A_HEXDIGIT: {
        // Set here because < alone does not yet tell a string from <<. Without it a hex string
        // would stop at 127 bytes.
        c->stringToken = true;
        uint32_t v = DigitValue(static_cast<uint8_t>(b));
        if (c->hexHalf) {
          Append(c, static_cast<uint8_t>((c->hexHigh << 4) | v));
          c->hexHalf = false;
        } else {
          c->hexHigh = static_cast<uint8_t>(v);
          c->hexHalf = true;
        }
        break;
      }
      case A_HEXEND:
        // An odd last digit is the high half of a byte: <9> gives 0x90.
        if (c->hexHalf) Append(c, static_cast<uint8_t>(c->hexHigh << 4));
        MakeStringToken(c, &token);
        if (Deliver(c, token, false, out)) return 1;
        break;
      case A_DICTOPEN:
      case A_DICTCLOSE:
        if (Deliver(c, BracketName(e.action == A_DICTOPEN ? kLangDictOpen : kLangDictClose), true, out)) return 1;
        break;
      case A_A85DIGIT:
        c->stringToken = true;
        // z stands for four zero bytes, but only between groups. Inside a group it lies past u and
        // ends as a syntax error.
        if (b == 'z' && c->a85count == 0) {
          for (int i = 0; i < 4; ++i) Append(c, 0);
        } else if (b >= '!' && b <= 'u') {
          c->a85[c->a85count++] = static_cast<uint8_t>(b - '!');
          if (c->a85count == 5) {
            uint64_t v = 0;
            // Five digits give four bytes, high byte first: 87cUR has the digits 23 22 66 52 49,
            // which make 0x48656C6C, "Hell". Five digits can exceed 32 bits, which is an error.
            for (uint8_t d : c->a85) v = v * 85 + d;
            if (v > 0xFFFFFFFFu) ScanFail(c, PSError::syntaxerror);
            for (int i = 3; i >= 0; --i) Append(c, static_cast<uint8_t>(v >> (8 * i)));
            c->a85count = 0;
          }
        } else {
          ScanFail(c, PSError::syntaxerror);
        }
        break;
      case A_A85END: {
        uint32_t n = c->a85count;
        // One digit left over cannot describe a whole byte.
        if (n == 1) ScanFail(c, PSError::syntaxerror);
        if (n > 1) {
          uint64_t v = 0;
          // A short last group of n digits is filled up with 84, the highest digit, and gives n -
          // 1 bytes. "5l" becomes 1090685999, whose top byte is 65, "A". Filling with zeros could
          // make the kept bytes too small.
          for (uint32_t i = 0; i < 5; ++i) v = v * 85 + (i < n ? c->a85[i] : 84);
          if (v > 0xFFFFFFFFu) ScanFail(c, PSError::syntaxerror);
          for (uint32_t i = 0; i < n - 1; ++i) Append(c, static_cast<uint8_t>(v >> (24 - 8 * i)));
        }
        c->stringToken = true;
        MakeStringToken(c, &token);
        if (Deliver(c, token, false, out)) return 1;
        break;
      }
      case A_BINARY:
        token = BinaryToken(c, static_cast<uint32_t>(b), &returnable);
        if (Deliver(c, token, returnable, out)) return 1;
        break;
      case A_SYNTAX:
        // When nothing is buffered yet, the wrong byte itself is the offending text, as for a
        // stray closing parenthesis.
        if (c->buf.length == 0) Append(c, static_cast<uint8_t>(b));
        ScanFail(c, PSError::syntaxerror);
      case A_EODSYNTAX:
        ScanFail(c, PSError::syntaxerror);
      default:
        break;
    }
    state = next;
  }
}

// The execution loop's entries.
int32_t ScanTokenEntry(StreamRecord* s, PSObject* out, int32_t executionMode) {
  return ScanToken(s, out, executionMode != 0);
}
int32_t ScanStringEntry(uint32_t tag, Ref value, PSObject* rest, PSObject* token, int32_t executionMode) {
  return ScanTokenFromString(tag, value, rest, token, executionMode != 0) ? 1 : 0;
}
const ScannerProcs kScannerProcs = {ScanTokenEntry, ScanStringEntry};

}  // namespace

// --- interface -------------------------------------------------------------------------------

int32_t ScanToken(StreamRecord* s, PSObject* out, bool execMode) {
  ScanContext c{};
  c.s = s;
  c.execMode = execMode;
  // Picked once for the whole call; a change of objectFormat takes effect at the next scan.
  c.classes = Ctx() && Ctx()->objectFormat ? kBinaryClasses.c : kTextClasses.c;
  c.entryPushFlag = Ctx() ? Ctx()->pushOffending : 0;
  // May reclaim strings that earlier scans left in the scratch region. A caller that still needs
  // such bytes must hold the lock, as ScanTokenFromString does.
  ResetScratchRegionIfFree();
  int32_t result = 0;
  HandlerFrame f;
  if (!RunProtected(f, [&] { result = ScanLoop(&c, out); })) RecoverAndRaise(&c, f);
  ReleaseBlocks(&c);
  return result;
}

bool ScanTokenFromString(uint32_t tag, Ref value, PSObject* rest, PSObject* token, bool execMode) {
  PSObject str{tag, value};
  uint32_t length = ObjLength(str);
  StreamRecord rec{};
  // The string's own bytes serve as the stream window, so nothing is copied and the cursor shows
  // afterwards how far the scan got.
  rec.base = rec.cursor = length ? RefTo<uint8_t>(value) : nullptr;
  rec.count = static_cast<int32_t>(length);
  rec.classWord1 = static_cast<int32_t>(length);
  rec.flags = kStreamReadable | kStreamMemBuffer;
  rec.procs = &kScanStringProcs;
  // Scratch bytes under the scan may neither be reset nor moved.
  bool locked = (tag & kTagScratch) && InScratchRegion(ScratchRegionFor(str), value);
  if (locked) LockScratchRegions(1);
  int32_t found = 0;
  // The cleanup drops the lock when the scan raises an error; the line after this call drops it
  // otherwise.
  RunGuarded([&] { found = ScanToken(&rec, token, execMode); },
             [&] {
               if (locked) LockScratchRegions(-1);
             });
  if (locked) LockScratchRegions(-1);
  // At the end of the data the window's cursor returns to its base.
  uint32_t used = (rec.flags & kStreamEOF) ? length : static_cast<uint32_t>(rec.cursor - rec.base);
  // For "12 abc" the space that ends the number is consumed too, so used is 3 and the rest is
  // "abc". A delimiter that ended the token is given back and stays in the rest.
  if (used > length) used = length;
  *rest = str;
  SetObjLength(*rest, length - used);
  // The rest shares the bytes of the source string; an empty rest gets value 0.
  rest->value = length - used ? value + used : 0;
  return found != 0;
}

void MakeArrayFromMark(PSObject* out, bool bracketForm) {
  PSStack* op = g_operandStack;
  // A mark must be on the stack. Procedures have the one pushed by OpenProcedure.
  uint32_t n = CountToMark(op);
  bool packing = !bracketForm && Ctx() && Ctx()->packing;
  if (packing) {
    MakePackedArray(n, out);
  } else {
    PSObject a;
    NewArray(n, &a);
    // The last element is on top of the stack, so the array is filled from its end.
    for (uint32_t i = n; i-- > 0;) {
      PSObject o = PopOperand();
      StoreIntoComposite(a.tag, a.value, i, &o);
    }
    *out = a;
  }
  SetExecutable(*out, !bracketForm);
  // Removes the mark, which both ways of building the array must have left on top.
  StackDiscard(op);
}

// Reads from the stream until it can decide. 1 means the text can go to the scanner, 0 that a
// brace or a token is still open and more is needed.
int32_t IsStatementComplete(StreamRecord* s) {
  const uint8_t* classes = Ctx() && Ctx()->objectFormat ? kBinaryClasses.c : kTextClasses.c;
  uint8_t state = S_LINE;
  int32_t braces = 0, parens = 0;
  int32_t b = 0;
  bool again = false;
  for (;;) {
    if (!again) b = StreamGetChar(s);
    again = false;
    uint8_t cls = b < 0 ? static_cast<uint8_t>(C_EOD) : classes[b];
    const Entry& e = kRows.e[state][cls];
    uint8_t next = e.next;
    switch (kReduced.a[e.action]) {
      case R_EOD:
        return braces == 0 ? 1 : 0;
      case R_OPEN:
        return 0;
      case R_END:
        if (cls == C_EOD) return braces == 0 ? 1 : 0;
        // A CR LF pair needs no special care here: the LF is just one more line end between
        // tokens.
        if (cls == C_CR || cls == C_LF) {
          next = S_LINE;
        } else {
          next = S_MID;
          // White space is used up; another ending byte is looked at again in the new state, since
          // it may open a string or a brace.
          again = cls != C_FF && cls != C_SPACE;
        }
        break;
      case R_SELF:
        if (b == '{') {
          ++braces;
        } else if (b == '}') {
          // A brace that closes nothing will not be mended by more input, so the text counts as
          // complete and the scanner reports the error.
          if (braces == 0) {
            s->procs->Flush(s);
            return 1;
          }
          --braces;
        }
        break;
      case R_STROPEN:
        parens = 1;
        break;
      case R_STRNEST:
        ++parens;
        break;
      case R_STRCLOSE:
        next = --parens > 0 ? S_STRING : S_MID;
        break;
      case R_OCTEND:
        again = true;
        break;
      case R_COMPLETE:
        s->procs->Flush(s);
        return 1;
      case R_DSC:
      case R_SKIP:
      default:
        break;
    }
    state = next;
  }
}

void SetBinObjSeqReader(BinObjSeqReader reader) { g_binObjSeqReader = reader; }

void ReadNumberArray(StreamRecord* s, const uint8_t header[4], PSObject* out) {
  uint32_t r = header[1];
  bool lowFirst = r >= 128;
  if (lowFirst) r -= 128;
  uint32_t n = Field16(header + 2, lowFirst);
  if (r > 49) RaiseWithText(PSError::syntaxerror, "bad representation");
  // 0-31 are 32-bit fixed-point numbers and 32-47 are 16-bit ones; 48 and 49 are 32-bit reals.
  uint32_t size = (r >= 32 && r < 48) ? 2 : 4;
  PSObject a;
  NewArray(n, &a);
  if (n > 0) {
    uint8_t* base = RefTo<uint8_t>(a.value);
    // The raw numbers are read into the tail of the array's own storage and widened in place from
    // the front. With 4 numbers of 2 bytes they lie at 24-31, and element 0 fills 0-7. Since an
    // element takes 8 bytes and a number at most 4, writing element i does not reach a number
    // still unread.
    uint8_t* data = base + 8 * n - size * n;
    int32_t want = static_cast<int32_t>(size * n);
    if (s->procs->ReadBlock(data, 1, want, s) != want) RaiseWithText(PSError::syntaxerror, "premature end");
    PSObject* elems = RefTo<PSObject>(a.value);
    // The raw data begins at byte 4 or later even for one element, so this tag is still the one
    // NewArray wrote. Its mark bit is copied to the elements, which are stored directly.
    uint32_t sense = elems[0].tag & kTagGCMark;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = data + size * i;
      PSObject o;
      // 49 is a real in the machine's own byte order, so the lowFirst choice does not apply to it.
      if (r == 49) {
        uint32_t bits;
        std::memcpy(&bits, p, 4);
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isinf(f) || std::isnan(f)) RaiseUndefinedResult();
        o = MakeReal(f);
      } else if (r == 48) {
        uint32_t bits = Field32(p, lowFirst);
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isinf(f) || std::isnan(f)) RaiseUndefinedResult();
        o = MakeReal(f);
      } else if (size == 4) {
        o = FixedToken(static_cast<int32_t>(Field32(p, lowFirst)), r);
      } else {
        o = FixedToken(static_cast<int16_t>(Field16(p, lowFirst)), r - 32);
      }
      o.tag = (o.tag & ~kTagGCMark) | sense;
      elems[i] = o;
    }
  }
  *out = a;
}

void TokenOperator() {
  PSObject src = TopOperand();
  if (ObjType(src) == PSObjectType::String) {
    if (!HasReadAccess(src)) CheckSuperExecAccess();
    PSObject rest, token;
    bool found = ScanTokenFromString(src.tag, src.value, &rest, &token, false);
    // The operand is dropped only after the scan, so it is still on the stack if the scan raises
    // an error.
    StackDiscard(g_operandStack);
    if (found) {
      PushOperand(rest);
      PushOperand(token);
    }
    PushOperand(MakeBool(found));
    return;
  }
  if (ObjType(src) == PSObjectType::File) {
    if (!HasReadAccess(src) && !IsCurrentFile(src)) CheckSuperExecAccess();
    StreamRecord* s = FileNodeStream(src);
    PSObject token;
    int32_t found = ScanToken(s, &token, false);
    // Checked before the operand is dropped, since the call still needs the file object.
    if (s->flags & (kStreamEOF | kStreamError)) CheckStreamEndOrError(src.tag, src.value);
    StackDiscard(g_operandStack);
    if (found) PushOperand(token);
    PushOperand(MakeBool(found != 0));
    return;
  }
  RaiseTypeCheck();
}

void ArrayCloseOperator() {
  ResetScratchRegionIfFree();
  PSObject a;
  // The bracket form gives a literal array and ignores the packing setting, which applies to
  // procedures only.
  MakeArrayFromMark(&a, true);
  PushOperand(a);
}

void InitScanner(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // Null makes SelfDelimitedName build the names again; names cached before the reset are not
    // reused.
    g_openBracketName = g_closeBracketName = MakeNull();
    SetScannerProcs(&kScannerProcs);
  } else if (reason == InitReason::RegisterOperators) {
    RegisterOperatorByName("[", MarkOperator);
    RegisterOperatorByName("]", ArrayCloseOperator);
    // Called for its side effect, filling the cache before the first scan needs it.
    SelfDelimitedName('[');
    SelfDelimitedName(']');
  }
}
