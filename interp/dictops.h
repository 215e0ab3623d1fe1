// Dictionary operators: begin end def load store where known dict maxlength currentdict countdictstack dictstack cleardictstack internaldict >> undef.
#pragma once

void BeginOperator();
void EndOperator();
void DefOperator();
void LoadOperator();
void StoreOperator();
void WhereOperator();
void KnownOperator();
void DictOperator();
void MaxLengthOperator();
void CurrentDictOperator();
void CountDictStackOperator();
void DictStackOperator();
void ClearDictStackOperator();
void InternalDictOperator();
void DictMarkCloseOperator();  // >>
void UndefOperator();
