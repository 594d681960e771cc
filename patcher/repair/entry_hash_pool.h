#pragma once
// The entries of one GRF archive decoded and hashed on worker threads, batch by batch:
// the reading thread fills a batch with the stored bytes of entries that lie close
// together (one read), the workers decode and hash each entry of it and tell the
// caller's sink. At most the worker count plus two batches exist at once, so memory
// stays bounded whatever the archive's size. The check of an installation compares
// what the sink hears with the manifest; the manifest writer keeps it.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "patcher/repair/entry_decoder.h"
#include "patcher/repair/repair_manifest.h"

class CStream;
struct GRFENTRY;

enum class EntryHashOutcome : uint8_t {
  Hashed,       // the hash is the content's
  Undecodable,  // the bytes could not be read or do not decode to the real size
  OutOfMemory,  // the decoder's buffers or the hash object could not be had
};

// Told once for each entry handed to the pool, on a worker thread (or on the reading
// thread for entries whose bytes could not be read); calls for different slots run at
// the same time. hash is meaningful only for Hashed.
typedef void (*ENTRYHASHSINK)(size_t slot, EntryHashOutcome outcome, const CONTENTHASH& hash, void* context);

class CEntryHashPool {
 public:
  CEntryHashPool(ENTRYHASHSINK sink, void* context) : sink_(sink), context_(context) {}
  ~CEntryHashPool() { Stop(); }
  CEntryHashPool(const CEntryHashPool&) = delete;
  CEntryHashPool& operator=(const CEntryHashPool&) = delete;

  // Starts the workers (one for each processor, at most 8). False when memory or
  // every thread could not be had.
  bool Start();

  // One entry to hash: its record in the archive being read and the slot the sink
  // hears of.
  struct ENTRYREF {
    const GRFENTRY* local;
    size_t slot;
  };
  // Reads the entries, in ascending offset order, batch by batch and hands each batch
  // to the workers; returns once the last batch is handed over (Drain waits for them).
  // cancel (may be null) is looked at before each batch; after each, step (may be null)
  // hears which entries it held ([begin, end) of entries) and may stop the reading by
  // answering false. False when memory ran out; *stopped when cancel or step stopped it.
  typedef bool (*BATCHSTEP)(size_t begin, size_t end, void* context);
  bool HashEntries(CStream* stream, const ENTRYREF* entries, size_t count, bool lzss, HANDLE cancel,
                   BATCHSTEP step, void* stepContext, bool* stopped);

  // Waits until every batch handed over is done; false when a worker has run out of
  // memory.
  bool Drain();

 private:
  struct ITEM {
    size_t slot;
    ENTRYSHAPE shape;
    size_t at;  // where its bytes start in the batch
  };
  struct BATCH {
    uint8_t* bytes;
    size_t capacity;
    ITEM* items;
    size_t count, room;
    BATCH* next;
  };

  BATCH* Acquire(size_t size);
  bool AddItem(BATCH* b, const ITEM& item);
  void Submit(BATCH* b);
  void Release(BATCH* b);
  static DWORD WINAPI Main(void* self);
  void Run();
  void Stop();

  ENTRYHASHSINK sink_;
  void* context_;
  HANDLE* threads_ = nullptr;
  uint32_t threadCount_ = 0;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
  BATCH* free_ = nullptr;
  BATCH* head_ = nullptr;
  BATCH* tail_ = nullptr;
  uint32_t busy_ = 0;
  bool stopping_ = false;
  bool outOfMemory_ = false;
};
