/*
 * Brings a local folder back in line with a manifest of files, archives and archive entries,
 * fetching what differs from a reference site. RunRepair builds one RUN that nearly every helper
 * takes: it obtains the manifest, then Repair checks the folder, reports the damage and, if asked,
 * fetches replacements. Fetched data gathers in RUN as pending files and open, uncommitted
 * archives, after its hashes have matched the manifest. CommitAll puts these in place and
 * WriteStates follows it, while a failure or cancel before the commit sends them to AbandonAll.
 * Fail keeps the first error in the report, which is how deep helpers pass on their reason.
 */
#include "patcher/repair/repair_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/patch_signature.h"
#include "patcher/repair/entry_decoder.h"
#include "patcher/repair/manifest_signature.h"
#include "patcher/repair/range_fetch.h"
#include "patcher/repair/range_wave.h"
#include "patcher/transfer.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/stream.h"
#include "support/system.h"

namespace {

constexpr uint64_t kRunBytes = static_cast<uint64_t>(8) << 20;  // the most one range request asks
constexpr uint64_t kRequestCost = 1024;  // bytes a request costs besides its body, for the choice
constexpr uint32_t kGrfOpenFlags = GRF_REUSESPACE | GRF_SHORTNAMES | GRF_NOUPGRADE;
constexpr uint8_t kCryptFlags = GRF_ENTRY_MIXCRYPT | GRF_ENTRY_HEADERCRYPT;

// A null event means the caller offers no way to cancel. The zero timeout polls without waiting,
// so this can be called for each block of data.
bool IsCancelled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A new file beside its target, waiting for the commit.
struct PENDINGFILE {
  CFileReplace replace;
};

// A local archive with fetched entries added and not yet committed.
struct PENDINGARCHIVE {
  GRFARCHIVE* archive;
  size_t index;
};

// State of one repair, shared by the helpers and passed to the callbacks through their contexts.
// It holds the pending work: files owns its heap objects through raw pointers and archives holds
// open handles, so AbandonAll or CommitAll must empty both before the RUN is destroyed.
struct RUN {
  const REPAIRREQUEST* request;
  REPAIRREPORT* report;
  const CRepairManifest* manifest;
  CRepairFindings findings;
  HINTERNET session;
  char hosts[512];
  const char* mirrors[3];
  size_t mirrorCount;
  const char* primary;
  CManifestArray<PENDINGFILE*> files;
  CManifestArray<PENDINGARCHIVE> archives;
  CEntryDecoder decoder;
  uint64_t done, total;
  // Applies to the whole run and not to one archive: once set, later archives start with full
  // waves at once instead of a single trial request.
  bool rangesSeen;  // a server answered a range request with its part
  uint8_t* wave[kRangeWaveSize];  // one buffer for each request of a wave
  size_t waveCapacity[kRangeWaveSize];
};

// Returns false in each case, so that a caller can record a failure and leave in one statement. A
// second call changes nothing, which lets outer functions fail again in general terms without
// hiding the precise cause.
bool Fail(RUN* r, RESULT result, const char* subject, uint32_t systemError = 0) {
  if (Failed(r->report->result)) return false;  // the first failure explains the rest
  r->report->result = result;
  r->report->systemError = systemError;
  _snprintf(r->report->subject, sizeof(r->report->subject), "%s", subject ? subject : "");
  r->report->subject[sizeof(r->report->subject) - 1] = 0;
  return false;
}

// Turns a set cancel event into a recorded failure. Callers ask this before they judge a failed
// transfer, because a cancelled one also comes back as failed and would otherwise be reported as a
// fetch error.
bool Stopped(RUN* r) {
  if (!IsCancelled(r->request->cancelEvent)) return false;
  Fail(r, REPAIR_E_CANCELLED, nullptr);
  return true;
}

void Phase(RUN* r, RepairPhase phase) {
  if (r->request->events.Phase) r->request->events.Phase(phase, r->request->events.context);
}

// Takes the bytes newly arrived, not a running total. The manifest download also passes through
// here, which is why Repair sets done back to zero before it fetches anything.
void Progress(RUN* r, uint64_t bytes) {
  r->done += bytes;
  if (r->request->events.Progress) r->request->events.Progress(r->done, r->total, r->request->events.context);
}

// Cuts the host list in place, so primary and mirrors point into r->hosts and live as long as the
// RUN. "a;b;c;d" gives the primary a and the mirrors b and c. The manifest and its signature come
// from the primary; the content, which is checked against the manifest's hashes, comes from the
// mirrors.
void SplitHosts(RUN* r) {
  _snprintf(r->hosts, sizeof(r->hosts), "%s", r->request->site.hosts ? r->request->site.hosts : "");
  r->hosts[sizeof(r->hosts) - 1] = 0;
  char* next = strchr(r->hosts, ';');
  r->primary = r->hosts;
  r->mirrorCount = 0;
  while (next && r->mirrorCount < 2) {
    *next = 0;
    char* mirror = next + 1;
    while (*mirror == ';') ++mirror;
    // Looked up before the next round writes its terminator over the separator, so the mirror just
    // stored is still joined to the rest of the list at this point.
    next = strchr(mirror, ';');
    r->mirrors[r->mirrorCount++] = mirror;
  }
  // With two mirrors taken, a further separator would leave the remaining hosts hanging on the
  // second one's name.
  if (next) *next = 0;
  // A single host serves as its own mirror. This also keeps mirrorCount above zero, which the
  // modulo in MirrorHost needs.
  if (r->mirrorCount == 0) r->mirrors[r->mirrorCount++] = r->primary;
}

// Draws anew at each call, so two URLs for the same path may name different hosts. Callers build
// the URL once and use it for all parts of one fetch, which keeps these on one host.
const char* MirrorHost(RUN* r) { return r->mirrors[static_cast<size_t>(rand()) % r->mirrorCount]; }

// The URL of a path of the reference installation: blanks and the characters a URL
// gives a meaning of their own are escaped; ComposeUrl escapes what lies beyond ASCII.
bool ReferenceUrl(RUN* r, const char* path, char* url, size_t size) {
  char escaped[kMaxUrlLength + 1];
  size_t used = 0;
  static const char kHex[] = "0123456789ABCDEF";
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(path); *p; ++p) {
    bool escape = *p <= 0x20 || *p == '%' || *p == '#' || *p == '?' || *p == 0x7F;
    // Asks for four free bytes before each character: three for an escape and one for the
    // terminator. A path that does not fit fails instead of being cut to the name of another file.
    if (sizeof(escaped) - used <= 3) return false;
    if (escape) {
      // A blank, 0x20, becomes "%20" and a percent sign, 0x25, becomes "%25": the high four bits
      // pick the first digit and the low four the second.
      escaped[used++] = '%';
      escaped[used++] = kHex[*p >> 4];
      escaped[used++] = kHex[*p & 0xF];
    } else {
      escaped[used++] = static_cast<char>(*p);
    }
  }
  escaped[used] = 0;
  return ComposeUrl(url, size, r->request->site.protocol, MirrorHost(r), r->request->site.folderPath, escaped);
}

