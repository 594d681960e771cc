/*
 * Runs one handler over a fixture file or a block of bytes, keeps its reports as text lines, and
 * lists the folders around it for comparison. Both apply functions open a stream and pass it to
 * Apply, which makes the handler, attaches the sink and releases the handler while the stream is
 * still held. CGameFolder changes the current directory of the whole process, so it must exist
 * before a handler writes relative names, and nested ones must end in reverse order.
 */
#include "patcher/handlers/tests/archive_test_support.h"

#include <string.h>

#include <algorithm>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

const char* ActionName(HanAction kind) {
  // The value of kind is the index, so the strings must keep the order of HanAction, and a new
  // kind needs its string here.
  static const char* const kNames[] = {"Creating", "Writing",    "Processing", "Unpacking",
                                       "Committing", "Opening", "Deleting"};
  return kNames[static_cast<int>(kind)];
}

const char* ErrorName(HanError kind) {
  // Indexed like the action names. Errors() depends on the spelling: each string but NoHandler
  // ends in "Failed".
  static const char* const kNames[] = {"CreateFailed", "WriteFailed", "ProcessFailed",
                                       "UnpackFailed", "CommitFailed", "OpenFailed",
                                       "NoHandler",    "HandleFailed"};
  return kNames[static_cast<int>(kind)];
}

