#pragma once
// The counted stream: one allocation holding the tag, the reference count, the driver
// and the driver's state. Holders take one reference each and give it back with
// StreamRelease, which clears their pointer.
#include <stddef.h>
#include <stdint.h>

// Control directions and kinds.
enum : int { STREAMCTL_GET = 0, STREAMCTL_SET = 1, STREAMCTL_RESET = 2 };
enum : uint32_t {
  STREAMCTL_INFO = 1,        // get, 24 bytes: STREAMDRIVERINFO
  STREAMCTL_OPEN = 2,        // set, 8 bytes: the open parameter
  STREAMCTL_TAG = 3,         // get, at least 4 bytes
  STREAMCTL_LASTERROR = 4,   // get, set, reset; 4 bytes
  STREAMCTL_SETTING5 = 5,    // accepted by no driver of this program
  STREAMCTL_BLOCKSIZE = 6,   // memory driver: set, 8 bytes
  STREAMCTL_FILESIZE = 7,    // file driver: get, set, 8 bytes
};

// CopyTo flag: the source need not end after the copied bytes.
constexpr uint32_t COPY_NO_END_CHECK = 0x10;

struct STREAMDRIVERINFO {
  uint64_t stateSize;
  uint64_t openParamSize;
  uint64_t capabilities;
};

struct STREAMDRIVER {
  void (*Close)(void* state);
  bool (*Read)(void* state, void* buffer, size_t count, size_t* done);
  bool (*Write)(void* state, const void* buffer, size_t count, size_t* done);
  bool (*ReadAt)(void* state, uint64_t offset, void* buffer, size_t count, size_t* done);
  bool (*WriteAt)(void* state, uint64_t offset, const void* buffer, size_t count, size_t* done);
  bool (*SetSize)(void* state, uint64_t size);
  bool (*GetSize)(void* state, uint64_t* size);
  bool (*Flush)(void* state);
  bool (*Control)(void* state, int direction, uint32_t kind, void* buffer, size_t size,
                  size_t* outSize);
  bool (*ReadAtFull)(void* state, uint64_t offset, void* buffer, size_t count, size_t* done);
  bool (*WriteAtFull)(void* state, uint64_t offset, const void* buffer, size_t count,
                      size_t* done);
};

constexpr uint32_t STREAMTAG_MEMORY = 0x4573726D;
constexpr uint32_t STREAMTAG_FILE = 0x57333246;

class CStream {
 public:
  bool Read(void* buffer, size_t count, size_t* done);
  bool Write(const void* buffer, size_t count, size_t* done);
  bool ReadAt(uint64_t offset, void* buffer, size_t count, size_t* done);
  bool WriteAt(uint64_t offset, const void* buffer, size_t count, size_t* done);
  bool ReadAtFull(uint64_t offset, void* buffer, size_t count, size_t* done);
  bool WriteAtFull(uint64_t offset, const void* buffer, size_t count, size_t* done);
  bool SetSize(uint64_t size);
  bool GetSize(uint64_t* size);
  bool Flush();
  bool Control(int direction, uint32_t kind, void* buffer, size_t size, size_t* outSize);

  // Conveniences over the above: true only when exactly count bytes moved.
  bool ReadExact(void* buffer, size_t count);
  bool WriteExact(const void* buffer, size_t count);
  bool ReadAtExact(uint64_t offset, void* buffer, size_t count);
  bool WriteAtExact(uint64_t offset, const void* buffer, size_t count);
  // The driver's last error (Control kind 4), 0 when it cannot be read.
  uint32_t LastError();

  // Raises the count and stores this stream in *out.
  void AddRef(CStream** out);

  // Copies count bytes from the current position to the destination; unless
  // COPY_NO_END_CHECK is given the source must end exactly there. A source that ends
  // early ends the copy with failure.
  bool CopyTo(CStream* destination, uint64_t count, uint32_t flags);
  bool CopyAllTo(CStream* destination, uint32_t flags);

  uint32_t Tag() const { return tag_; }
  uint32_t References() const { return refs_; }

 private:
  friend bool CreateStream(uint32_t, const struct STREAMPARAMS*, CStream**);
  friend void StreamRelease(CStream**);
  void* State() { return reinterpret_cast<char*>(this) + kStateOffset; }

  static constexpr size_t kStateOffset = 16;
  uint32_t tag_;
  uint32_t refs_;
  const STREAMDRIVER* driver_;
};

// Clears *stream and lowers the count; at zero closes and frees the stream.
void StreamRelease(CStream** stream);

enum : uint32_t {
  STREAMPARAM_OPEN = 1,      // open parameter given
  STREAMPARAM_SETTING5 = 2,  // 8-byte setting of kind 5 given
  STREAMPARAM_SETTING6 = 4,  // 8-byte setting of kind 6 given
};
struct STREAMPARAMS {
  uint32_t flags;
  const void* openParam;
  size_t openParamSize;
  uint64_t setting5;
  uint64_t setting6;
};

// At most 4 drivers; a tag already present, or a fifth, fails.
bool RegisterStreamDriver(uint32_t tag, const STREAMDRIVER* driver);
bool CreateStream(uint32_t tag, const STREAMPARAMS* params, CStream** out);
// The block stays the caller's and must outlive the stream.
bool CreateMemoryStream(void* address, uint64_t size, CStream** out);

// Holds one stream reference; StreamRelease on scope exit.
class CStreamRef {
 public:
  CStreamRef() = default;
  explicit CStreamRef(CStream* s) : s_(s) {}  // adopts a reference
  ~CStreamRef() { StreamRelease(&s_); }
  CStreamRef(const CStreamRef&) = delete;
  CStreamRef& operator=(const CStreamRef&) = delete;
  CStreamRef(CStreamRef&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  CStreamRef& operator=(CStreamRef&& o) noexcept { if (this != &o) { StreamRelease(&s_); s_ = o.s_; o.s_ = nullptr; } return *this; }
  CStream* get() const { return s_; }
  CStream* operator->() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  CStream** put() { StreamRelease(&s_); return &s_; }  // for out parameters
  CStream* detach() { CStream* s = s_; s_ = nullptr; return s; }

 private:
  CStream* s_ = nullptr;
};