// Whole downloads with TransferUrl: into a stream, hashed on the way.
// One whole answer of the repair site through callback, counted and traced; the run's
// cancel stops it.
bool Transfer(RUN* r, const char* url, TRANSFERCALLBACK callback, void* context, unsigned char* buffer, uint32_t size,
              TRANSFERINFO* info) {
  // Fills in the request fields of info; the result, HTTP status and system error are read from
  // the same structure afterwards, so the caller keeps it until it has dealt with the failure.
  info->callback = callback;
  info->context = context;
  info->openFlags = TRANSFER_OPEN_FLAGS;
  info->buffer = buffer;
  info->bufferSize = size;
  info->cancelEvent = r->request->cancelEvent;
  ++r->report->requests;
  bool ok = TransferUrl(r->session, url, kTransferHeaders, info);
  DebugTrace("Repair get %s: %08X-%03u\r\n", url, static_cast<unsigned>(info->result),
             static_cast<unsigned>(info->httpStatus));
  return ok;
}

// Context of one whole download. The received count is both the size so far and the offset of the
// next write, and writeFailed tells a local disk failure from a network one, since both end the
// transfer the same way.
struct WHOLE {
  RUN* run;
  CStream* stream;
  CSha256 hash;
  uint64_t received;
  bool writeFailed;
};

// Returning 0 ends the transfer and 1 lets it go on. The cancel is polled on each event, not just
// on data, so it also takes effect while the connection is still being made.
int OnWholeEvent(HINTERNET, TransferEvent event, uint32_t, uint32_t, const void* data, uint32_t length, void* context) {
  WHOLE* w = static_cast<WHOLE*>(context);
  if (IsCancelled(w->run->request->cancelEvent)) return 0;
  if (event != TransferEvent::Data) return 1;
  if (!w->stream->WriteAtExact(w->received, data, length)) {
    w->writeFailed = true;
    return 0;
  }
  // The count moves on only after the block has been both written and hashed, so file, hash and
  // count describe the same bytes.
  if (!w->hash.Update(data, length)) return 0;
  w->received += length;
  w->run->report->bytesFetched += length;
  Progress(w->run, length);
  return 1;
}

// Downloads url into stream; with expected set, the size and hash must match.
bool DownloadWhole(RUN* r, const char* url, const char* subject, CStream* stream, uint64_t size,
                   const CONTENTHASH* expected) {
  if (size > UINT32_MAX) return Fail(r, REPAIR_E_SIZE, subject);
  WHOLE w = {r, stream, {}, 0, false};
  if (!w.hash.Begin()) return Fail(r, REPAIR_E_MEMORY, subject);
  unsigned char buffer[16384];
  TRANSFERINFO info = {};
  bool ok = Transfer(r, url, OnWholeEvent, &w, buffer, sizeof(buffer), &info);
  // The order of these tests decides which reason is reported: cancel first, then the local write,
  // then the network. The callback ends the transfer for the first two as well, so ok is false in
  // those cases too.
  if (Stopped(r)) return false;
  if (w.writeFailed) return Fail(r, REPAIR_E_PLACE, subject, GetLastError());
  if (!ok) return Fail(r, REPAIR_E_FETCH, subject, info.systemError);
  CONTENTHASH got;
  if (!w.hash.Finish(got.bytes)) return Fail(r, REPAIR_E_MEMORY, subject);
  // Without an expected hash the size is not compared either, so the caller must have another way
  // to judge the content. FetchManifest relies on the signature check, when a key is required, and
  // on the parser.
  if (expected && (w.received != size || !SameHash(got, *expected))) return Fail(r, REPAIR_E_MISMATCH, subject);
  return true;
}

// A file of the reference fetched in parts of kFileChunk bytes, written and hashed in
// order, so that a cancel waits for one part at most (some WinINets read what is left
// of an answer before they let go of it). A server that answers the first part with
// the whole file (200) gives it whole.
constexpr uint64_t kFileChunk = static_cast<uint64_t>(4) << 20;

// Carried from part to part, so at and the hash run over the whole file while each request covers
// one piece of it.
struct FILEPART {
  RUN* run;
  CStream* stream;
  CSha256* hash;
  uint64_t at;  // where the next byte goes
  bool writeFailed;
};

bool OnFilePart(const void* data, uint32_t length, void* context) {
  FILEPART* p = static_cast<FILEPART*>(context);
  if (!p->stream->WriteAtExact(p->at, data, length)) {
    p->writeFailed = true;
    return false;
  }
  if (!p->hash->Update(data, length)) return false;
  p->at += length;
  p->run->report->bytesFetched += length;
  Progress(p->run, length);
  return true;
}

// Asks for one part after another, moving on by what OnFilePart has written. A file of 10 MiB
// takes requests of 4, 4 and 2 MiB. An empty file takes none: the loop is skipped and the hash of
// no bytes is compared with the manifest's.
bool FetchFile(RUN* r, const char* url, const char* subject, CStream* stream, uint64_t size, const CONTENTHASH& expected) {
  CSha256 hash;
  if (!hash.Begin()) return Fail(r, REPAIR_E_MEMORY, subject);
  FILEPART part = {r, stream, &hash, 0, false};
  while (part.at < size) {
    if (Stopped(r)) return false;
    // Kept for the trace below, since OnFilePart moves part.at while the request runs.
    const uint64_t at = part.at;
    const uint64_t length = size - at < kFileChunk ? size - at : kFileChunk;
    RANGEFETCHINFO info = {r->request->cancelEvent, 0, 0};
    ++r->report->requests;
    // The whole-file callback goes with the first part alone. A whole answer starts at byte zero,
    // which matches part.at only while nothing has been written; later it would append the file's
    // beginning to its middle.
    RangeFetchResult got = FetchUrlRange(r->session, url, part.at, length, OnFilePart, &part, &info,
                                         part.at == 0 ? OnFilePart : nullptr, size);
    DebugTrace("Repair part %s %llu+%llu: %d %03u\r\n", url, static_cast<unsigned long long>(at),
               static_cast<unsigned long long>(length), static_cast<int>(got), info.httpStatus);
    if (got == RangeFetchResult::Cancelled || Stopped(r)) return Fail(r, REPAIR_E_CANCELLED, nullptr);
    if (part.writeFailed) return Fail(r, REPAIR_E_PLACE, subject, GetLastError());
    if (got == RangeFetchResult::WholeOnly && part.at == size) break;  // the whole file came at once
    // A whole answer that stopped short of size also ends here, because the break above asks for
    // the full length.
    if (got != RangeFetchResult::Ok) return Fail(r, REPAIR_E_FETCH, subject, info.systemError);
  }
  CONTENTHASH got;
  if (!hash.Finish(got.bytes)) return Fail(r, REPAIR_E_MEMORY, subject);
  // The pending file stays in r->files after a mismatch. The false return makes Repair abandon it,
  // so its content does not reach the target.
  if (part.at != size || !SameHash(got, expected)) return Fail(r, REPAIR_E_MISMATCH, subject);
  return true;
}

