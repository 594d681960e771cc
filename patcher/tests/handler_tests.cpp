// The handler manager, the patch process's event sink and the copy handler.
#include <gtest/gtest.h>

#include <string>

#include "patcher/handlers/copy_handler.h"
#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/vorn_han_mgr.h"
#include "patcher/patcher_han_event_sink.h"
#include "patcher/tests/event_recorder.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// A handler that claims one extension and records what it was asked.
class CFakeHandler : public CVornHanCommon, public CMemAllocator {
 public:
  // Extension and log are borrowed. The log must outlive the handler, because the destructor still
  // writes to it.
  CFakeHandler(uint32_t id, const char* extension, std::string* log)
      : id_(id), extension_(extension), log_(log) {}
  void Release(IVornHan** holder) override {
    if (HanCountDown(&refs_, this, holder)) delete this;
  }
  uint32_t AddRef(IVornHan** out) override { return HanCountUp(&refs_, this, out); }
  bool Commit() override {
    *log_ += "commit:" + std::string(extension_) + " ";
    // The call is logged before the result is returned, so a failing commit appears in the log as
    // well.
    return commitResult_;
  }
  bool Process(const char* name, const char*, uint32_t flags, CStream*) override {
    // A call refused for its flags leaves no "process" entry; CheckFlags reports the error to the
    // sink.
    if (!CheckFlags(name, flags)) return false;
    *log_ += "process:" + std::string(extension_) + ":" + name + " ";
    return true;
  }
  bool WantsData(const char*, uint32_t) override { return true; }
  bool Accepts(const char* name) override { return NameEndsWith(name, extension_); }
  bool IsType(uint32_t id) override { return id == id_; }
  // Makes the moment of destruction visible, which lets a test check the order in which the
  // manager lets go of its handlers.
  ~CFakeHandler() override { *log_ += "gone:" + std::string(extension_) + " "; }

  bool commitResult_ = true;

 private:
  volatile long refs_ = 1;
  uint32_t id_;
  const char* extension_;
  std::string* log_;
};

// Each test gets an empty manager on a real sink, whose events end up in the recorder. What the
// fake handlers were asked is kept apart in log_.
class HandlerManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual reset matters: the sink polls the event by waiting on it, and an auto-reset event
    // would be cleared by the first poll that saw it.
    cancel_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    sink_ = CPatcherHanEventSink::Create(&recorder_.Events(), cancel_);
    concrete_ = CVornHanMgr::Create(sink_);
    // Both pointers share one count, so only manager_ is released. After that concrete_ must not
    // be used.
    manager_ = concrete_;
  }
  void TearDown() override {
    // The check is needed because a test may release the manager itself, which nulls the pointer.
    // The event is closed last, since the sink polls it.
    if (manager_) manager_->Release(&manager_);
    if (sink_) sink_->Release(&sink_);
    CloseHandle(cancel_);
  }
  void Add(IVornHan* handler) {
    // The handlers are added under id 0 and still found by their own type:
    // RemoveHandler(HANID_ZIP) removes one added this way.
    EXPECT_TRUE(manager_->AddHandler(0, handler));
    handler->Release(&handler);
  }
  // The copy handler first, then claimants of the GRF, ZIP and 7z endings.
  void AddUsualHandlers() {
    // Being added first must not let the copy handler, which takes any name as a fallback, win
    // over the handlers that claim an ending.
    Add(CreateCopyHandler());
    Add(new CFakeHandler(HANID_GRF, ".gpf", &log_));
    Add(new CFakeHandler(HANID_ZIP, ".zip", &log_));
    Add(new CFakeHandler(HANID_7ZIP, ".7z", &log_));
  }

  CEventRecorder recorder_;
  HANDLE cancel_ = nullptr;
  IVornHanEventSink* sink_ = nullptr;
  IVornHanMgr* manager_ = nullptr;
  CVornHanMgr* concrete_ = nullptr;  // the same object, for FindHandler
  std::string log_;
};

