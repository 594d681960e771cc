/*
 * Unpacks one patch in two stages: RgzOpen prepares a reader from the downloaded data and a
 * temporary stream, then a loop takes one record at a time and creates the directory or file it
 * names. Each file replaces its target on its own, so records finished before a failure or a
 * cancel stay in place. Process succeeds only when the end record is reached.
 */
#include "patcher/handlers/rgz_handler.h"

#include <windows.h>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/rgz_reader.h"
#include "support/disk_space.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/trap.h"

IVornHan* CreateRgzHandler() { return new CVornHanRgz(); }

CVornHanRgz::~CVornHanRgz() { VORN_CHECK(refs_ == 0); }

void CVornHanRgz::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHanRgz::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

bool CVornHanRgz::Process(const char* name, const char*, uint32_t flags, CStream* data) {
  // Any flag is refused, HANFLAG_DELETE included: this handler only unpacks.
  if (flags != 0) {
    OnHandleFailed(name, HANCODE_BADFLAGS);
    return false;
  }
  if (!OnUnpacking(name)) return false;
  if (!data) {
    OnUnpackFailed(name, 0);
    return false;
  }
  // Declared outside the loop and released at return, so the stream outlives the reader that was
  // opened on it.
  CStreamRef temp;
  if (!CreateTempStream("~rgz", FILE_SHARE_READ, nullptr, temp.put())) {
    OnUnpackFailed(name, GetLastError());
    return false;
  }
  char tempFolder[MAX_PATH + 1];
  // The temporary folder may be on another drive than the current folder, so each has its own
  // budget.
  CSpaceBudget tempSpace(GetTempFolder(tempFolder, sizeof(tempFolder)) ? tempFolder : ".");
  RGZREADER* reader = nullptr;
  if (Failed(RgzOpen(data, temp.get(), &reader, &tempSpace))) {
    // 0 for damaged data; the system's code when the temporary folder was full.
    OnUnpackFailed(name, GetLastError());
    return false;
  }
  CSpaceBudget space(".");
  bool ended = false;
  if (OnProcessing(name)) {
    for (;;) {
      RESULT r = RgzNext(reader);
      if (Failed(r)) {
        OnProcessFailed(name, static_cast<uint32_t>(r));
        break;
      }
      if (reader->type == RGZTYPE_END) {
        ended = true;
        break;
      }
      // Both helpers report their own failures; the loop only has to stop.
      bool go = reader->type == RGZTYPE_DIRECTORY ? CreateDirectoryRecord(reader->name)
                                                  : CreateFileRecord(reader, &space);
      if (!go) break;
    }
  }
  // The loop is left by break, not return, so the reader is closed on each path.
  RgzClose(&reader);
  return ended;
}

bool CVornHanRgz::CreateDirectoryRecord(const char* path) {
  if (!OnCreating(path)) return false;
  if (CreateDirectoryA(path, nullptr)) return true;
  DWORD error = GetLastError();
  // A plain file of that name gives the same error as an existing directory, so the attributes
  // decide; only the directory is accepted.
  if (error == ERROR_ALREADY_EXISTS) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  }
  OnCreateFailed(path, error);
  return false;
}

// The file is written beside an existing one and replaces it only when complete;
// a read-only file is replaced as well.
bool CVornHanRgz::CreateFileRecord(RGZREADER* reader, CSpaceBudget* space) {
  const char* path = reader->name;
  if (!OnCreating(path)) return false;
  // One budget serves all files of the run. It is charged before Begin, so a file that does not
  // fit leaves the old one untouched.
  if (!space->Take(reader->size)) {
    OnWriteFailed(path, ERROR_DISK_FULL);
    return false;
  }
  CFileReplace replace;
  CStreamRef file;  // released before replace, which abandons what was not committed
  if (!replace.Begin(path, FILE_ATTRIBUTE_NORMAL, 0, file.put())) {
    OnCreateFailed(path, GetLastError());
    return false;
  }
  if (!OnWriting(path)) return false;
  RESULT r = RgzExtract(reader, file.get());
  // Released before the result is checked, so the stream is let go by the time Commit or the
  // abandoning of the replacement runs.
  file = CStreamRef();
  if (Failed(r)) {
    OnWriteFailed(path, static_cast<uint32_t>(r));
    return false;
  }
  if (!replace.Commit()) {
    OnCreateFailed(path, GetLastError());
    return false;
  }
  return true;
}