// The manifest's signature: at most a DER signature's bytes, taken into memory.
struct SIGNATUREBYTES {
  RUN* run;
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t size;
  bool tooLong;
};

int OnSignatureEvent(HINTERNET, TransferEvent event, uint32_t, uint32_t, const void* data, uint32_t length,
                     void* context) {
  SIGNATUREBYTES* s = static_cast<SIGNATUREBYTES*>(context);
  if (IsCancelled(s->run->request->cancelEvent)) return 0;
  if (event != TransferEvent::Data) return 1;
  // size never exceeds the array, so the subtraction cannot wrap. Comparing against the room left,
  // rather than adding length to size, also avoids an overflow in the sum.
  if (length > sizeof(s->der) - s->size) {
    s->tooLong = true;  // no signature is that long: nothing more of it is read
    return 0;
  }
  memcpy(s->der + s->size, data, length);
  s->size += length;
  s->run->report->bytesFetched += length;
  return 1;
}

// Keeps the detailed reason in its own report field, while the result is the same for each kind of
// signature failure.
bool NotSigned(RUN* r, SignatureFailure reason) {
  r->report->signatureFailure = static_cast<uint32_t>(reason);
  return Fail(r, REPAIR_E_NOTSIGNED, r->request->site.manifestPath);
}

// With the operator's key, the manifest (in stream) must be what the operator signed:
// "<RepairManifest>.sig" from the primary host, verified before a line is read.
bool CheckManifestSignature(RUN* r, CStream* manifest) {
  const PATCHSIGNATUREKEY& key = r->request->signature;
  // Without a required key no signature is requested at all. A key that is required but did not
  // parse fails here, so a bad setting does not turn the check off.
  if (!key.required) return true;
  if (!key.valid) return NotSigned(r, SignatureFailure::BadKey);
  char path[kMaxUrlLength + 1];
  char url[kMaxUrlLength + 1];
  int length = _snprintf(path, sizeof(path), "%s%s", r->request->site.manifestPath, kManifestSignatureSuffix);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(path) ||
      !ComposeUrl(url, sizeof(url), r->request->site.protocol, r->primary, path, ""))
    return NotSigned(r, SignatureFailure::Missing);
  SIGNATUREBYTES* signature = static_cast<SIGNATUREBYTES*>(AllocateZeroed(sizeof(SIGNATUREBYTES)));
  if (!signature) return Fail(r, REPAIR_E_MEMORY, path);
  CAllocPtr owned(signature);
  signature->run = r;
  unsigned char buffer[4096];
  TRANSFERINFO info = {};
  bool fetched = Transfer(r, url, OnSignatureEvent, signature, buffer, sizeof(buffer), &info);
  if (Stopped(r)) return false;
  // Tested before fetched, because OnSignatureEvent ends an overlong transfer itself. The other
  // order would report such a signature as missing.
  if (signature->tooLong) return NotSigned(r, SignatureFailure::BadSignatureForm);
  if (!fetched) return NotSigned(r, SignatureFailure::Missing);
  bool badForm = false;
  if (VerifyManifestSignature(key.key, manifest, signature->der, signature->size, &badForm)) return true;
  return NotSigned(r, badForm ? SignatureFailure::BadSignatureForm : SignatureFailure::BadSignature);
}

// Takes the manifest into a temporary stream, checks its signature and then parses it, in that
// order. Both later steps read the same stream, so what is parsed is what was verified and not a
// second download.
bool FetchManifest(RUN* r, CRepairManifest* manifest) {
  char url[kMaxUrlLength + 1];
  if (!ComposeUrl(url, sizeof(url), r->request->site.protocol, r->primary, r->request->site.manifestPath, ""))
    return Fail(r, REPAIR_E_FETCH, r->request->site.manifestPath, ERROR_INTERNET_INVALID_URL);
  CStreamRef stream;
  if (!CreateTempStream("~rep", FILE_SHARE_READ, nullptr, stream.put()))
    return Fail(r, REPAIR_E_PLACE, "~rep", GetLastError());
  // The size is unknown beforehand: the zero just passes the 32-bit limit, and the null hash turns
  // the comparison off.
  if (!DownloadWhole(r, url, r->request->site.manifestPath, stream.get(), 0, nullptr)) return false;
  if (!CheckManifestSignature(r, stream.get())) return false;
  MANIFESTERROR error;
  if (!manifest->Read(stream.get(), &error)) {
    r->report->manifestLine = error.line;
    _snprintf(r->report->reason, sizeof(r->report->reason), "%s", error.reason);
    return Fail(r, error.result, r->request->site.manifestPath);
  }
  return true;
}

