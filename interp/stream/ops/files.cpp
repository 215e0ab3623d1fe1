// File objects: generation-checked file nodes, the closed-file placeholder and the standard files.
#include "interp/stream/ops/files.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/eexec.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/lfskip.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vmroot.h"

namespace {

// Ties file objects to streams through nodes in VM, with validity decided by comparing the
// generation in the object with the one in the node. Opening goes from a name to a stream, then to
// a node that holds it, then to an object stamped with the node's generation. Closing frees the
// node before it touches the stream, so copies of the object go stale together and resolve to
// g_placeholder. InitFileOps must first run with ResetStatics, which makes the placeholder and
// registers the hooks, and then with RegisterOperators, which makes the closed-file and
// standard-error objects from it.
StreamRecord* g_placeholder = nullptr;
PSObject g_stdErrorObject = {0, 0};  // global slot of "%stderr"
PSObject g_closedObject = {0, 0};    // never valid

// Flushing a closed file counts as success, while the entries not set in kInvalidStreamProcs come
// from kFailingStreamProcs.
int32_t InvalidFlush(StreamRecord*) { return 0; }

const StreamProcs kInvalidStreamProcs = WithDefaultProcs(
    {
        .Flush = InvalidFlush,
        .name = "Invalid",
    },
    kFailingStreamProcs);

// The access text is compared as a whole, so "r+" does not open "%stdin" although it includes
// reading.
struct SpecialFile {
  const char* name;
  const char* access;
  StdStream which;
};
const SpecialFile kSpecialFiles[] = {
    {"%stdin", "r", StdStream::Input},
    {"%stdout", "w", StdStream::Output},
    {"%stderr", "w", StdStream::Error},
};

// InitFileOps stores null in g_closedObject until MakeClosedObject fills it, so the type alone
// tells whether the object exists yet.
bool HasClosedObject() { return IsType(g_closedObject, PSObjectType::File); }

// The node's own VM bit decides, not the current allocation mode, which may differ by the time a
// node is discarded.
VMRootRecord* RootOfNode(const FileNode* n) { return (n->state & kFileNodeGlobal) ? g_globalRoot : g_localRoot; }

StreamRecord* StreamOfNode(const FileNode* n) { return RefTo<StreamRecord>(n->stream); }

// Frees the node: no stream, next generation.
void FreeNode(FileNode* n) {
  // A zero stream is the mark of a free node that TakeNode looks for, so callers must fetch the
  // stream before this if they still need it.
  n->stream = 0;
  // The increment is masked so that it cannot carry into the level and VM bits: state 0x0101FFFF
  // becomes 0x01010000, still global and still level 1, with generation 0.
  n->state = (n->state & ~kFileNodeGenerationMask) | ((n->state + 1) & kFileNodeGenerationMask);
}

// Generations are not compared here, so a slot with a stale object for the node matches as well.
bool SlotHoldsNode(const PSObject& slot, Ref node) { return IsType(slot, PSObjectType::File) && slot.value == node; }

PSObject ClosedObjectOrNull() { return HasClosedObject() ? g_closedObject : MakeNull(); }

// The standard slots that hold the node become the closed-file object.
// With streamGone the interpreter's standard streams that were the node's
// become the placeholder, whichever slots held it: nothing keeps a closed
// stream.
void ForgetStdReferences(Ref node, bool streamGone) {
  // The stream is read from the node, so this has to run before FreeNode clears it.
  StreamRecord* s = StreamOfNode(FileNodeOf(node));
  auto forget = [&](PSObject* slot, StdStream which) {
    if (SlotHoldsNode(*slot, node)) *slot = ClosedObjectOrNull();
    if (streamGone && s && GetStdStream(which) == s) SetStdStream(which, g_placeholder);
  };
  // Without a context a null dummy stands in for the slots. The slot test then fails, but the
  // interpreter's standard streams are still replaced when streamGone is set.
  PSObject none = MakeNull();
  forget(g_contextState ? &g_contextState->stdIn : &none, StdStream::Input);
  forget(g_contextState ? &g_contextState->stdOut : &none, StdStream::Output);
  forget(&g_stdErrorObject, StdStream::Error);
}

// A kept-open stream loses its node but stays open: flags cleared, pending
// output delivered. Answers FinishWrite's result (0 for a read stream).
int32_t DetachKeptOpen(Ref node) {
  // The order matters: the stream and the slots are looked up while the node still holds them, and
  // the pending output goes out last. A failing FinishWrite therefore leaves the node already
  // freed and the object stale.
  FileNode* n = FileNodeOf(node);
  StreamRecord* s = StreamOfNode(n);
  ForgetStdReferences(node, false);
  FreeNode(n);
  ClearStreamFlags(s);
  if (s->flags & kStreamWritable) return s->procs->FinishWrite(s);
  return 0;
}

// A node of the list that holds the stream, or 0.
Ref NodeHolding(const VMRootRecord* root, const StreamRecord* s) {
  if (!root) return 0;
  // Nodes keep a Ref instead of a pointer, so the stream is converted once and the walk compares
  // Refs.
  Ref want = PtrToRef(s);
  for (Ref r = root->fileNodeList; r; r = FileNodeOf(r)->next)
    if (FileNodeOf(r)->stream == want) return r;
  return 0;
}

// A free node of the allocation VM made at the current level, or a new one
// at the front of that VM's list.
Ref TakeNode() {
  VMRootRecord* root = AllocIsGlobal() ? g_globalRoot : g_localRoot;
  for (Ref r = root->fileNodeList; r; r = FileNodeOf(r)->next) {
    FileNode* n = FileNodeOf(r);
    // FreeNode keeps the level bits, and objects for a reused node take their level from it. A
    // free node from another save level is passed over, since its level would be wrong for the new
    // file.
    if (n->stream == 0 && FileNodeLevel(n) == g_allocStamp) return r;
  }
  PSObject made;
  NewFileRecord(&made);
  // A new node must go on the list of its VM, because FileNodeRestoreHandler treats a node it
  // cannot find there as a fatal error.
  FileNodeOf(made.value)->next = root->fileNodeList;
  root->fileNodeList = made.value;
  return made.value;
}

PSObject ObjectForNode(Ref node, uint16_t generation, uint32_t streamFlags, bool executable) {
  const FileNode* n = FileNodeOf(node);
  // The object gets the low four bits of the level, the node keeps eight: level 18 appears as 2 in
  // the object.
  PSObject o = MakeFileObj(node, generation, (n->state & kFileNodeGlobal) != 0, FileNodeLevel(n) & 0xF);
  // Access starts empty and grows with the stream's direction flags. The placeholder has none of
  // them, so the closed-file object gets no access at all.
  uint32_t access = 0;
  if (streamFlags & (kStreamReadable | kStreamUpdate)) access |= kTagRead | kTagExecAccess;
  if (streamFlags & (kStreamWritable | kStreamUpdate)) access |= kTagWrite;
  SetAccess(o, access);
  SetExecutable(o, executable);
  return o;
}

// Runs work with global allocation selected; the mode comes back also on error.
template <class Work>
void InGlobalVM(Work&& work) {
  AllocationModeScope global(true);
  work();
}

// The node holds the placeholder rather than no stream, which keeps TakeNode from handing it out
// as free. CloseFileNode refuses to free it for the same reason.
void MakeClosedObject() {
  InGlobalVM([] {
    Ref node = TakeNode();
    FileNode* n = FileNodeOf(node);
    n->stream = PtrToRef(g_placeholder);
    // One below the node's generation can't match it. The cast handles the wrap: a node at
    // generation 0 gives the object 65535.
    uint16_t below = static_cast<uint16_t>(FileNodeGeneration(n) - 1);
    g_closedObject = ObjectForNode(node, below, g_placeholder->flags, false);
  });
}

// What the eexec streams ask of their source files; none of it raises.
StreamRecord* EexecSourceStream(uint32_t tag, uint32_t node) { return FileNodeStream(tag, node); }

// RunProtected catches a close error and its result is dropped, so nothing reaches the caller. The
// close is not forced: a kept-open source is detached and its stream lives on.
void EexecCloseSource(uint32_t tag, uint32_t node) {
  HandlerFrame f;
  RunProtected(f, [&] { CloseFileNode(tag, node, false); });
}

// Pops the dictionary stack just when systemdict is on top, so a program that has pushed another
// dictionary or already ended this one keeps its stack as it is.
void EexecEndSystemDict() {
  if (!g_dictStack || StackDepth(g_dictStack) == 0 || !g_globalRoot) return;
  PSObject top = StackTop(g_dictStack);
  PSObject sys = g_globalRoot->systemDict;
  // Dictionaries are the same by value, index and VM.
  if (!IsType(top, PSObjectType::Dictionary) || top.value != sys.value || LengthOrIndex(top.tag) != LengthOrIndex(sys.tag) ||
      IsGlobalObj(top) != IsGlobalObj(sys))
    return;
  HandlerFrame f;
  RunProtected(f, [] { EndDict(); });
}

const EexecFileProcs kEexecFileProcs = {EexecSourceStream, EexecCloseSource, EexecEndSystemDict};

// An eexec stream refers to its source's node only from outside VM: a
// collection must keep that node (and the source's stream) while the
// decrypting file lives.
void MarkEexecSource(const PSObject& file, GCState* state) {
  if (!IsType(file, PSObjectType::File) || !file.value) return;
  StreamRecord* s = RefTo<StreamRecord>(FileNodeOf(file.value)->stream);
  if (!s) return;
  const StreamProcs* procs = StreamClassProcs(s);
  // The private data may be read as EexecStreamData only after the class is known to be one of the
  // two decrypting ones; other streams keep something else there.
  if (procs != &kCryptBinProcs && procs != &kCryptHexProcs) return;
  const auto* d = static_cast<const EexecStreamData*>(StreamPrivate(s));
  // A zero node means there is no source to keep. Otherwise the stored tag and node are put
  // together again as an object that the collector can mark.
  if (d->sourceNode) GCMarkObject(state, PSObject{d->sourceTag, d->sourceNode});
}

// What the execution loop asks of file objects. Its closes come while
// frames unwind: they drop a close error instead of raising it there.
StreamRecord* LoopFileStream(uint32_t tag, Ref node) { return FileNodeStream(tag, node); }
int32_t LoopIsEexecStream(uint32_t tag, Ref node) { return FileIsEexecStream(tag, node); }

const FileObjectProcs kLoopFileProcs = {LoopFileStream, MakeFileObject, CheckStreamEndOrError, EexecCloseSource,
                                        LoopIsEexecStream};

void OpenRunFile(const PSObject& name, PSObject* out) { OpenFileObject(name, "r", out); }

// Callback for StackEnumerate: true goes on to the next slot, false stops at the first file
// object, which is copied to data.
bool FindFileSlot(PSObject* slot, void* data) {
  if (!IsType(*slot, PSObjectType::File)) return true;
  *static_cast<PSObject*>(data) = *slot;
  return false;
}

}  // namespace

