#pragma once
// The patch handler interfaces: a handler applies one kind of patch file, the manager
// holds the handlers and picks one per file name, the event sink turns the handlers'
// announcements and errors into status events for the window.
//
// All three are reference counted: the count starts at 1 when the object is made,
// AddRef(&p) raises it and stores the object into p, Release(&p) takes the holder's
// pointer, clears it and lowers the count; at 0 the object deletes itself. Every call
// happens on the patch worker thread.
#include <stdint.h>

class CStream;

// Handler type ids (the four bytes in memory order read as the name).
constexpr uint32_t HANID_COPY = 0x59504342;  // "BCPY"
constexpr uint32_t HANID_GRF = 0x46524742;   // "BGRF"
constexpr uint32_t HANID_RGZ = 0x5A475242;   // "BRGZ"
constexpr uint32_t HANID_ZIP = 0x50495A42;   // "BZIP"
constexpr uint32_t HANID_7ZIP = 0x50495A37;  // "7ZIP"

// Flags of IVornHan::Process and WantsData: only bit 0 is defined.
constexpr uint32_t HANFLAG_DELETE = 0x1;

// Codes of a handler's own failures, reported through OnHandleFailed / OnProcessFailed.
constexpr uint32_t HANCODE_BADFLAGS = 0x41;   // a flags bit other than bit 0
constexpr uint32_t HANCODE_BADTARGET = 0x42;  // the target cannot be used

// Kinds of work a handler announces (each becomes a status in the patch process).
enum class HanAction : int {
  Create = 0,
  Write = 1,
  Process = 2,
  Unpack = 3,
  Commit = 4,
  Open = 5,
  Delete = 6,
};

// Kinds of failure a handler reports.
enum class HanError : int {
  Create = 0,
  Write = 1,
  Process = 2,
  Unpack = 3,
  Commit = 4,
  Open = 5,
  NoHandler = 6,
  Handle = 7,
};

class IVornHanEventSink {
 public:
  virtual void Release(IVornHanEventSink** holder) = 0;
  virtual uint32_t AddRef(IVornHanEventSink** out) = 0;
  // Progress of the handler's own work; kind is always 0. False: stop (cancelled).
  virtual bool OnProgress(int kind, uint32_t done, uint32_t total) = 0;
  // An announced step; false: stop (cancelled), nothing was shown.
  virtual bool OnAction(HanAction kind, const char* name) = 0;
  // A failure; shown even when the run is being cancelled.
  virtual void OnError(HanError kind, uint32_t code, const char* name) = 0;
  virtual ~IVornHanEventSink() {}
};

class IVornHan {
 public:
  virtual void Release(IVornHan** holder) = 0;
  virtual uint32_t AddRef(IVornHan** out) = 0;
  // Finishes the work of this section run (the GRF handler writes its archive here).
  virtual bool Commit() = 0;
  // Applies one patch file. name: the base name of the list entry; target: the
  // section's "PakFile"; flags: HANFLAG_DELETE or 0 (any other bit: OnHandleFailed
  // with HANCODE_BADFLAGS and failure); data: the downloaded file, null when WantsData
  // answered false. The stream stays the caller's (AddRef it to keep it).
  virtual bool Process(const char* name, const char* target, uint32_t flags, CStream* data) = 0;
  // Whether the file must be downloaded before Process.
  virtual bool WantsData(const char* name, uint32_t flags) = 0;
  // Whether this handler claims the name (case-insensitive on its end).
  virtual bool Accepts(const char* name) = 0;
  virtual bool IsType(uint32_t id) = 0;
  // Drops the reference to the previous sink, keeps one to the new sink (or none).
  virtual void SetEventSink(IVornHanEventSink* sink) = 0;
  // Requires the count to be 0 (only Release deletes a handler).
  virtual ~IVornHan() {}
};