// Makes the folders up to the file's own.
bool MakeParents(const char* path) {
  char parent[MAX_PATH];
  _snprintf(parent, sizeof(parent), "%s", path);
  parent[sizeof(parent) - 1] = 0;
  char* slash = strrchr(parent, '\\');
  if (!slash) return true;
  *slash = 0;
  DWORD attributes = GetFileAttributesA(parent);
  // Something that already has the parent's name is good enough only if it is a folder; a file
  // there makes the call fail.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder that appeared between the attribute query and the creation counts as success.
  return CreateFolderPath(parent) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A new file for the target: an empty folder in its place goes first; one with content
// is the player's and stays.
bool BeginNewFile(RUN* r, const char* path, const char* subject, Damage damage, PENDINGFILE** out, CStream** stream) {
  *out = nullptr;
  if (damage == Damage::FolderInWay && !RemoveDirectoryA(path)) return Fail(r, REPAIR_E_FOLDER, subject, GetLastError());
  if (!MakeParents(path)) return Fail(r, REPAIR_E_PLACE, subject, GetLastError());
  // Each PENDINGFILE gets its own block, so its address stays the same when the array of pointers
  // grows. On success r->files owns it and out is a borrowed pointer, while the stream reference
  // belongs to the caller.
  void* place = Allocate(sizeof(PENDINGFILE));
  if (!place) return Fail(r, REPAIR_E_MEMORY, subject);
  PENDINGFILE* pending = new (place) PENDINGFILE();
  if (!pending->replace.Begin(path, FILE_ATTRIBUTE_NORMAL, 0, stream) || !r->files.Append(pending)) {
    // Saved before the cleanup, whose own system calls may replace the last error.
    DWORD error = GetLastError();
    // The stream is let go before the replacement is abandoned, so our reference does not keep the
    // new file open.
    if (*stream) StreamRelease(stream);
    pending->replace.Abandon();
    pending->~PENDINGFILE();
    Free(place);
    return Fail(r, REPAIR_E_PLACE, subject, error);
  }
  *out = pending;
  return true;
}

// Downloads and checks the new content but leaves the target's replacement to CommitAll. The
// stream reference ends with this function, well before that commit.
bool RepairFile(RUN* r, const MANIFESTFILE& f, Damage damage) {
  char path[MAX_PATH], url[kMaxUrlLength + 1];
  if (!JoinPath(r->request->folder, f.path, "", path, sizeof(path)) || !ReferenceUrl(r, f.path, url, sizeof(url)))
    return Fail(r, REPAIR_E_UNSAFEPATH, f.path);
  PENDINGFILE* pending = nullptr;
  CStreamRef stream;
  if (!BeginNewFile(r, path, f.path, damage, &pending, stream.put())) return false;
  return FetchFile(r, url, f.path, stream.get(), f.size, f.hash);
}

// Runs of entries that lie back to back in the reference archive: one request each.
struct RUNSPAN {
  size_t first, count;  // into the sorted index array
  uint64_t offset, length;
};

// Compares instead of subtracting: offsets are 64 bits wide, and a difference of 4294967296 cut
// down to int would read as equal.
int CompareOffsets(const void* a, const void* b, const MANIFESTENTRY* entries) {
  uint64_t x = entries[*static_cast<const size_t*>(a)].offset, y = entries[*static_cast<const size_t*>(b)].offset;
  return x < y ? -1 : x > y ? 1 : 0;
}
const MANIFESTENTRY* g_sortEntries;  // qsort has no context; the repair runs on one thread at a time
int CompareEntryOffsets(const void* a, const void* b) { return CompareOffsets(a, b, g_sortEntries); }

// WholeOnly means the server does not give parts and the caller must fetch the archive another
// way. WholeDone means the whole archive has already arrived and matched its hash. Both leave the
// opened archive to be closed without a commit.
enum class Fetched { Ok, WholeOnly, WholeDone, Failed };

// Adds one fetched entry (checked against its line first) to the archive.
bool AddFetchedEntry(RUN* r, GRFARCHIVE* archive, const MANIFESTARCHIVE& a, const MANIFESTENTRY& e, const uint8_t* bytes) {
  ENTRYSHAPE shape = {e.compressedSize, e.alignedSize, e.realSize, e.flags, a.version == 0x12};
  CONTENTHASH hash;
  bool memory = false;
  // Entries without stored bytes have nothing to decode or hash, and bytes is null for them, so
  // they must leave before the decoder is called.
  if (e.alignedSize == 0) {
    if (!GrfAddEntry(archive, e.name, nullptr, 0, 0, 0)) return Fail(r, REPAIR_E_ARCHIVE, a.path, static_cast<uint32_t>(GrfResult(archive)));
    return true;
  }
  // Comes before Content() and Plain(), which take no arguments and so answer for the entry last
  // given to the decoder.
  if (!r->decoder.Hash(bytes, e.alignedSize, shape, &hash, &memory))
    return memory ? Fail(r, REPAIR_E_MEMORY, e.name) : Fail(r, REPAIR_E_MISMATCH, e.name);
  if (!SameHash(hash, e.hash)) return Fail(r, REPAIR_E_MISMATCH, e.name);
  bool added;
  // Two ways into the archive: decoded content, which GrfAddData stores anew, or the still
  // compressed form, which is passed on with its sizes. The second clears the crypt flags, because
  // the bytes are the decoder's Plain() form and not the ones fetched.
  if (shape.lzss || !(e.flags & GRF_ENTRY_FILE))
    added = GrfAddData(archive, e.name, r->decoder.Content(), e.realSize);
  else
    added = GrfAddEntry(archive, e.name, r->decoder.Plain(), e.compressedSize, e.realSize,
                        static_cast<uint8_t>(e.flags & ~kCryptFlags));
  return added ? true : Fail(r, REPAIR_E_ARCHIVE, a.path, static_cast<uint32_t>(GrfResult(archive)));
}

// The entries chosen (indices into the archive's entries), cut into runs: the empty
// entries first, in one span that fetches nothing, then those with stored bytes in
// their offset order in the reference, each run of back-to-back entries one request.
bool PlanRuns(const MANIFESTENTRY* entries, size_t* chosen, size_t count, CManifestArray<RUNSPAN>* runs) {
  // Empty entries to the front, the others sorted by offset after them.
  size_t empty = 0;
  for (size_t i = 0; i < count; ++i) {
    if (entries[chosen[i]].alignedSize != 0) continue;
    // Trades places with the first entry that is not empty. With chosen {0, 1, 2} and entry 1
    // empty, the result is {1, 0, 2}. The order this disturbs does not matter, as the rest is
    // sorted next.
    size_t swap = chosen[empty];
    chosen[empty++] = chosen[i];
    chosen[i] = swap;
  }
  // Must be set before qsort, whose comparison reads the entries through this global.
  g_sortEntries = entries;
  qsort(chosen + empty, count - empty, sizeof(size_t), CompareEntryOffsets);
  if (empty && !runs->Append({0, empty, 0, 0})) return false;
  for (size_t i = empty; i < count;) {
    RUNSPAN span = {i, 0, entries[chosen[i]].offset, 0};
    while (i < count) {
      const MANIFESTENTRY& e = entries[chosen[i]];
      // Entries of 50 bytes at 100, 30 at 150 and 10 at 200 give the runs 100+80 and 200+10, since
      // 180 is not 200. The count test lets the first entry in whatever its size, so an entry
      // above kRunBytes gets a run of its own and the loop always moves on.
      if (span.count && (e.offset != span.offset + span.length || span.length + e.alignedSize > kRunBytes)) break;
      span.length += e.alignedSize;
      ++span.count;
      ++i;
    }
    if (!runs->Append(span)) return false;
  }
  return true;
}

// Buffers for one wave of range requests, kept for the whole repair.
bool ReserveWave(RUN* r, size_t slot, uint64_t size) {
  if (size <= r->waveCapacity[slot]) return true;
  // Assigned only on success, so a failed growth leaves the slot's pointer and capacity as they
  // were. Requests already prepared in the same wave use other slots, and their buffers do not
  // move.
  uint8_t* grown = static_cast<uint8_t*>(Reallocate(static_cast<size_t>(size), r->wave[slot]));
  if (!grown) return false;
  r->wave[slot] = grown;
  r->waveCapacity[slot] = static_cast<size_t>(size);
  return true;
}

// Where a whole answer to the first range request of an archive goes: a new file for
// the archive, made when the answer's first bytes arrive, so that a server without
// ranges sends the archive once.
struct WHOLEINTO {
  RUN* run;
  const char* path;
  const MANIFESTARCHIVE* archive;
  Damage damage;
  PENDINGFILE* pending;
  CStream* stream;  // our reference, once the file exists
  CSha256 hash;
  uint64_t at;
  bool failed;
};

// A null stream marks the first block, which creates the file. BeginNewFile puts it into r->files
// at once, so from then on it is committed or abandoned with the others even though the archive
// was opened for single entries.
bool OnWholeArchive(const void* data, uint32_t length, void* context) {
  WHOLEINTO* w = static_cast<WHOLEINTO*>(context);
  if (!w->stream) {
    if (!BeginNewFile(w->run, w->path, w->archive->path, w->damage, &w->pending, &w->stream) || !w->hash.Begin()) {
      w->failed = true;
      return false;
    }
  }
  if (!w->stream->WriteAtExact(w->at, data, length) || !w->hash.Update(data, length)) {
    w->failed = true;
    return false;
  }
  w->at += length;
  w->run->report->bytesFetched += length;
  Progress(w->run, length);
  return true;
}

// The first request of an archive: its part, or the whole archive.
struct FIRSTFETCH {
  RANGEREQUEST* request;
  WHOLEINTO* whole;
};

bool OnFirstPart(const void* data, uint32_t length, void* context) {
  RANGEREQUEST* q = static_cast<FIRSTFETCH*>(context)->request;
  // The buffer was reserved for exactly q->length bytes. An answer that runs longer is refused
  // before it can write past the end.
  if (length > q->length - q->received) return false;
  memcpy(q->buffer + q->received, data, length);
  q->received += length;
  return true;
}

bool OnFirstWhole(const void* data, uint32_t length, void* context) {
  return OnWholeArchive(data, length, static_cast<FIRSTFETCH*>(context)->whole);
}

// Fetches the runs a few at once and adds their entries to archive in run order. Until
// a server has answered one range request with its part, one request goes at a time,
// and with whole given the first one's whole answer becomes the new archive (WholeDone).
Fetched FetchRuns(RUN* r, GRFARCHIVE* archive, const MANIFESTARCHIVE& a, const size_t* chosen,
                  const CManifestArray<RUNSPAN>& runs, WHOLEINTO* whole) {
  // The indices in chosen count from this archive's first entry, and the spans in turn index
  // chosen, so runs and chosen must come from the same PlanRuns call.
  const MANIFESTENTRY* entries = r->manifest->Entries(a);
  char url[kMaxUrlLength + 1];
  if (!ReferenceUrl(r, a.path, url, sizeof(url))) return Fail(r, REPAIR_E_UNSAFEPATH, a.path), Fetched::Failed;
  for (size_t k = 0; k < runs.Count();) {
    if (Stopped(r)) return Fetched::Failed;
    // The next runs with bytes to fetch, up to a wave's worth.
    size_t first = k, count = 0;
    uint64_t bytes = 0;
    RANGEREQUEST requests[kRangeWaveSize] = {};
    const size_t wave = r->rangesSeen ? kRangeWaveSize : 1;
    while (k < runs.Count() && count < wave) {
      const RUNSPAN& span = runs[k];
      if (span.length == 0) {
        // A span without bytes forms a round of its own, so that count == 0 below can stand for
        // it. If requests are already gathered, k stays on the span and the next round takes it.
        if (count == 0) ++k;  // nothing to fetch: its entries are added below
        break;
      }
      // Limits the bytes held for one wave to kRunBytes times the wave size. A single oversized
      // run still goes through, because the test needs count above zero.
      if (count && bytes + span.length > kRunBytes * kRangeWaveSize) break;
      if (!ReserveWave(r, count, span.length)) return Fail(r, REPAIR_E_MEMORY, a.path), Fetched::Failed;
      // The result starts as Failed, so a request the wave never got to is treated as a failure
      // and its old buffer content is not used.
      requests[count] = {url, span.offset, span.length, r->wave[count], 0, RangeFetchResult::Failed, {}};
      bytes += span.length;
      ++count;
      ++k;
    }
    // Taken just while no server has shown ranges and the caller has given a place for a whole
    // answer. ReplaceArchive gives none, because its new file is already open as the archive being
    // filled.
    if (count == 1 && !r->rangesSeen && whole) {
      RANGEREQUEST& q = requests[0];
      ++r->report->requests;
      q.info.cancelEvent = r->request->cancelEvent;
      FIRSTFETCH fetch = {&q, whole};
      q.result = FetchUrlRange(r->session, url, q.offset, q.length, OnFirstPart, &fetch, &q.info, OnFirstWhole, a.size);
      if (q.result == RangeFetchResult::WholeOnly) {
        // Our stream reference is dropped on both outcomes before anything else is decided, since
        // the pending file may be committed or abandoned after this function returns.
        StreamRelease(&whole->stream);
        CONTENTHASH got;
        if (whole->failed || !whole->hash.Finish(got.bytes)) return Fetched::Failed;
        if (whole->at != a.size || !SameHash(got, a.hash)) return Fail(r, REPAIR_E_MISMATCH, a.path), Fetched::Failed;
        return Fetched::WholeDone;
      }
      StreamRelease(&whole->stream);
      if (whole->failed) return Fetched::Failed;
    } else if (count) {
      r->report->requests += static_cast<uint32_t>(count);
      FetchRangeWave(r->session, requests, count, r->request->cancelEvent);
    }
    // Without requests the round consists of the one empty span, whose entries are added with null
    // data. The entries of a wave are added before the next round, which reuses the same buffers.
    for (size_t n = 0; n < (count ? count : 1); ++n) {
      const RUNSPAN& span = runs[first + n];
      const uint8_t* data = nullptr;
      if (count) {
        const RANGEREQUEST& q = requests[n];
        DebugTrace("Repair range %s %llu+%llu: %d %03u\r\n", url, static_cast<unsigned long long>(q.offset),
                   static_cast<unsigned long long>(q.length), static_cast<int>(q.result), q.info.httpStatus);
        // Can still happen after ranges were seen, as another archive may come from another
        // mirror. Entries added so far are dropped when the caller closes the archive without a
        // commit.
        if (q.result == RangeFetchResult::WholeOnly) return Fetched::WholeOnly;
        if (q.result == RangeFetchResult::Cancelled) return Fail(r, REPAIR_E_CANCELLED, nullptr), Fetched::Failed;
        if (q.result != RangeFetchResult::Ok) return Fail(r, REPAIR_E_FETCH, a.path, q.info.systemError), Fetched::Failed;
        r->rangesSeen = true;
        r->report->bytesFetched += q.received;
        Progress(r, q.received);
        data = q.buffer;
      }
      for (size_t j = 0; j < span.count; ++j) {
        const MANIFESTENTRY& e = entries[chosen[span.first + j]];
        // Turns an offset in the reference archive into one in the buffer: in the run 100+80, the
        // entry at 150 starts at byte 50.
        if (!AddFetchedEntry(r, archive, a, e, data ? data + (e.offset - span.offset) : nullptr)) return Fetched::Failed;
      }
    }
  }
  return Fetched::Ok;
}

uint64_t RunBytes(const CManifestArray<RUNSPAN>& runs) {
  uint64_t bytes = 0;
  // Runs without bytes cost nothing, as they make no request. Runs of 80 and 10 bytes count as 80
  // + 1024 + 10 + 1024 = 2138, so splitting a small archive into many runs can cost more than
  // taking it whole.
  for (size_t k = 0; k < runs.Count(); ++k) bytes += runs[k].length ? runs[k].length + kRequestCost : 0;
  return bytes;
}

void NoteArchive(RUN* r, const char* path) {
  _snprintf(r->report->archive, sizeof(r->report->archive), "%s", path);
  r->report->archive[sizeof(r->report->archive) - 1] = 0;
}

bool FetchArchiveWhole(RUN* r, size_t index, const char* path) {
  const MANIFESTARCHIVE& a = r->manifest->Archive(index);
  char url[kMaxUrlLength + 1];
  if (!ReferenceUrl(r, a.path, url, sizeof(url))) return Fail(r, REPAIR_E_UNSAFEPATH, a.path);
  PENDINGFILE* pending = nullptr;
  CStreamRef stream;
  if (!BeginNewFile(r, path, a.path, r->findings.ArchiveDamage(index), &pending, stream.put())) return false;
  ++r->report->archivesFetchedWhole;
  NoteArchive(r, a.path);
  return FetchFile(r, url, a.path, stream.get(), a.size, a.hash);
}

// An archive that cannot be opened: rebuilt from the reference's entries into a new
// file when that fetches less than the whole archive, else fetched whole.
bool ReplaceArchive(RUN* r, size_t index, const char* path, size_t* chosen) {
  const MANIFESTARCHIVE& a = r->manifest->Archive(index);
  const MANIFESTENTRY* entries = r->manifest->Entries(a);
  // Selects each entry of the archive, overwriting what the caller put there; chosen must have
  // room for entryCount indices.
  for (size_t j = 0; j < a.entryCount; ++j) chosen[j] = j;
  CManifestArray<RUNSPAN> runs;
  if (!PlanRuns(entries, chosen, a.entryCount, &runs)) return Fail(r, REPAIR_E_MEMORY, a.path);
  // Equal cost goes to the whole download.
  if (RunBytes(runs) >= a.size) return FetchArchiveWhole(r, index, path);
  PENDINGFILE* pending = nullptr;
  CStreamRef stream;
  if (!BeginNewFile(r, path, a.path, r->findings.ArchiveDamage(index), &pending, stream.put())) return false;
  GRFARCHIVE* archive = nullptr;
  RESULT result = GRF_OK;
  uint32_t detail = 0;
  if (!GrfOpenStream(stream.get(), GRF_REUSESPACE | GRF_SHORTNAMES, &result, &detail, &archive))
    return Fail(r, REPAIR_E_ARCHIVE, a.path, static_cast<uint32_t>(result));
  Fetched got = FetchRuns(r, archive, a, chosen, runs, nullptr);
  bool ok = got == Fetched::Ok;
  // Writes the finished archive into the new file beside the target. The target itself changes
  // only when CommitAll commits that pending file.
  if (ok && !GrfCommit(archive)) ok = Fail(r, REPAIR_E_ARCHIVE, a.path, static_cast<uint32_t>(GrfResult(archive)));
  GrfClose(&archive);
  if (got != Fetched::WholeOnly) {
    if (ok) ++r->report->archivesRebuilt;
    if (ok) NoteArchive(r, a.path);
    return ok;
  }
  // No parts from this server: the new file starts over with the whole archive.
  if (!stream->SetSize(0)) return Fail(r, REPAIR_E_PLACE, a.path, GetLastError());
  char url[kMaxUrlLength + 1];
  if (!ReferenceUrl(r, a.path, url, sizeof(url))) return Fail(r, REPAIR_E_UNSAFEPATH, a.path);
  ++r->report->archivesFetchedWhole;
  NoteArchive(r, a.path);
  return FetchFile(r, url, a.path, stream.get(), a.size, a.hash);
}

// Chooses between patching the archive's damaged entries and replacing the file. A patched archive
// stays open and uncommitted in r->archives; a replaced one waits as a pending file in r->files.
bool RepairArchive(RUN* r, size_t index) {
  const MANIFESTARCHIVE& a = r->manifest->Archive(index);
  char path[MAX_PATH];
  if (!JoinPath(r->request->folder, a.path, "", path, sizeof(path))) return Fail(r, REPAIR_E_UNSAFEPATH, a.path);
  // Room for each entry, since ReplaceArchive may select them all, and for at least one index, so
  // that an archive without entries does not ask for a block of zero bytes.
  CAllocPtr block(Allocate((a.entryCount ? a.entryCount : 1) * sizeof(size_t)));
  if (!block) return Fail(r, REPAIR_E_MEMORY, a.path);
  size_t* chosen = block.as<size_t>();
  if (r->findings.ArchiveDamage(index) != Damage::None) return ReplaceArchive(r, index, path, chosen);
  size_t count = 0;
  for (size_t j = 0; j < a.entryCount; ++j)
    if (r->findings.EntryDamage(a.firstEntry + j) != Damage::None) chosen[count++] = j;
  if (count == 0) return true;
  CManifestArray<RUNSPAN> runs;
  if (!PlanRuns(r->manifest->Entries(a), chosen, count, &runs)) return Fail(r, REPAIR_E_MEMORY, a.path);
  GRFARCHIVE* archive = nullptr;
  RESULT result = GRF_OK;
  if (!GrfOpenFile(path, kGrfOpenFlags, &result, &archive)) return Fail(r, REPAIR_E_ARCHIVE, a.path, static_cast<uint32_t>(result));
  if (GrfVersion(archive) < 0x200) {
    // An old archive takes no entry without a change of its version: it comes back whole.
    GrfClose(&archive);
    // ReplaceArchive reads the damage again from the findings and hands it to BeginNewFile, so the
    // archive is marked as a damaged file first.
    r->findings.SetArchive(index, Damage::Differs);
    return ReplaceArchive(r, index, path, chosen);
  }
  // Differs, and not the entry's damage, since this value describes what stands at the archive's
  // path: a file that was opened a moment ago and not a folder to remove.
  WHOLEINTO whole = {r, path, &a, Damage::Differs, nullptr, nullptr, {}, 0, false};
  Fetched got = FetchRuns(r, archive, a, chosen, runs, &whole);
  if (got == Fetched::WholeDone) {
    // The server sent the whole archive: it replaces the old one, which stays as it was.
    GrfClose(&archive);
    ++r->report->archivesFetchedWhole;
    NoteArchive(r, a.path);
    return true;
  }
  // The open handle passes to r->archives. If the append fails, nobody else would close it, so it
  // is closed here.
  if (got == Fetched::Ok) return r->archives.Append({archive, index}) ? true : (GrfClose(&archive), Fail(r, REPAIR_E_MEMORY, a.path));
  // Rolled back: nothing of it was committed.
  GrfClose(&archive);
  if (got == Fetched::Failed) return false;
  r->findings.SetArchive(index, Damage::Differs);
  return FetchArchiveWhole(r, index, path);
}

// Drops the pending work without touching the targets. Resetting both arrays makes a second call
// harmless: Repair calls this on failure and RunRepair once more for each run, also after a
// commit.
void AbandonAll(RUN* r) {
  for (size_t i = 0; i < r->archives.Count(); ++i) GrfClose(&r->archives[i].archive);
  for (size_t i = 0; i < r->files.Count(); ++i) {
    r->files[i]->replace.Abandon();
    r->files[i]->~PENDINGFILE();
    Free(r->files[i]);
  }
  r->archives.Reset();
  r->files.Reset();
}

// Commits archives and then files, one by one. After a failure the rest is closed or abandoned,
// but what was committed earlier stays; report->changed tells the caller that this happened. Both
// arrays end up empty either way.
bool CommitAll(RUN* r) {
  Phase(r, RepairPhase::Committing);
  bool ok = true;
  for (size_t i = 0; i < r->archives.Count(); ++i) {
    GRFARCHIVE*& archive = r->archives[i].archive;
    if (ok && !GrfCommit(archive))
      ok = Fail(r, REPAIR_E_ARCHIVE, r->manifest->Archive(r->archives[i].index).path, static_cast<uint32_t>(GrfResult(archive)));
    else if (ok)
      r->report->changed = true;
    GrfClose(&archive);
  }
  for (size_t i = 0; i < r->files.Count(); ++i) {
    PENDINGFILE* pending = r->files[i];
    if (ok && !pending->replace.Commit())
      ok = Fail(r, REPAIR_E_PLACE, pending->replace.Target(), GetLastError());
    else if (ok)
      r->report->changed = true;
    // Catches a replacement whose commit failed as well as those skipped after an earlier failure.
    if (pending->replace.Pending()) pending->replace.Abandon();
    pending->~PENDINGFILE();
    Free(pending);
  }
  r->archives.Reset();
  r->files.Reset();
  return ok;
}

// Compares without regard to letter case and takes both slashes as one, so "Data\Info.dat" equals
// "data/info.dat". The last line asks that both end together, so a path does not match its own
// beginning.
bool SamePath(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(*a)));
    char y = *b == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(*b)));
    if (x != y) return false;
  }
  return *a == *b;
}

