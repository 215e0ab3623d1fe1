// File objects: generation-checked file nodes, the closed-file placeholder and the standard files.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

struct StreamRecord;

// A file node in VM. A file object holds the node in its value word and the
// node's generation at the time it was made in tag bits 16-31; it is valid
// while the two agree.
struct FileNode {
  Ref next;        // file-node list of the VM that holds the node
  Ref stream;      // the StreamRecord, 0 when the node is free
  uint32_t state;  // generation, save level, VM bits (below)
};
static_assert(sizeof(FileNode) == kFileNodeSize);

constexpr uint32_t kFileNodeGenerationMask = 0xFFFF;
constexpr uint32_t kFileNodeLevelShift = 16;  // bits 16-23: save level at creation
constexpr uint32_t kFileNodeGlobal = 1u << 24;
constexpr uint32_t kFileNodeMarkSense = 1u << 25;  // set by the VM allocator

inline FileNode* FileNodeOf(Ref node) { return RefTo<FileNode>(node); }
inline uint16_t FileNodeGeneration(const FileNode* n) {
  return static_cast<uint16_t>(n->state & kFileNodeGenerationMask);
}
inline uint32_t FileNodeLevel(const FileNode* n) { return (n->state >> kFileNodeLevelShift) & 0xFF; }
// True while the object's generation (tag bits 16-31) is the node's.
inline bool FileGenerationMatches(uint32_t tag, Ref node) {
  return node && LengthOrIndex(tag) == FileNodeGeneration(FileNodeOf(node));
}

// --- streams of file objects ------------------------------------------------------

// The closed-file placeholder: class "Invalid", ended and kept open; reading
// gives -1, writing fails, Flush succeeds.
StreamRecord* GetClosedStream(uint32_t tag = 0, Ref node = 0);
// The node's stream while the generations agree, else the placeholder.
StreamRecord* FileNodeStream(uint32_t tag, Ref node);
inline StreamRecord* FileNodeStream(const PSObject& file) { return FileNodeStream(file.tag, file.value); }

// A file object for the stream (null or the placeholder: the closed-file
// object). A kept-open stream reuses a node that already holds it; otherwise
// a free node of the allocation VM made at the current level is reused, or a
// new one is made. Readable or update streams give read and execute access,
// writable or update streams write access.
void MakeFileObject(StreamRecord* s, bool executable, PSObject* out);

// Opens through the file devices; undefinedfilename when none opens it.
StreamRecord* OpenNamedFile(const char* name, const char* access);
// The core of the file operator: "%stdin", "%stdout" and "%stderr" need the
// access texts "r", "w" and "w" exactly (invalidfileaccess) and give the
// standard file objects; other names open through the devices.
void OpenFileObject(const PSObject& name, const char* access, PSObject* out);
// Keeps the slot when it holds a valid object for s; else closes the slot's
// file (forced) and makes a new object in it.
void RefreshStdFileObject(StreamRecord* s, PSObject* slot);

// Closes the file of a valid object. A kept-open stream is only detached
// unless forced (pending output delivered through FinishWrite). ioerror when
// the close fails.
void CloseFileNode(uint32_t tag, Ref node, bool force);
// Frees the node and closes its stream: 1 when Close failed on a stream
// that had no error before, else 0.
int32_t DetachFileNode(Ref node);
// Standard slots that hold the node become the closed-file object; the
// interpreter's standard streams that are the node's become the placeholder.
void ForgetStdStreams(Ref node);

// Clears the end and error flags (not on the placeholder) and raises ioerror.
[[noreturn]] void RaiseStreamError(StreamRecord* s);
// After a read or write: the error flag raises ioerror, the end of data
// closes the file. Nothing for a stale object.
void CheckStreamEndOrError(uint32_t tag, Ref node);

// The topmost file object on the execution stack, or the closed-file object.
void CurrentFileObject(PSObject* out);
// Same node and generation as the current file.
bool IsCurrentFile(const PSObject& file);

// --- standard files ------------------------------------------------------------------

// The current context's standard input and output objects for the current
// standard streams (once the closed-file object exists).
void MakeStdFileObjects();
// Closes the current context's standard files, forced (context end).
void CloseStdFiles();
// The global slots.
PSObject StdErrorFileObject();
PSObject ClosedFileObject();

// Visits the object slots that the collector must mark.
using FileObjectVisitor = void (*)(PSObject* slot, void* data);
void MarkContextStdFiles(FileObjectVisitor visit, void* data);
void MarkStdFileRoots(FileObjectVisitor visit, void* data);

// --- life -------------------------------------------------------------------------------

// Restore and collection discard a node: its stream is closed, or only
// detached for a kept-open standard stream; the node leaves its list.
void FileNodeRestoreHandler(uint32_t tag, Ref node, VMEventReason reason);

// Reason 0 makes the placeholder and registers the node handler; reason 1
// makes the standard-error and closed-file objects (a standard error stream
// must exist) and points the context's slots at the closed-file object.
void InitFileOps(InitReason reason);