// --- streams of file objects ------------------------------------------------------

StreamRecord* GetClosedStream(uint32_t, Ref) { return g_placeholder; }

// Callers always get a stream to work on: both a stale object and a node without a stream lead to
// the placeholder, so no null test is needed after this.
StreamRecord* FileNodeStream(uint32_t tag, Ref node) {
  if (!FileGenerationMatches(tag, node)) return g_placeholder;
  StreamRecord* s = StreamOfNode(FileNodeOf(node));
  return s ? s : g_placeholder;
}

void MakeFileObject(StreamRecord* s, bool executable, PSObject* out) {
  if (!s || s == g_placeholder) {
    if (!HasClosedObject()) MakeClosedObject();
    *out = g_closedObject;
    // The flag is set on the caller's copy, so g_closedObject itself stays as MakeClosedObject
    // left it.
    SetExecutable(*out, executable);
    return;
  }
  Ref node = 0;
  // A kept-open stream can outlive its objects and come here repeatedly, so both VMs are searched
  // for a node that has it. For other streams no search is made, and a second call with the same
  // stream would take a second node.
  if (s->flags & kStreamKeepOpen) {
    node = NodeHolding(g_localRoot, s);
    if (!node) node = NodeHolding(g_globalRoot, s);
  }
  if (!node) {
    node = TakeNode();
    FileNodeOf(node)->stream = PtrToRef(s);
  }
  *out = ObjectForNode(node, FileNodeGeneration(FileNodeOf(node)), s->flags, executable);
}