// Writes the manifest's number for the state files the caller named. Runs after CommitAll has
// succeeded, so a number is not written for content that was not put in place. A name the manifest
// does not list is passed over without an error.
bool WriteStates(RUN* r) {
  for (size_t i = 0; i < r->request->stateCount; ++i) {
    const char* name = r->request->stateFiles[i];
    for (size_t k = 0; k < r->manifest->StateCount(); ++k) {
      const MANIFESTSTATE& s = r->manifest->State(k);
      if (!SamePath(s.path, name)) continue;
      char path[MAX_PATH];
      if (!JoinPath(r->request->folder, s.path, "", path, sizeof(path))) return Fail(r, REPAIR_E_STATE, name);
      CStreamRef stream;
      // Lowest byte first, whatever the machine's own order: 258 is stored as 02 01 00 00.
      // OPEN_ALWAYS creates the file or keeps the one there, of which just the first four bytes
      // are overwritten.
      uint8_t bytes[4] = {static_cast<uint8_t>(s.number), static_cast<uint8_t>(s.number >> 8),
                          static_cast<uint8_t>(s.number >> 16), static_cast<uint8_t>(s.number >> 24)};
      if (!OpenFileStream(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr, nullptr, stream.put()) ||
          !stream->WriteAtExact(0, bytes, 4) || !stream->Flush())
        return Fail(r, REPAIR_E_STATE, name, GetLastError());
      break;
    }
  }
  return true;
}

