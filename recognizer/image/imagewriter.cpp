// WriteImageFile: the checks, the format, and the write under a temporary
// name renamed into place (into a device or FIFO, copied through it).
#include "recognizer/image/imagewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/fdwrite.h"
#include "platform/hostfs.h"
#include "platform/replacetarget.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/tiffwriter.h"
#include "recognizer/framework/messageargs.h"

namespace {

// The folder part of a path ("." when it has none).
void FolderOf(const char* path, char* out, size_t size) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    std::snprintf(out, size, ".");
    return;
  }
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::snprintf(out, size, "%.*s", static_cast<int>(n), path);
}

// Every byte of the file from into the open file to; false on any failure.
bool CopyInto(const char* from, int to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = CopyAllTo(in, to) == 0;
  close(in);
  return ok;
}

Status NotWritable(const char* path) {
  SetErrorMessageArgs(path, nullptr, nullptr);
  return RecordError(kStatusFileNotWritable);
}

}  // namespace

Status WriteImageFile(kwInputImageRequest& request) {
  kwBitmapInfo info;
  Status st = BGetInfo(request.bitmap, &info);
  if (st != kStatusOk) return st;
  size_t length = strnlen(request.path, sizeof request.path);
  if (length == 0 || length == sizeof request.path) return RecordError(kStatusWrongObject);
  // A link is followed to the file it names, so that the link stays; a
  // device or a FIFO (/dev/stdout, a pipe) is written into, never renamed
  // over: run as root, a rename would put a plain file where /dev/null was.
  ReplaceTarget target = ResolveReplaceTarget(request.path);
  if (target.path.size() >= sizeof request.path) return RecordError(kStatusWrongObject);
  const char* path = target.path.c_str();

  // Room for the image: it may take up to 1.1 x the free bytes (LZW makes it smaller).
  // The file is made whole beside its destination, or in the temporary
  // folder when it is then copied into a device.
  char folder[sizeof request.path];
  if (target.writeInto)
    std::snprintf(folder, sizeof folder, "%s", GetTempFolder());
  else
    FolderOf(path, folder, sizeof folder);
  unsigned __int128 needed = static_cast<unsigned __int128>(info.rect.bottom - info.rect.top) * info.rowBytes;
  unsigned __int128 free = GetDiskFreeBytes(folder);
  if (needed * 10 > free * 11) return RecordError(kStatusNoDiskRoom);

  bool exists = !target.writeInto && TestFileExists(path);
  if (exists && !TestFileWritable(path)) return NotWritable(path);
  // The one lookup: the writable list, built here when it is missing.
  char** formats = nullptr;
  st = GetExportFormatList(&formats);
  if (st != kStatusOk) return st;
  const ImageFormatEntry* format = FindWritableFormat(request.path, request.formatNumber);  // by the name given
  if (!format) return RecordError(kStatusWrongObject);

  // The new file goes beside the old one under a temporary name; with
  // appendPage it starts as a copy of the old one.
  char temp[sizeof request.path + 32];
  if (target.writeInto)
    std::snprintf(temp, sizeof temp, "%s/scrivimage.XXXXXX", folder);
  else
    std::snprintf(temp, sizeof temp, "%s.XXXXXX", path);
  int fd = mkstemp(temp);
  if (fd < 0) return NotWritable(path);
  // The mode is the old file's, or what a new file would get; a failure to set it harms nothing.
  (void)HostTakeModeOf(fd, exists ? path : nullptr);
  bool ok = true;
  if (exists && request.appendPage) ok = CopyInto(path, fd);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(temp);
    return RecordError(kStatusFileFailed);
  }

  if (IsBuiltInFormat(format))
    st = WriteTIFFFile(request, temp);
  else
    st = WriteThroughPlugin(format->module, temp, request.bitmap, request);
  if (st != kStatusOk) {
    unlink(temp);
    return st;
  }
  if (target.writeInto) {
    ok = CopyFileInto(path, temp) == 0;
    unlink(temp);
    return ok ? kStatusOk : NotWritable(path);
  }
  if (rename(temp, path) != 0) {
    unlink(temp);
    return RecordError(kStatusFileFailed);
  }
  // Pages read from the old file are not that file's pages any more, by
  // the name the file was given or the one its link names.
  BForgetCachedFile(path);
  if (std::strcmp(path, request.path) != 0) BForgetCachedFile(request.path);
  return kStatusOk;
}