StreamRecord* OpenNamedFile(const char* name, const char* access) {
  StreamRecord* s = OpenDeviceFile(name, access);
  if (!s) RaisePSErrorCode(PSError::undefinedfilename);
  return s;
}

void OpenFileObject(const PSObject& name, const char* access, PSObject* out) {
  uint32_t length = ObjLength(name);
  // One byte more than the name's length leaves room for the terminating zero that the comparisons
  // and the devices need.
  char* text = static_cast<char*>(VMAllocOrLimit(length + 1, 1));
  StreamRecord* opened = nullptr;
  // The second function runs when the first raises, and frees the buffer there; the normal path,
  // including the early returns inside the first function, reaches the VMFreeBlock at the end.
  RunGuarded(
      [&] {
        StringToTextBuffer(name.tag, name.value, text);
        text[length] = 0;
        if (text[0] == '%') {
          for (const SpecialFile& row : kSpecialFiles) {
            // The whole name must match, so "%stdinx" is not a standard file and goes on to the
            // devices.
            if (CompareStrings(text, row.name) != 0) continue;
            if (CompareStrings(access, row.access) != 0) RaisePSErrorCode(PSError::invalidfileaccess);
            StreamRecord* s = GetStdStream(row.which);
            // With no standard stream set, the name is tried on the devices like an ordinary one.
            if (!s) break;
            // Standard error has one global slot, while input and output belong to the context.
            // Without a context there is no slot to refresh, and a plain object is made for the
            // stream.
            PSObject* slot = row.which == StdStream::Error ? &g_stdErrorObject
                             : !g_contextState             ? nullptr
                             : row.which == StdStream::Input ? &g_contextState->stdIn
                                                             : &g_contextState->stdOut;
            if (!slot) {
              MakeFileObject(s, false, out);
              return;
            }
            RefreshStdFileObject(s, slot);
            *out = *slot;
            return;
          }
        }
        // Stored outside the guarded function so that the cleanup can close the stream if
        // MakeFileObject raises. It stays null for standard files, whose streams must not be
        // closed there.
        opened = OpenNamedFile(text, access);
        MakeFileObject(opened, false, out);
      },
      [&] {
        VMFreeBlock(text);
        if (opened) opened->procs->Close(opened);
      });
  VMFreeBlock(text);
}