void ReportDamage(RUN* r, const VERIFYREQUEST& verify) {
  if (!r->request->events.Damaged) return;
  const REPAIREVENTS& ev = r->request->events;
  for (size_t i = 0; i < r->manifest->FileCount(); ++i)
    if (r->findings.FileDamage(i) != Damage::None) ev.Damaged(r->manifest->File(i).path, nullptr, r->findings.FileDamage(i), ev.context);
  for (size_t i = 0; i < r->manifest->ArchiveCount(); ++i) {
    const MANIFESTARCHIVE& a = r->manifest->Archive(i);
    if (IsSkippedPath(verify, a.path)) continue;
    // An archive damaged as a whole is reported once with a null entry name, and its entries are
    // not listed one by one.
    if (r->findings.ArchiveDamage(i) != Damage::None) {
      ev.Damaged(a.path, nullptr, r->findings.ArchiveDamage(i), ev.context);
      continue;
    }
    for (size_t j = 0; j < a.entryCount; ++j)
      if (r->findings.EntryDamage(a.firstEntry + j) != Damage::None)
        ev.Damaged(a.path, r->manifest->Entries(a)[j].name, r->findings.EntryDamage(a.firstEntry + j), ev.context);
  }
}

// Passes the check's own counts straight on, without using r->done. It always returns true because
// the cancel event reaches the check through VERIFYREQUEST.
bool VerifyProgress(uint64_t done, uint64_t total, void* context) {
  RUN* r = static_cast<RUN*>(context);
  if (r->request->events.Progress) r->request->events.Progress(done, total, r->request->events.context);
  return true;
}