TEST_F(HandlerManager, PicksHandlerByNameEndingWithCopyAsFallback) {
  AddUsualHandlers();
  struct CASE {
    const char* name;
    uint32_t id;
  } cases[] = {
      {"DATA.GPF", HANID_GRF}, {"x.Zip", HANID_ZIP},   {"a.7Z", HANID_7ZIP},
      {".7z", HANID_7ZIP},     {"readme.txt", HANID_COPY}, {"x.gp", HANID_COPY},
      {"zip", HANID_COPY},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    IVornHan* handler = concrete_->FindHandler(c.name);
    ASSERT_NE(nullptr, handler);
    EXPECT_TRUE(handler->IsType(c.id));
  }
  // Looking up a handler is silent; only using one sends events.
  EXPECT_TRUE(recorder_.Calls().empty());
}

// Uses the real handlers, unlike the tests with fakes, and so checks the endings they claim
// themselves; the GRF handler answers to three.
TEST_F(HandlerManager, SinkMakesAManagerWithEveryHandlerKind) {
  IVornHanMgr* made = nullptr;
  ASSERT_TRUE(static_cast<CPatcherHanEventSink*>(sink_)->CreateHandlerManager(&made));
  CVornHanMgr* manager = static_cast<CVornHanMgr*>(made);
  struct CASE {
    const char* name;
    uint32_t id;
  } cases[] = {
      {"readme.txt", HANID_COPY}, {"DATA.GPF", HANID_GRF}, {"p.gef", HANID_GRF},
      {"p.gsf", HANID_GRF},       {"x.rgz", HANID_RGZ},    {"x.zip", HANID_ZIP},
      {"x.7z", HANID_7ZIP},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    IVornHan* handler = manager->FindHandler(c.name);
    ASSERT_NE(nullptr, handler);
    EXPECT_TRUE(handler->IsType(c.id));
  }
  // A handler that could not be made would be left out without an error, so the count is checked
  // too.
  EXPECT_EQ(5, manager->HandlerCount());
  // This manager is the test's own, beside the one of the fixture, and TearDown does not know it.
  made->Release(&made);
}

TEST_F(HandlerManager, SixthHandlerIsRefused) {
  AddUsualHandlers();
  // Four usual handlers and this one make five, which fills the manager.
  Add(new CFakeHandler(HANID_RGZ, ".rgz", &log_));
  IVornHan* extra = new CFakeHandler(0x12345678, ".xyz", &log_);
  EXPECT_FALSE(manager_->AddHandler(0, extra));
  // A refused handler still belongs to the caller, who has to release it.
  extra->Release(&extra);
  EXPECT_EQ(5, concrete_->HandlerCount());
  EXPECT_TRUE(concrete_->FindHandler("a.rgz")->IsType(HANID_RGZ));
  // The refused handler left no trace: its ending falls back to the copy handler, while the fifth
  // one still works.
  EXPECT_TRUE(concrete_->FindHandler("a.xyz")->IsType(HANID_COPY));
}

TEST_F(HandlerManager, CommitsInOrderAndStopsAtFirstFailure) {
  Add(new CFakeHandler(HANID_GRF, ".gpf", &log_));
  CFakeHandler* failing = new CFakeHandler(HANID_ZIP, ".zip", &log_);
  // Set before Add, which gives up the creator's count; from then on the manager alone keeps the
  // handler alive.
  failing->commitResult_ = false;
  Add(failing);
  Add(new CFakeHandler(HANID_7ZIP, ".7z", &log_));
  EXPECT_FALSE(manager_->CommitAll());
  // The .7z handler is missing from the log because the failure before it ended the round.
  EXPECT_EQ("commit:.gpf commit:.zip ", log_);
  manager_->RemoveHandler(HANID_ZIP);
  EXPECT_EQ(2, concrete_->HandlerCount());
  log_.clear();
  EXPECT_TRUE(manager_->CommitAll());
  EXPECT_EQ("commit:.gpf commit:.7z ", log_);
  // Released from the last to the first.
  log_.clear();
  manager_->Release(&manager_);
  // The manager held the last counts, so releasing it destroys the two remaining handlers at once.
  EXPECT_EQ("gone:.7z gone:.gpf ", log_);
}