void RefreshStdFileObject(StreamRecord* s, PSObject* slot) {
  if (IsType(*slot, PSObjectType::File) && FileGenerationMatches(slot->tag, slot->value) &&
      FileNodeOf(slot->value)->stream == PtrToRef(s))
    return;
  // If the old object is stale this returns at once. Otherwise the forced close may rewrite the
  // slot through ForgetStdReferences, which is harmless because the new object is stored last.
  if (IsType(*slot, PSObjectType::File)) CloseFileNode(slot->tag, slot->value, true);
  PSObject made;
  // The standard-error slot lies outside any context, so its node is made in global VM whatever
  // mode the caller has selected.
  if (slot == &g_stdErrorObject)
    InGlobalVM([&] { MakeFileObject(s, false, &made); });
  else
    MakeFileObject(s, false, &made);
  *slot = made;
}

void CloseFileNode(uint32_t tag, Ref node, bool force) {
  if (!FileGenerationMatches(tag, node)) return;
  // Freeing the closed-file object's node would let TakeNode give it to an ordinary file.
  if (HasClosedObject() && node == g_closedObject.value) return;
  FileNode* n = FileNodeOf(node);
  // A node that still matches an object must hold a stream, since FreeNode clears the stream and
  // changes the generation together.
  if (!n->stream) FatalSystemError(kFatalNodeWithoutStream);
  StreamRecord* s = StreamOfNode(n);
  // The placeholder is shared by all closed files, so just the node is released and the stream is
  // left alone.
  if (s == g_placeholder) {
    FreeNode(n);
    return;
  }
  if ((s->flags & kStreamKeepOpen) && !force) {
    // The node is free by the time a delivery error is raised, so the file counts as closed even
    // then.
    if (DetachKeptOpen(node) < 0) RaiseStreamError(s);
    return;
  }
  if (DetachFileNode(node)) RaisePSErrorCode(PSError::ioerror);
}

