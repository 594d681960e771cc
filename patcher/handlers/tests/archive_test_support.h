#pragma once
// Shared by the RGZ, ZIP and 7z handler tests: a sink that records what a handler
// reports, a game folder to unpack into, and the fixtures made by
// make_archive_fixtures.sh.
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "patcher/handlers/vorn_han.h"
#include "tests/helpers/test_env.h"

// Records every event as one line: "Creating data", "ProcessFailed 53 ../x".
class CRecordingSink : public IVornHanEventSink {
 public:
  void Release(IVornHanEventSink** holder) override;
  uint32_t AddRef(IVornHanEventSink** out) override;
  bool OnProgress(int kind, uint32_t done, uint32_t total) override;
  bool OnAction(HanAction kind, const char* name) override;
  void OnError(HanError kind, uint32_t code, const char* name) override;

  // Answer false from the n-th action on (0: never).
  void CancelAtAction(int n) { cancelAt_ = n; }
  const std::vector<std::string>& Events() const { return events_; }
  std::vector<std::string> Errors() const;
  bool Has(const std::string& line) const;
  std::string All() const;

 private:
  long refs_ = 1;
  int actions_ = 0;
  int cancelAt_ = 0;
  std::vector<std::string> events_;
};

// A fresh folder with a "game" folder inside that is the current directory while the
// object lives. Beside "game" lie a file and an empty folder that must survive: any
// other name there was written outside the game folder.
class CGameFolder {
 public:
  explicit CGameFolder(const char* name);
  ~CGameFolder();
  CGameFolder(const CGameFolder&) = delete;
  CGameFolder& operator=(const CGameFolder&) = delete;
  std::string Game(const char* relative = nullptr) const;
  // Names written beside "game", and the sentinels that were deleted; empty when
  // nothing outside the game folder changed.
  std::vector<std::string> Outside() const;
  // Every file and folder below the game folder as "a/b" ("a/" for folders), sorted.
  std::vector<std::string> List() const;
  // Empties the game folder.
  void Clear();

 private:
  CTestFolder root_;
  char previous_[MAX_PATH];
};

std::string FixturePath(const char* relative);
bool ReadFixture(const char* relative, std::string* bytes);

// Makes the handler, applies the fixture (opened as a file stream) with flags and
// the sink, and releases the handler. name defaults to the fixture's base name.
bool ApplyFixture(IVornHan* (*factory)(), const char* fixture, uint32_t flags,
                  CRecordingSink* sink, const char* name = nullptr);
// The same over bytes held in memory.
bool ApplyBytes(IVornHan* (*factory)(), const std::string& bytes, const char* name,
                uint32_t flags, CRecordingSink* sink);

// True when the ANSI code page holds every character of the text (no best fit).
bool AnsiHas(const wchar_t* text);

// Compares a file of the game folder with one of the fixtures' tree.
bool SameAsTree(const CGameFolder& game, const char* relative);

// At most how many bytes the allocator held above what it held before while run ran.
// The allocator keeps one peak per process, so the figure is exact only in a program
// that never held more before; otherwise it is an upper bound.
uint64_t AllocatorRise(const std::function<void()>& run);