// Lists a folder before its contents and gives it a trailing "/". The order is the one the file
// system returns, and a folder that cannot be searched adds nothing.
void ListTree(const std::string& folder, const std::string& prefix,
              std::vector<std::string>* out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    // Descending into "." or ".." would recurse without end or leave the folder.
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(prefix + name + "/");
      ListTree(folder + "\\" + name, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

bool Apply(IVornHan* (*factory)(), CStream* stream, const char* name, uint32_t flags,
           CRecordingSink* sink) {
  IVornHan* handler = factory();
  if (!handler) return false;
  handler->SetEventSink(sink);
  bool ok = handler->Process(name, "", flags, stream);
  handler->Release(&handler);
  return ok;
}

}  // namespace

void CRecordingSink::Release(IVornHanEventSink** holder) {
  *holder = nullptr;
  // Tests hold sinks as local variables, and the initial count of 1 stands for that owner.
  // Releases must therefore match AddRefs, or delete would reach an object on the stack.
  if (--refs_ == 0) delete this;
}

uint32_t CRecordingSink::AddRef(IVornHanEventSink** out) {
  *out = this;
  return static_cast<uint32_t>(++refs_);
}

bool CRecordingSink::OnProgress(int, uint32_t, uint32_t) { return true; }

bool CRecordingSink::OnAction(HanAction kind, const char* name) {
  ++actions_;
  // The refused action is counted but not recorded, and later ones are refused too: with cancelAt_
  // 3, two lines are kept.
  if (cancelAt_ && actions_ >= cancelAt_) return false;
  events_.push_back(std::string(ActionName(kind)) + " " + name);
  return true;
}

void CRecordingSink::OnError(HanError kind, uint32_t code, const char* name) {
  char number[16];
  // Upper-case hexadecimal without leading zeros: a full disk, error 112, is recorded as "70".
  // Expected lines in the tests must use this form.
  wsprintfA(number, "%X", code);
  events_.push_back(std::string(ErrorName(kind)) + " " + number + " " + name);
}

std::vector<std::string> CRecordingSink::Errors() const {
  std::vector<std::string> errors;
  for (const std::string& e : events_) {
    // The space after "Failed" is the one before the code, as in "WriteFailed 70 big.bin". The
    // second test accepts NoHandler at the start of the line only.
    if (e.find("Failed ") != std::string::npos || e.rfind("NoHandler", 0) == 0) errors.push_back(e);
  }
  return errors;
}

bool CRecordingSink::Has(const std::string& line) const {
  return std::find(events_.begin(), events_.end(), line) != events_.end();
}

std::string CRecordingSink::All() const {
  std::string all;
  for (const std::string& e : events_) all += e + "\n";
  return all;
}

// Beside the game folder: a file and an empty folder that a deletion through a
// climbing name would remove.
const char kSentinelFile[] = "outside.txt";
const char kSentinelFolder[] = "outside_dir";

CGameFolder::CGameFolder(const char* name) : root_(name) {
  WriteWholeFile(root_.File(kSentinelFile), "must stay");
  CreateDirectoryA(root_.File(kSentinelFolder).c_str(), nullptr);
  // Must be read before the change below, since the destructor returns to it.
  GetCurrentDirectoryA(MAX_PATH, previous_);
  CreateDirectoryA(Game().c_str(), nullptr);
  SetCurrentDirectoryA(Game().c_str());
}

// root_ is destroyed after this body, so the process has left the folder by then; Windows does not
// remove a current directory.
CGameFolder::~CGameFolder() { SetCurrentDirectoryA(previous_); }

std::string CGameFolder::Game(const char* relative) const {
  std::string path = root_.Path() + "\\game";
  if (relative) {
    path += "\\";
    path += relative;
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::vector<std::string> CGameFolder::Outside() const {
  std::vector<std::string> all;
  ListTree(root_.Path(), "", &all);
  std::vector<std::string> outside;
  bool sentinelFile = false;
  bool sentinelFolder = false;
  for (const std::string& name : all) {
    if (name == kSentinelFile) {
      sentinelFile = true;
    } else if (name == std::string(kSentinelFolder) + "/") {
      // The "/" matters: a file that took the folder's name would be reported as a stray, and the
      // folder as deleted.
      sentinelFolder = true;
    } else if (name.rfind("game/", 0) != 0) {
      outside.push_back(name);
    }
  }
  if (!sentinelFile) outside.push_back(std::string(kSentinelFile) + " deleted");
  if (!sentinelFolder) outside.push_back(std::string(kSentinelFolder) + " deleted");
  return outside;
}

std::vector<std::string> CGameFolder::List() const {
  std::vector<std::string> all;
  ListTree(Game(), "", &all);
  std::sort(all.begin(), all.end());
  return all;
}

void CGameFolder::Clear() {
  std::vector<std::string> all;
  ListTree(Game(), "", &all);
  for (const std::string& name : all) {
    // Picks the top level only: "a.txt" has no "/" and "data/" has it at the end, while
    // "data/a.txt" is passed over because it goes with its folder.
    if (name.find('/') == name.size() - 1 || name.find('/') == std::string::npos) {
      RemoveTree(Game(name.c_str()));
    }
  }
}

std::string FixturePath(const char* relative) {
  std::string path = BinaryPath("patcher\\handlers\\archive_fixtures");
  path += "\\";
  path += relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool ReadFixture(const char* relative, std::string* bytes) {
  return ReadWholeFile(FixturePath(relative), bytes);
}

bool ApplyFixture(IVornHan* (*factory)(), const char* fixture, uint32_t flags,
                  CRecordingSink* sink, const char* name) {
  CStreamRef stream;
  if (!OpenReadStream(FixturePath(fixture).c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) {
    return false;
  }
  if (!name) {
    name = strrchr(fixture, '/');
    name = name ? name + 1 : fixture;
  }
  return Apply(factory, stream.get(), name, flags, sink);
}

bool ApplyBytes(IVornHan* (*factory)(), const std::string& bytes, const char* name,
                uint32_t flags, CRecordingSink* sink) {
  // The copy supplies a writable pointer and, declared before the stream, outlives it. Empty input
  // is passed as null with size 0.
  std::string copy = bytes;
  CStreamRef stream;
  if (!CreateMemoryStream(copy.empty() ? nullptr : &copy[0], copy.size(), stream.put())) return false;
  return Apply(factory, stream.get(), name, flags, sink);
}

bool SameAsTree(const CGameFolder& game, const char* relative) {
  std::string expected;
  std::string actual;
  // A file that cannot be read on either side counts as a difference, so two missing files are not
  // equal.
  return ReadFixture((std::string("tree/") + relative).c_str(), &expected) &&
         ReadWholeFile(game.Game(relative), &actual) && expected == actual;
}

bool AnsiHas(const wchar_t* text) {
  char buffer[64];
  BOOL defaulted = FALSE;
  // The buffer takes 64 bytes with the terminator; a longer text makes the conversion return 0,
  // and the answer is false.
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, sizeof(buffer), nullptr,
                             &defaulted) > 0 &&
         !defaulted;
}

uint64_t AllocatorRise(const std::function<void()>& run) {
  MEMSTATS before;
  GetAllocatorStatistics(&before);
  run();
  MEMSTATS after;
  GetAllocatorStatistics(&after);
  // Subtracts what was held, not the earlier peak: 10 MB held and a peak of 14 MB give 4 MB. The
  // comparison keeps the unsigned difference from wrapping.
  return after.peakBytes > before.currentBytes ? after.peakBytes - before.currentBytes : 0;
}