int32_t DetachFileNode(Ref node) {
  FileNode* n = FileNodeOf(node);
  StreamRecord* s = StreamOfNode(n);
  // The slots and the node are settled before Close runs. Code started by the close, such as a
  // procedure stream's, already finds the file closed.
  ForgetStdReferences(node, true);
  FreeNode(n);
  if (!s || s == g_placeholder) return 0;
  // Read before Close, after which the stream is not touched again. A stream already in error is
  // not reported twice: Close giving -1 answers 1 without the earlier flag and 0 with it.
  bool hadError = (s->flags & kStreamError) != 0;
  int32_t r = s->procs->Close(s);
  return r == -1 && !hadError ? 1 : 0;
}

void ForgetStdStreams(Ref node) { ForgetStdReferences(node, true); }

void RaiseStreamError(StreamRecord* s) {
  // Clearing the flags lets the program use the still open file after it has handled the error.
  // The placeholder must keep its end flag.
  if (s && s != g_placeholder) ClearStreamFlags(s);
  RaisePSErrorCode(PSError::ioerror);
}

void CheckStreamEndOrError(uint32_t tag, Ref node) {
  if (!FileGenerationMatches(tag, node)) return;
  StreamRecord* s = StreamOfNode(FileNodeOf(node));
  if (!s || s == g_placeholder) return;
  // The error comes first and does not return, so a stream with both flags set raises ioerror and
  // stays open instead of being closed.
  if (s->flags & kStreamError) RaiseStreamError(s);
  if (s->flags & kStreamEOF) CloseFileNode(tag, node, false);
}

void CurrentFileObject(PSObject* out) {
  PSObject found = MakeNull();
  if (g_execStack) StackEnumerate(g_execStack, FindFileSlot, &found);
  if (IsType(found, PSObjectType::File)) {
    *out = found;
    return;
  }
  // A null stream makes MakeFileObject answer the closed-file object.
  MakeFileObject(nullptr, false, out);
}

bool IsCurrentFile(const PSObject& file) {
  PSObject current;
  CurrentFileObject(&current);
  // Only the generation part of the tag counts, so copies that differ in access or in the
  // executable flag are still the same file. The type is not tested: pass a file object.
  return LengthOrIndex(current.tag) == LengthOrIndex(file.tag) && current.value == file.value;
}

// --- standard files ------------------------------------------------------------------

void MakeStdFileObjects() {
  if (!HasClosedObject() || !g_contextState) return;
  MakeFileObject(GetStdStream(StdStream::Input), false, &g_contextState->stdIn);
  MakeFileObject(GetStdStream(StdStream::Output), false, &g_contextState->stdOut);
}

void CloseStdFiles() {
  if (!g_contextState) return;
  // Both objects are copied first because closing one rewrites the context's slots that hold its
  // node.
  PSObject in = g_contextState->stdIn;
  PSObject out = g_contextState->stdOut;
  if (IsType(in, PSObjectType::File)) CloseFileNode(in.tag, in.value, true);
  if (IsType(out, PSObjectType::File)) CloseFileNode(out.tag, out.value, true);
}

PSObject StdErrorFileObject() { return g_stdErrorObject; }
PSObject ClosedFileObject() { return g_closedObject; }

// These slots belong to the context and are not among those that MarkFileRoots visits.
void MarkContextStdFiles(FileObjectVisitor visit, void* data) {
  if (!g_contextState) return;
  visit(&g_contextState->stdIn, data);
  visit(&g_contextState->stdOut, data);
}