TEST_F(HandlerManager, WithoutAnyHandlerReportsNoHandler) {
  // With no copy handler present there is no fallback, so a .txt name finds nobody.
  Add(new CFakeHandler(HANID_GRF, ".gpf", &log_));
  EXPECT_FALSE(manager_->WantsData("a.txt", 0));
  EXPECT_FALSE(manager_->Process("a.txt", "data.grf", 0, nullptr));
  // Asking for data and processing each report the missing handler, hence two entries.
  EXPECT_EQ("NoHandler(a.txt) NoHandler(a.txt)", recorder_.StatusLine());
}

TEST_F(HandlerManager, UnknownFlagBitsAreRefused) {
  AddUsualHandlers();
  EXPECT_FALSE(manager_->Process("x.gpf", "data.grf", 2, nullptr));
  // The first name goes to a fake handler and this one to the copy handler, so both are shown to
  // refuse unknown bits, also when combined with another bit.
  EXPECT_FALSE(manager_->Process("x.txt", "data.grf", 3, nullptr));
  EXPECT_EQ("HandleFailed(x.gpf,65) HandleFailed(x.txt,65)", recorder_.StatusLine());
}

TEST_F(HandlerManager, CancelSilencesActionsButNotErrors) {
  CPatcherHanEventSink* sink = static_cast<CPatcherHanEventSink*>(sink_);
  EXPECT_TRUE(sink->OnAction(HanAction::Write, "a.txt"));
  EXPECT_TRUE(sink->OnProgress(0, 3, 7));
  SetEvent(cancel_);
  EXPECT_FALSE(sink->OnAction(HanAction::Create, "b.txt"));
  EXPECT_FALSE(sink->OnProgress(0, 4, 7));
  // Sent after the cancel and twice in a row: errors still get through, and the recorder keeps the
  // repetition.
  sink->OnError(HanError::Write, 5, "c.txt");
  sink->OnError(HanError::Write, 5, "c.txt");
  EXPECT_EQ("Writing(a.txt) WriteFailed(c.txt) WriteFailed(c.txt)", recorder_.StatusLine());
  // Index 2, because the accepted action before it recorded two calls, its text and its status.
  EXPECT_EQ("total:3/7", recorder_.Calls()[2]);
}

// The copy handler in a folder of its own (it writes into the current directory).
class CopyHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so it is saved here and restored in
    // TearDown, before folder_ is destroyed.
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.Path().c_str()));
    cancel_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    sink_ = CPatcherHanEventSink::Create(&recorder_.Events(), cancel_);
    handler_ = CreateCopyHandler();
    // No manager is involved here, so the test connects the handler to the sink itself.
    handler_->SetEventSink(sink_);
  }
  void TearDown() override {
    handler_->Release(&handler_);
    sink_->Release(&sink_);
    CloseHandle(cancel_);
    SetCurrentDirectoryA(previous_);
  }
  bool Copy(const char* name, const std::string& bytes) {
    // The stream is created over this buffer, which is declared first so that it outlives the
    // stream. For an empty string, &data[0] is still a valid address and the size is 0.
    std::string data = bytes;
    CStreamRef stream;
    if (!CreateMemoryStream(&data[0], data.size(), stream.put()))
      return false;
    return handler_->Process(name, "data.grf", 0, stream.get());
  }

  CTestFolder folder_{"copy_handler"};
  char previous_[MAX_PATH] = {};
  CEventRecorder recorder_;
  HANDLE cancel_ = nullptr;
  IVornHanEventSink* sink_ = nullptr;
  IVornHan* handler_ = nullptr;
};

TEST_F(CopyHandler, WritesAndReplacesFiles) {
  ASSERT_TRUE(Copy("readme.txt", "first version, longer"));
  // The second content is shorter, 6 bytes after 21, so leftovers of the old file would show if it
  // were not cut off.
  ASSERT_TRUE(Copy("readme.txt", "second"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder_.File("readme.txt"), &bytes));
  EXPECT_EQ("second", bytes);
  // An empty stream still creates the file and announces both steps.
  ASSERT_TRUE(Copy("empty.dat", ""));
  ASSERT_TRUE(ReadWholeFile(folder_.File("empty.dat"), &bytes));
  EXPECT_EQ("", bytes);
  EXPECT_EQ("Creating(readme.txt) Writing(readme.txt) Creating(readme.txt) Writing(readme.txt) "
            "Creating(empty.dat) Writing(empty.dat)",
            recorder_.StatusLine());
}

