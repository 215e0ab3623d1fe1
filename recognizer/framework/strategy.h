// Strategies: the procedures of strategy nodes a .kwx file loads into, the
// procedure table, and the loading and freeing of the current strategy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/status.h"

struct kwStrategyNode {
  int32_t condition = 0;       // 0 none, 1 not solved, 2 solved, 3 no result, 4 has result
  int32_t action = 0;          // 1 run a KS, 2 run a procedure, 3 paint
  int32_t target = 0;          // KS id, procedure number or colour number
  int32_t extraCondition = 0;  // 0 none, 1 skip solved objects, 2 skip objects with a result
  int32_t scope = 0;           // 1 parent, 2 itself, 3 children, 4 grandchildren, 5 one deeper
  int32_t bboType = 0;
  kwStrategyNode* next = nullptr;
  int32_t runCount = 0;
};

class kwBBO;

class kwProcedure {
 public:
  explicit kwProcedure(int32_t number) : number_(number) {}
  ~kwProcedure() { Clear(); }
  kwProcedure(const kwProcedure&) = delete;
  kwProcedure& operator=(const kwProcedure&) = delete;
  // Appends a node (runCount 0); 9011 when no memory.
  Status AppendNode(int32_t condition, int32_t action, int32_t target, int32_t extraCondition, int32_t scope,
                    int32_t bboType);
  void Clear();
  // Runs every node on the object while they answer -100; the last status.
  Status Run(kwBBO* bbo);
  int32_t Number() const { return number_; }
  kwStrategyNode* First() const { return first_; }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  int32_t number_;
  kwStrategyNode* first_ = nullptr;
  kwStrategyNode* last_ = nullptr;
};

constexpr int32_t kProcedureCount = 32;

struct StrategyTableState {
  kwProcedure* procedures[kProcedureCount] = {};
  // The symbol count when procedure numbering restarted.
  int32_t symbolBase = 0;
  char name[256] = {};
};
StrategyTableState& StrategyTables();
void ResetStrategyTableState();

// The procedure of a number, or null.
kwProcedure* GetProcedure(int32_t number);
// A new empty procedure under the number (replacing one there); null above 31
// or without memory.
kwProcedure* NewProcedure(int32_t number);
// The procedure number of a name (numbering from 0 since the last reset);
// false when the name found no room.
bool StrategyProcedureNumber(const char* name, int32_t* number);

void ResetStrategyTables();
void FreeStrategy();
// Opens folder + stem + ".kwx" and parses it.
Status ParseStrategyFile(const char* folder, const char* stem);
// Makes the strategy of folder and stem current (-100 at once when it is).
Status LoadStrategy(const char* folder, const char* stem);
// Creates every KS that a run node of the loaded procedures names; 9011 when one cannot be had.
Status CreateStrategyKS();