void Repair(RUN* r, const VERIFYREQUEST& verify) {
  Phase(r, RepairPhase::Checking);
  switch (VerifyInstallation(*r->manifest, verify, &r->findings)) {
    case VerifyResult::Cancelled: Fail(r, REPAIR_E_CANCELLED, nullptr); return;
    case VerifyResult::Failed: Fail(r, REPAIR_E_MEMORY, nullptr); return;
    case VerifyResult::Done: break;
  }
  r->report->damaged = r->findings.DamagedCount(*r->manifest);
  ReportDamage(r, verify);
  // An intact folder ends here, so the state files are not written either.
  if (r->report->damaged == 0) {
    r->report->outcome = RepairOutcome::Intact;
    return;
  }
  if (!r->request->repair) {
    r->report->outcome = RepairOutcome::Damaged;
    return;
  }
  Phase(r, RepairPhase::Repairing);
  // The total is what the findings call for, computed before it is known which archives are
  // rebuilt, patched or fetched whole. The bytes done therefore need not end exactly on it.
  r->done = 0;
  r->total = 0;
  for (size_t i = 0; i < r->manifest->FileCount(); ++i)
    if (r->findings.FileDamage(i) != Damage::None) r->total += r->manifest->File(i).size;
  for (size_t i = 0; i < r->manifest->ArchiveCount(); ++i) {
    const MANIFESTARCHIVE& a = r->manifest->Archive(i);
    if (r->findings.ArchiveDamage(i) != Damage::None) {
      r->total += a.size;
      continue;
    }
    for (size_t j = 0; j < a.entryCount; ++j)
      if (r->findings.EntryDamage(a.firstEntry + j) != Damage::None) r->total += r->manifest->Entries(a)[j].alignedSize;
  }
  bool ok = true;
  for (size_t i = 0; ok && i < r->manifest->FileCount(); ++i)
    if (r->findings.FileDamage(i) != Damage::None) ok = !Stopped(r) && RepairFile(r, r->manifest->File(i), r->findings.FileDamage(i));
  for (size_t i = 0; ok && i < r->manifest->ArchiveCount(); ++i)
    if (!IsSkippedPath(verify, r->manifest->Archive(i).path)) ok = !Stopped(r) && RepairArchive(r, i);
  // The last moment a cancel leaves everything as it was.
  if (ok && Stopped(r)) ok = false;
  if (!ok) {
    AbandonAll(r);
    return;
  }
  // After a failure here the outcome keeps the Failed that RunRepair set beforehand, with the
  // reason in the result.
  if (!CommitAll(r) || !WriteStates(r)) return;
  r->report->repaired = r->report->damaged;
  r->report->outcome = RepairOutcome::Repaired;
}

}  // namespace