TEST_F(CopyHandler, DeletesWithoutData) {
  EXPECT_FALSE(handler_->WantsData("old.txt", HANFLAG_DELETE));
  EXPECT_TRUE(handler_->WantsData("old.txt", 0));
  ASSERT_TRUE(WriteWholeFile(folder_.File("old.txt"), "x"));
  EXPECT_TRUE(handler_->Process("old.txt", "", HANFLAG_DELETE, nullptr));
  EXPECT_FALSE(IsExistingFile(folder_.File("old.txt").c_str()));
  // Deleting a file that does not exist counts as success, so a deletion can be repeated.
  EXPECT_TRUE(handler_->Process("missing.txt", "", HANFLAG_DELETE, nullptr));
  EXPECT_EQ("Deleting(old.txt) Deleting(missing.txt)", recorder_.StatusLine());
}

TEST_F(CopyHandler, RefusesNamesThatAreNotPlainFilesOfTheFolder) {
  // Covers parent and dot-only names, both kinds of separator, drive and stream colons, wildcards,
  // a control character, the empty name, and device names in any case, with an extension or with a
  // trailing dot or blank.
  const char* refused[] = {
      "../x",  "..",    ".",        "...",        "a/../../x", "sub/x.txt", "..\\x",
      "C:x",   "c:\\x", "x.txt:ads", "x.txt::$DATA", "CON",     "nul.txt",   "Com1",
      "LPT9.log", "conin$", "aux .txt", "con.", "\\\\server\\share", "", "a*b", "a?b", "bad\ttab",
  };
  ASSERT_TRUE(CreateDirectoryA(folder_.File("sub").c_str(), nullptr));
  // A real target for the refused "sub/x.txt": if the deletion below followed the path, this file
  // would be gone at the end.
  ASSERT_TRUE(WriteWholeFile(folder_.File("sub\\x.txt"), "kept"));
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    recorder_.Clear();
    EXPECT_FALSE(Copy(name, "data"));
    // The refusal comes before any Creating event and carries the code 0, as no system call
    // failed.
    EXPECT_EQ("ProcessFailed(" + std::string(name) + ",0)", recorder_.StatusLine());
    // Such a name has nothing to delete in the folder: skipped, as a missing file is.
    recorder_.Clear();
    EXPECT_TRUE(handler_->Process(name, "", HANFLAG_DELETE, nullptr));
    EXPECT_EQ("Deleting(" + std::string(name) + ")", recorder_.StatusLine());
  }
  EXPECT_TRUE(IsExistingFile(folder_.File("sub\\x.txt").c_str()));
  // Near misses of the refused names: leading or inner dots, a word that merely begins with a
  // device name, an inner blank. Only the name check runs; no file is made.
  const char* accepted[] = {"a.txt", "..a", "console.txt", "x..y", "tovanel.new", "a b"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsPlainFileName(name));
  }
  // The refused "../x" would have landed here, beside the test folder.
  EXPECT_FALSE(IsExistingFile((folder_.Path() + "\\..\\x").c_str()));
}

TEST_F(CopyHandler, NameTakenByFolderFailsToCreate) {
  // (A read-only file would do on Windows; root under Wine may write to those.)
  std::string path = folder_.File("taken");
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  EXPECT_FALSE(Copy("taken", "new"));
  // The attempt is announced before the file is opened, so the failure follows a Creating event,
  // and no Writing comes after it.
  EXPECT_EQ("Creating(taken) CreateFailed(taken)", recorder_.StatusLine());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}

TEST_F(CopyHandler, CancelStopsBeforeCreating) {
  SetEvent(cancel_);
  EXPECT_FALSE(Copy("late.txt", "data"));
  EXPECT_FALSE(IsExistingFile(folder_.File("late.txt").c_str()));
  // The sink answers false before sending anything, so the handler gives up without an action or
  // an error.
  EXPECT_EQ("", recorder_.StatusLine());
}

}  // namespace
