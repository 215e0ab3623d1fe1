// Packed arrays (variable-length element encoding) and encoded number sequences.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct PSStack;

// Writes the encoding of one object; answers its length (1, 2 or 9).
uint32_t EncodePackedElement(uint32_t tag, uint32_t value, uint8_t* out);
// Decodes the first element, then advances the packed array past it.
void DecodePackedElement(PSObject* packed, PSObject* out);
void SkipPackedElements(PSObject* packed, uint32_t n);

// A literal packed array of the top count operands, deepest first; pops them.
void MakePackedArray(uint32_t count, PSObject* out);

// The packed-array step of bind: rewrites names bound to operators in place
// and pushes nested procedures on the work stack.
void BindPackedArray(PSStack* work, const PSObject& packed);

// Size in bytes of the encoded body; with a visitor, what the elements refer to
// (full-form elements with the address of their value word).
struct PackedWalkVisitor {
  void* state;
  void (*object)(void* state, const PSObject& o, Ref valueWord);
  void (*name)(void* state, uint32_t identifier, int32_t isOperator);
};
uint32_t WalkPackedArray(const PSObject& packed, const PackedWalkVisitor* visitor);

void PackedArrayOperator();
void SetPackingOperator();
void CurrentPackingOperator();

// --- encoded number sequences -------------------------------------------------------

enum class NativeNumberKind : uint8_t { None = 0, Int16 = 1, Int32 = 2, Fixed16 = 3, Float32 = 4 };

struct NumberSequenceCursor {
  float (*nextFloat)(NumberSequenceCursor* c);
  Fixed (*nextFixed)(NumberSequenceCursor* c);
  void (*skip)(NumberSequenceCursor* c, int32_t n);
  PSObject source;        // advanced as elements are consumed
  PSObject start;         // stays at the first element
  const uint8_t* next;    // next number of an encoded string
  uint32_t count;
  uint8_t fractionBits;
  uint8_t elementSize;    // 4, or 2 for 16-bit numbers
  NativeNumberKind native;
  uint8_t representation; // encoded strings: r without the byte-order bit
  bool lowFirst;          // encoded strings: low-order byte first
  uint32_t consumed;
};

void InitNumberSequence(const PSObject& source, NumberSequenceCursor* cursor);

void InitPackedArrays(InitReason reason);