// Each pointer is tested before its first character, so null and empty settings both count as not
// configured. The signature key is not looked at; CheckManifestSignature deals with that.
bool IsRepairConfigured(const REPAIRSITE& site) {
  return site.protocol && site.protocol[0] && site.hosts && site.hosts[0] && site.manifestPath &&
         site.manifestPath[0] && site.folderPath && site.folderPath[0];
}

bool RunRepair(const REPAIRREQUEST& request, REPAIRREPORT* report) {
  memset(report, 0, sizeof(*report));
  report->result = REPAIR_OK;
  // Set in advance, so that each early way out reports a failure unless a later step names another
  // outcome.
  report->outcome = RepairOutcome::Failed;
  CAllocPtr block(AllocateZeroed(sizeof(RUN)));
  CRepairManifest* fetched = new (std::nothrow) CRepairManifest();
  if (!block || !fetched) {
    delete fetched;
    report->result = REPAIR_E_MEMORY;
    return false;
  }
  // Built in a raw block, so its destructor is called by hand below and the block frees just the
  // memory. The session and wave buffers start as null, which the cleanup relies on when the run
  // ends early.
  RUN* r = new (block.get()) RUN();
  r->request = &request;
  r->report = report;
  SplitHosts(r);
  // A check without repair against a manifest the caller supplies needs no network, so it works
  // without a configured site or a session.
  bool needsSite = request.repair || !request.manifest;
  if (needsSite && !IsRepairConfigured(request.site)) Fail(r, REPAIR_E_NOTCONFIGURED, nullptr);
  if (Succeeded(report->result) && needsSite) {
    r->session = OpenInternetSession();
    if (!r->session) Fail(r, REPAIR_E_FETCH, request.site.hosts, GetLastError());
  }
  if (Succeeded(report->result)) {
    Phase(r, RepairPhase::Manifest);
    r->manifest = request.manifest;
    // A manifest from the request stays the caller's. The fetched object is ours and is deleted at
    // the end whether it was used or not, so the findings and paths must not be used after that.
    if (!r->manifest && FetchManifest(r, fetched)) r->manifest = fetched;
  }
  VERIFYREQUEST verify = {request.folder, request.cancelEvent, VerifyProgress, r, request.skip, request.skipCount};
  if (Succeeded(report->result) && r->manifest) Repair(r, verify);
  AbandonAll(r);
  for (size_t i = 0; i < kRangeWaveSize; ++i)
    if (r->wave[i]) Free(r->wave[i]);
  if (r->session) InternetCloseHandle(r->session);
  if (report->result == REPAIR_E_CANCELLED) report->outcome = RepairOutcome::Cancelled;
  r->~RUN();
  delete fetched;
  // Tells whether the run itself went without error, not whether the folder is intact: a check
  // that finds damage returns true with the outcome Damaged.
  return Succeeded(report->result);
}
