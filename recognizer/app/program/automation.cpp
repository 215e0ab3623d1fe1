/*
 * Turns calls on the automation object's members into reads and writes of the job information and
 * steps of the job controller. A call comes in through InvokeByName or Invoke, which checks that
 * the kind of call suits the member, finds its function in kProcs by the member's table index and
 * runs it. Property functions branch on get or put, while method functions ignore the kind of
 * call. A refused value comes back as kInvalidArgs, but a controller step that fails still gives
 * kOk with its status in the output number. Exceptions from a page end in ProcessFile, which
 * records a fatal code and resets the blackboard.
 */
#include "recognizer/app/program/automation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/imageinput.h"

namespace {

using Value = kwAutoValue;
using Result = kwInvokeResult;

constexpr int32_t kPathBytes = 4095;
constexpr int32_t kFormatNumbers = 15;
constexpr int32_t kExceptionBoxChars = 1024;
// The image-only PDF among the export codes.
constexpr int16_t kImageOnlyCode = 1;

// A client's text into the server's cp1252; false when it cannot be.
bool TakeText(const Value& in, kwString* to) {
  // Null means the text could not be converted. Returning before the assignment leaves the target
  // as it was, so a refused put keeps the old value.
  const char* text = AutomationTextToCp1252(in.text.GetText());
  if (!text) return false;
  to->AssignText(text);
  return true;
}

Result GiveText(const char* cp1252, Value* out) {
  const char* text = Cp1252ToAutomationText(cp1252 ? cp1252 : "");
  if (!text) return Result::kInvalidArgs;
  out->text.AssignText(text);
  return Result::kOk;
}

// The limit counts bytes and is inclusive: 4,095 pass, 4,096 are refused and the old path stays.
bool TakePath(const Value& in, kwString* to) {
  if (in.text.GetLength() > kPathBytes) return false;
  to->AssignText(in.text.GetText());
  return true;
}

// True goes out as -1, all bits set, as automation booleans have it.
int32_t Bool(bool value) { return value ? -1 : 0; }

// A text property of the job information: `Text` is the converted kind,
// `Path` the unconverted one.
template <kwString kwJobInfo::*Field, bool Path>
Result JobString(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  // The template argument picks the field at compile time, so one function body serves several
  // rows of kProcs and writes straight into the job.
  kwString& field = a.Job().*Field;
  if (call == kwAutoCall::kGet) {
    if (Path) {
      out->text.AssignText(field.GetText());
      return Result::kOk;
    }
    return GiveText(field.GetText(), out);
  }
  return (Path ? TakePath(in, &field) : TakeText(in, &field)) ? Result::kOk : Result::kInvalidArgs;
}

// A two-byte field takes the number wrapped to 16 bits instead of refusing it: 70000 is stored as
// 70000 - 65536 = 4464.
template <typename T, T kwJobInfo::*Field>
Result JobNumber(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  T& field = a.Job().*Field;
  if (call == kwAutoCall::kGet)
    out->number = field;
  else
    field = static_cast<T>(sizeof(T) == 2 ? Wrap16(in.number) : in.number);
  return Result::kOk;
}

// Any nonzero number counts as true and is stored as 1, so a client that writes 1 reads back -1.
template <uint8_t kwJobInfo::*Field>
Result JobBool(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  uint8_t& field = a.Job().*Field;
  if (call == kwAutoCall::kGet)
    out->number = Bool(field != 0);
  else
    field = in.number != 0 ? 1 : 0;
  return Result::kOk;
}

Result Name(kwAutomation&, kwAutoCall, const Value&, Value* out) {
  out->text.AssignText("ScrivServe");
  return Result::kOk;
}

// A get answers 1 whatever was put before. A put shows the window for -1 alone; 1 counts as false
// here, unlike in JobBool.
Result Visible(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  if (call == kwAutoCall::kGet)
    out->number = 1;
  else
    a.Controller().SetStatusWindowVisible(in.number == -1);
  return Result::kOk;
}

Result FullName(kwAutomation&, kwAutoCall, const Value&, Value* out) {
  out->text.AssignText(ProgramFilePath());
  return Result::kOk;
}

// Clients use the flags 1, 2, 4, 8 and 16 for the job types 4 down to 0. Any other number, such as
// 3, gives type 0 and so reads back as 16.
Result PerformPref(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  int32_t& type = a.Job().jobType;
  if (call == kwAutoCall::kGet) {
    static const int32_t kRead[5] = {16, 8, 4, 2, 1};
    // The job type can lie outside the table, as a fresh job's 5 does; the range check keeps the
    // index valid and answers 16.
    out->number = type >= 0 && type <= 4 ? kRead[type] : 16;
    return Result::kOk;
  }
  switch (in.number) {
    case 1: type = 4; break;
    case 2: type = 3; break;
    case 4: type = 2; break;
    case 8: type = 1; break;
    default: type = 0; break;
  }
  return Result::kOk;
}

Result OrientOpts(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  OrientOptions& o = a.Job().orientOptions;
  if (call == kwAutoCall::kGet) {
    out->number = 0;
    for (int32_t i = 0; i < 4; ++i)
      if (o.Get(i)) out->number |= 1 << i;
  } else {
    // Bits 0 to 3 each set one option and higher bits are dropped: 0x25 is binary 100101, so
    // options 0 and 2 are set and 5 is read back.
    for (int32_t i = 0; i < 4; ++i) o.Set(i, (in.number >> i) & 1);
  }
  return Result::kOk;
}

// Clients count languages from 1 to 8, the job from 0 to 7. A number outside the range selects
// index 1, so writing 9 reads back as 2.
Result LanguageID(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  int32_t& index = a.Job().languageId;
  if (call == kwAutoCall::kGet)
    out->number = index >= 0 && index <= 7 ? index + 1 : 2;
  else
    index = in.number >= 1 && in.number <= 8 ? in.number - 1 : 1;
  return Result::kOk;
}

// The text as written; the job's codes: n - 1 for each n of 1 to 15 that a
// token (split at blanks, ";" and ",") names, in ascending order, once each.
Result OutputFormats(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  if (call == kwAutoCall::kGet) return GiveText(a.OutputFormatsText().GetText(), out);
  kwString text;
  // Converted into a local first, so that a refused text changes neither the stored text nor the
  // codes.
  if (!TakeText(in, &text)) return Result::kInvalidArgs;
  a.OutputFormatsText().Assign(text);
  kwJobInfo& job = a.Job();
  job.outputFormatCount = 0;
  // Looping over the numbers outside and the tokens inside gives the ascending order without a
  // sort. For "4,1,17,x,3" the numbers 1, 3 and 4 find a token, which stores 0, 2 and 3.
  for (int32_t n = 1; n <= kFormatNumbers; ++n) {
    kwString token;
    for (int32_t i = 0; text.GetToken(i, &token, " ;,") == kStatusOk; ++i) {
      if (token.ToNumber() == n) {
        // Codes beyond the job's slots are dropped without an error. The break after the first
        // match is what keeps "2,2" from storing code 1 twice.
        if (job.outputFormatCount < kJobFormatSlots) job.outputFormats[job.outputFormatCount++] = Wrap16(n - 1);
        break;
      }
    }
  }
  return Result::kOk;
}

Result InPath(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  if (call == kwAutoCall::kGet) {
    out->text.AssignText(a.InPath().GetText());
    return Result::kOk;
  }
  return TakePath(in, &a.InPath()) ? Result::kOk : Result::kInvalidArgs;
}

// A number outside 1 to 99 leaves the old threshold and still answers kOk, so a client must read
// the value back to learn whether it was taken.
Result SuspectConfThreshold(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  int16_t& threshold = a.Job().suspectThreshold;
  if (call == kwAutoCall::kGet)
    out->number = threshold;
  else if (in.number >= 1 && in.number <= 99)
    threshold = static_cast<int16_t>(in.number);
  return Result::kOk;
}

// Put and get are not symmetric: a put takes the stem of a strategy in the strategy folder, a get
// gives the full path.
Result ScriptName(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  kwFileSpec& strategy = a.Job().strategyFile;
  if (call == kwAutoCall::kGet) {
    out->text.AssignText(strategy.GetPath());
    return Result::kOk;
  }
  kwString stem;
  if (!TakePath(in, &stem)) return Result::kInvalidArgs;
  strategy.Set(stem.GetText(), kStrategyFileKind, 0, StrategyFolder());
  return Result::kOk;
}

Result TempPath(kwAutomation&, kwAutoCall call, const Value& in, Value* out) {
  if (call == kwAutoCall::kGet) {
    out->text.AssignText(GetWorkTempFolder());
    return Result::kOk;
  }
  if (in.text.GetLength() > kPathBytes) return Result::kInvalidArgs;
  SetWorkTempFolder(in.text.GetText());
  return Result::kOk;
}

// Groups of four numbers (left, top, right, bottom) split at "," and ";";
// an incomplete last group is dropped. Read back: "ERROR".
Result ZoneList(kwAutomation& a, kwAutoCall call, const Value& in, Value* out) {
  if (call == kwAutoCall::kGet) {
    out->text.AssignText("ERROR");
    return Result::kOk;
  }
  kwString text;
  if (!TakeText(in, &text)) return Result::kInvalidArgs;
  kwJobInfo& job = a.Job();
  // Freed after the text is accepted and before it is parsed, so a list without one complete group
  // leaves the job with no zones.
  job.FreeZones();
  for (int32_t group = 0;; ++group) {
    int16_t n[4];
    bool complete = true;
    for (int32_t k = 0; k < 4 && complete; ++k) {
      kwString token;
      // Both separators count alike, so groups form by position: group 1 starts at token 4. In
      // "10,20,300,400;5,5,50" token 7 is missing, which ends the loop after one zone.
      complete = text.GetToken(group * 4 + k, &token, ",;") == kStatusOk;
      if (complete) n[k] = Wrap16(token.ToNumber());
    }
    if (!complete) break;
    // AddZone takes top, bottom, left, right, while the client writes left, top, right, bottom;
    // hence the changed order. If an add fails, the zones added before it stay and the put still
    // answers kOk.
    if (job.AddZone(n[1], n[3], n[0], n[2]) != kStatusOk) break;
  }
  return Result::kOk;
}

// The input folder and the written format text belong to the automation object, not the job, so
// they outlast the reset.
Result ResetJobInfo(kwAutomation& a, kwAutoCall, const Value&, Value*) {
  a.Job().ResetToDefaults();
  return Result::kOk;
}

template <Status (kwJobController::*Step)()>
Result JobStep(kwAutomation& a, kwAutoCall, const Value&, Value* out) {
  out->number = (a.Controller().*Step)();
  return Result::kOk;
}

// Without a main window the text goes to stderr instead of a box; the error log gets it in both
// cases.
void ShowExceptionInfo(const char* text) {
  ShellView* view = GetMainWindowHandle();
  if (view && view->HasWindow())
    view->CaptionedBox("Exception Info", text, BoxButtons::kOk, BoxIcon::kWarning, kDialogOk);
  else
    std::fprintf(stderr, "Exception Info: %s\n", text);
  WriteErrorLogLine(text, __LINE__, __FILE__);
}

// A page the controller turns down, for example outside a job, gives kOk with its status in the
// number; kFatal is kept for exceptions.
Result ProcessFile(kwAutomation& a, kwAutoCall, const Value& in, Value* out) {
  const char* name = in.text.GetText();
  kwString path;
  // A relative name is taken in the input folder, joined with one "/"; a
  // scanner page's path is no file name.
  if (name[0] == '/' || IsScannerPath(name) || a.InPath().IsEmpty()) {
    path.AssignText(name);
  } else {
    path.AssignText(a.InPath().GetText());
    path.AppendPathText(name);
  }
  kwJobInfo& job = a.Job();
  // Works on the codes OutputFormats stored, where "2" and "2,2" both leave the single code 1.
  // Just the stem changes, so the strategy folder stays, and the new stem remains in the job after
  // this call.
  if (!job.keepDocument && job.outputFormatCount == 1 && job.outputFormats[0] == kImageOnlyCode)
    job.strategyFile.SetStem("pd_only");
  const bool logExceptions = GetProfileIntValue("Tessaly", "ScrivanExceptionLog", 0) != 0;
  char box[kExceptionBoxChars + 1];
  try {
    out->number = a.Controller().ProcessFile(path.GetText());
    return Result::kOk;
  } catch (const BlackboardException& e) {
    if (logExceptions) {
      // snprintf cuts the text to fit the box and ends it with a zero, so long names cannot
      // overrun it.
      std::snprintf(box, sizeof box, "Exception Name: %s\nBBO Name: %s  BBO No.: %ld\nKS Name: %s  Page: %ld  Loop Count: %ld",
                    e.GetName(), e.BBOTypeName(), static_cast<long>(e.BBOSerial()), e.KSName(),
                    static_cast<long>(e.PageNumber()), static_cast<long>(e.LoopCount()));
      ShowExceptionInfo(box);
    }
    a.ReportFatalError(e.GetValue());
  } catch (const ScrivanException& e) {
    if (logExceptions) {
      std::snprintf(box, sizeof box, "Exception Name: %s  File Name %s", e.GetName(), name);
      ShowExceptionInfo(box);
    }
    a.ReportFatalError(e.GetValue());
  } catch (...) {
    a.ReportFatalError(0);
  }
  // The interrupted page leaves nothing on the blackboard for the next call.
  ResetBlackboard();
  // The throw skipped the assignment of the controller's status, so the number is set here.
  out->number = 0;
  return Result::kFatal;
}

// When the controller cannot build the list, the client gets an empty text and kOk, not an error.
template <Status (kwJobController::*List)(kwString*)>
Result FormatList(kwAutomation& a, kwAutoCall, const Value&, Value* out) {
  kwString list;
  if ((a.Controller().*List)(&list) != kStatusOk) {
    out->text.Clear();
    return Result::kOk;
  }
  return GiveText(list.GetText(), out);
}

Result SetParentWindowHandle(kwAutomation& a, kwAutoCall, const Value& in, Value*) {
  a.Job().parentWindow = in.number;
  return Result::kOk;
}

// The text is checked and then dropped, so a text that cannot be converted is still refused.
Result AcceptText(kwAutomation&, kwAutoCall, const Value& in, Value*) {
  kwString ignored;
  return TakeText(in, &ignored) ? Result::kOk : Result::kInvalidArgs;
}

Result AnswerZero(kwAutomation&, kwAutoCall, const Value&, Value* out) {
  out->number = 0;
  return Result::kOk;
}

Result Nothing(kwAutomation&, kwAutoCall, const Value&, Value*) { return Result::kOk; }

Result ShowBBSpy(kwAutomation& a, kwAutoCall, const Value&, Value* out) {
  out->number = a.Controller().ShowSpy();
  return Result::kOk;
}

// Raises a flag and returns normally; cutting the client off is left to whoever asks
// QuitRequested.
Result Quit(kwAutomation& a, kwAutoCall, const Value&, Value*) {
  a.RequestQuit();
  return Result::kOk;
}

// The code of each member, in the order of the interface's table.
const kwAutoProc kProcs[] = {
    Name,  // Name
    Visible,  // Visible
    FullName,  // FullName
    PerformPref,  // performPref
    OrientOpts,  // orientOpts
    LanguageID,  // languageID
    JobNumber<int16_t, &kwJobInfo::suspectPrefs>,  // suspectPrefs
    JobBool<&kwJobInfo::keepDocument>,  // bKeepACD
    OutputFormats,  // outputFormats
    JobBool<&kwJobInfo::graphicFeedback>,  // bGraphicFbk
    JobString<&kwJobInfo::outBaseName, true>,  // sOutBaseName
    JobString<&kwJobInfo::outPath, true>,  // sOutPath
    InPath,  // sInPath
    SuspectConfThreshold,  // suspectConfThreshold
    JobNumber<int16_t, &kwJobInfo::imageOutRes>,  // imageOutRes
    JobNumber<int16_t, &kwJobInfo::imageCount>,  // totalImageCnt
    ScriptName,  // scriptName
    TempPath,  // tempPath
    JobBool<&kwJobInfo::appendPages>,  // bAppendPgs
    ZoneList,  // sZoneList
    JobString<&kwJobInfo::inputFeedback, false>,  // sInputFbk
    JobString<&kwJobInfo::outputFeedback, false>,  // sOutputFbk
    ResetJobInfo,  // ResetJobInfo
    JobStep<&kwJobController::StartJob>,  // StartJob
    JobStep<&kwJobController::StartDoc>,  // StartDoc
    ProcessFile,  // ProcessFile
    JobStep<&kwJobController::FinishDoc>,  // FinishDoc
    JobStep<&kwJobController::EndJob>,  // EndJob
    FormatList<&kwJobController::GetImageFormats>,  // GetScrivServerImgFormats
    FormatList<&kwJobController::GetDocFormats>,  // GetScrivServerDocFormats
    SetParentWindowHandle,  // SetParentWindowHandle
    AcceptText,  // SetFontDatabaseName
    AnswerZero,  // GetQueuePosition
    AnswerZero,  // ChangeQueuePosition
    Nothing,  // ClearQueue
    AnswerZero,  // GetQueueSize
    ShowBBSpy,  // ShowBBSpy
    Quit,  // Quit
};

}  // namespace