class IVornHanMgr {
 public:
  virtual void Release(IVornHanMgr** holder) = 0;
  virtual uint32_t AddRef(IVornHanMgr** out) = 0;
  // Commit of every handler in registration order, stopping at the first failure.
  virtual bool CommitAll() = 0;
  // The handler for the name applies the file; false when there is none or it failed.
  virtual bool Process(const char* name, const char* target, uint32_t flags, CStream* data) = 0;
  // The handler for the name decides; false when there is none (NoHandler reported).
  virtual bool WantsData(const char* name, uint32_t flags) = 0;
  // Releases the first handler of that type and closes the gap.
  virtual void RemoveHandler(uint32_t id) = 0;
  // Keeps a reference to the handler (the caller keeps its own) and gives it the
  // manager's sink; fails when the manager holds kMaxHandlers already.
  virtual bool AddHandler(uint32_t id, IVornHan* handler) = 0;
  // Replaces the manager's own sink (handlers registered earlier keep theirs).
  virtual void SetEventSink(IVornHanEventSink* sink) = 0;
  virtual ~IVornHanMgr() {}

  static constexpr int kMaxHandlers = 5;
};

// Reference counting shared by the handlers: each handler keeps its own count (a
// volatile long starting at 1) and forwards to these.
//   uint32_t CVornHanX::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }
//   void CVornHanX::Release(IVornHan** holder) { if (HanCountDown(&refs_, this, holder)) delete this; }
uint32_t HanCountUp(volatile long* refs, IVornHan* self, IVornHan** out);
// True when the count reached 0 and the caller must delete the object.
bool HanCountDown(volatile long* refs, IVornHan* self, IVornHan** holder);

// The common base of the handlers: keeps the event sink and turns announcements and
// errors into sink calls. Without a sink every announcement answers true.
class CVornHanCommon : public IVornHan {
 public:
  void SetEventSink(IVornHanEventSink* sink) override;
  ~CVornHanCommon() override;

  virtual bool ReportProgress(int kind, uint32_t done, uint32_t total);
  virtual bool ReportAction(HanAction kind, const char* name);
  virtual void ReportError(HanError kind, uint32_t code, const char* name);

  // The announcing operations answer false when the run was cancelled: the handler
  // then stops its work and fails without a report of its own.
  bool OnCreating(const char* name) { return ReportAction(HanAction::Create, name); }
  void OnCreateFailed(const char* name, uint32_t code) { ReportError(HanError::Create, code, name); }
  bool OnOpening(const char* name) { return ReportAction(HanAction::Open, name); }
  void OnOpenFailed(const char* name, uint32_t code) { ReportError(HanError::Open, code, name); }
  bool OnProcessing(const char* name) { return ReportAction(HanAction::Process, name); }
  void OnProcessFailed(const char* name, uint32_t code) { ReportError(HanError::Process, code, name); }
  bool OnUnpacking(const char* name) { return ReportAction(HanAction::Unpack, name); }
  void OnUnpackFailed(const char* name, uint32_t code) { ReportError(HanError::Unpack, code, name); }
  bool OnWriting(const char* name) { return ReportAction(HanAction::Write, name); }
  void OnWriteFailed(const char* name, uint32_t code) { ReportError(HanError::Write, code, name); }
  bool OnCommitting(const char* name) { return ReportAction(HanAction::Commit, name); }
  void OnCommitFailed(const char* name, uint32_t code) { ReportError(HanError::Commit, code, name); }
  bool OnDeleting(const char* name) { return ReportAction(HanAction::Delete, name); }
  void OnHandleFailed(const char* name, uint32_t code) { ReportError(HanError::Handle, code, name); }

 protected:
  CVornHanCommon() = default;
  CVornHanCommon(const CVornHanCommon&) = delete;
  CVornHanCommon& operator=(const CVornHanCommon&) = delete;

  // The flags check every Process starts with: false (after OnHandleFailed with
  // HANCODE_BADFLAGS) when a bit other than HANFLAG_DELETE is set.
  bool CheckFlags(const char* name, uint32_t flags);
  // Case-insensitive: the name ends with the suffix (a name as long as the suffix counts).
  static bool NameEndsWith(const char* name, const char* suffix);

  IVornHanEventSink* sink_ = nullptr;
};
