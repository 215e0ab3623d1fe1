// CID-keyed glyph access: the checks every CIDFont technology makes and the default vertical metrics of CID-keyed fonts.
#include "interp/fonts/cidglyphs.h"

#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/operands.h"
#include "interp/stacks.h"

void CheckCIDFontDict(const PSObject& dict) {
  PSObject v, part;
  if (!DictFindNoCheck(dict, FontName(FName::CIDFontName), &v)) RaiseUndefined();
  if (ObjType(v) != PSObjectType::Name) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, FontName(FName::CIDSystemInfo), &v)) RaiseUndefined();
  if (ObjType(v) != PSObjectType::Dictionary) RaiseTypeCheck();
  const struct {
    FName key;
    PSObjectType type;
  } info[] = {{FName::Registry, PSObjectType::String},
              {FName::Ordering, PSObjectType::String},
              {FName::Supplement, PSObjectType::Integer}};
  for (const auto& i : info) {
    if (!DictFind(v, FontName(i.key), &part)) RaiseUndefined();
    if (ObjType(part) != i.type) RaiseTypeCheck();
  }
  if (!DictFindNoCheck(dict, FontName(FName::FontMatrix), &v)) RaiseUndefined();
  if (!IsArrayLike(v)) RaiseTypeCheck();
  if (DictFindNoCheck(dict, FontName(FName::CDevProc), &v)) LookupProcedure(dict, FontName(FName::CDevProc), &v);
  for (FName key : {FName::Metrics, FName::Metrics2})
    if (DictFindNoCheck(dict, FontName(key), &v) && ObjType(v) != PSObjectType::Dictionary) RaiseTypeCheck();
}

void DefaultVerticalMetricsOperator() {
  for (int i = 0; i < 4; ++i) PopOperand();
  float w1x = PopNumber();
  PushReal(0);
  PushReal(-1000);
  PushReal(w1x / 2);
  PushReal(880);
}