void MarkStdFileRoots(FileObjectVisitor visit, void* data) {
  visit(&g_stdErrorObject, data);
  visit(&g_closedObject, data);
}

// --- life -------------------------------------------------------------------------------

void FileNodeRestoreHandler(uint32_t, Ref node, VMEventReason reason) {
  FileNode* n = FileNodeOf(node);
  if (n->stream) {
    // No pending-interrupt marker: a procedure stream's close runs a nested
    // loop, which would raise it.
    ContextState blank{};
    // Puts the real context back when the block is left, also after the swap for the blank one.
    struct ContextSwap {
      ContextState* saved = g_contextState;
      ~ContextSwap() { g_contextState = saved; }
    } swap;
    // With the blank context its input and output slots match no stream, so a kept-open standard
    // input or output is closed too when the VM goes away.
    if (reason == VMEventReason::Destroyed) g_contextState = &blank;
    StreamRecord* s = StreamOfNode(n);
    auto standard = [&](const PSObject& slot) { return IsType(slot, PSObjectType::File) && FileNodeStream(slot) == s; };
    bool isStd = standard(g_stdErrorObject) ||
                 (g_contextState && (standard(g_contextState->stdIn) || standard(g_contextState->stdOut)));
    // The results of both detach calls are dropped: a stream that fails to close or deliver does
    // not stop the restore or collection.
    if (s == g_placeholder)
      FreeNode(n);
    else if (!(s->flags & kStreamKeepOpen) || !isStd)
      DetachFileNode(node);
    else
      DetachKeptOpen(node);
  }
  VMRootRecord* root = RootOfNode(n);
  // Walks the links themselves rather than the nodes, so removing the first node and removing a
  // later one are the same assignment.
  Ref* link = root ? &root->fileNodeList : nullptr;
  while (link && *link && *link != node) link = &FileNodeOf(*link)->next;
  if (!link || !*link) FatalSystemError(kFatalNodeNotListed);
  *link = n->next;
  n->next = 0;
}

namespace {

// The collector's root: the standard-error and closed-file objects.
void MarkFileRoots(void*, GCState* state) {
  // The visitor interface carries an untyped pointer, which here is the collector's state.
  MarkStdFileRoots([](PSObject* slot, void* st) { GCMarkObject(static_cast<GCState*>(st), *slot); }, state);
}

}  // namespace

void InitFileOps(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    RegisterGCRootProc(MarkFileRoots, nullptr);
    // Must exist before any file object is made or resolved, since stale objects and null streams
    // are answered with it.
    g_placeholder = NewStream(&kInvalidStreamProcs, 0);
    if (!g_placeholder) FatalSystemError(kFatalNoPlaceholder);
    g_placeholder->flags = kStreamEOF | kStreamKeepOpen;
    // Both objects start as null so that HasClosedObject stays false until the second phase.
    g_stdErrorObject = MakeNull();
    g_closedObject = MakeNull();
    RegisterRecordKind(static_cast<uint8_t>(PSObjectType::File), FileNodeRestoreHandler, 0x0F);
    SetEexecFileProcs(&kEexecFileProcs);
    AddGCStreamMarkProc(MarkEexecSource);
    SetFileObjectProcs(&kLoopFileProcs);
    SetOpenRunFileProc(OpenRunFile);
  } else if (reason == InitReason::RegisterOperators) {
    StreamRecord* err = GetStdStream(StdStream::Error);
    if (!err) FatalSystemError(kFatalNoStdError);
    // Nodes that come with the VM image hold streams of another run.
    if (g_globalRoot)
      for (Ref r = g_globalRoot->fileNodeList; r; r = FileNodeOf(r)->next)
        if (FileNodeOf(r)->stream) FreeNode(FileNodeOf(r));
    // Comes after the loop that frees the old nodes, which would otherwise free this one as well,
    // and before the context's slots are pointed at the new object.
    MakeClosedObject();
    InGlobalVM([&] { MakeFileObject(err, false, &g_stdErrorObject); });
    if (g_contextState) g_contextState->stdIn = g_contextState->stdOut = g_closedObject;
  }
}