// kProcs is matched to the interface's table by position alone. If the two differ in length, each
// lookup gives null and Invoke refuses the call; two swapped rows of equal length would not be
// noticed, so change both tables together.
kwAutoProc AutomationMemberProc(const kwAutomationMember& member) {
  constexpr int32_t kProcCount = static_cast<int32_t>(sizeof kProcs / sizeof kProcs[0]);
  int32_t count = 0;
  AutomationMembers(&count);
  const int32_t i = AutomationMemberIndex(member);
  return count == kProcCount && i >= 0 && i < count ? kProcs[i] : nullptr;
}

// The result points to one static buffer that the next call fills again.
const char* ProgramFilePath() {
  static char path[kHostPathChars];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating zero, which is why one byte was held back. A failure returns -1
  // and gives an empty path.
  path[n > 0 ? n : 0] = 0;
  return path;
}

// Being noexcept, a null from the pool makes the new expression yield null without running the
// constructor, so callers have to check for it.
void* kwAutomation::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
void kwAutomation::operator delete(void* block) noexcept { PoolFree(block); }

// The controller is borrowed, not owned, and must outlive this object.
kwAutomation::kwAutomation(kwJobController* controller) : controller_(controller) {}

kwJobInfo& kwAutomation::Job() { return controller_->Job(); }

// Nothing here clears the code after a good page, so it has meaning just after a kFatal result.
void kwAutomation::ReportFatalError(int32_t code) { fatalCode_ = code; }

kwInvokeResult kwAutomation::Invoke(const kwAutomationMember& member, kwAutoCall call, const kwAutoValue& in,
                                    kwAutoValue* out) {
  // Methods take kMethod alone; properties take a get, and a put where the table allows it.
  // Functions such as Name rely on this and do not look at the call.
  const bool fits = member.isMethod ? call == kwAutoCall::kMethod
                                    : call == kwAutoCall::kGet || (call == kwAutoCall::kPut && member.canPut);
  const kwAutoProc run = AutomationMemberProc(member);
  if (!fits || !run) return kwInvokeResult::kInvalidArgs;
  return run(*this, call, in, out);
}

kwInvokeResult kwAutomation::InvokeByName(const char* name, kwAutoCall call, const kwAutoValue& in, kwAutoValue* out) {
  const kwAutomationMember* member = FindAutomationMember(name);
  return member ? Invoke(*member, call, in, out) : kwInvokeResult::kInvalidArgs;
}
