/*
 * Process parses the target text once, opens each patch from its stream, and either records the
 * patch's entries in the main archive or deletes the names it lists. The main archive stays open
 * in main_ across calls until CloseMain, which runs on a failure, at the end of Commit or in the
 * destructor. Commit flushes the recorded entries, then commits the archive. The order of release
 * matters: recorded patches must stay referenced until the flush is over, and the loaded library
 * must outlive the archives that were given its routines.
 */
#include "patcher/handlers/grf_handler.h"

#include <string.h>

#include "patcher/grf/grf_update.h"
#include "patcher/handlers/handler_factories.h"
#include "support/path.h"
#include "support/stream.h"
#include "support/text.h"
#include "support/trap.h"

namespace {

// Copies [begin, end) into a buffer of size bytes; false when it does not fit.
bool CopyPart(const char* begin, const char* end, char* out, size_t size) {
  size_t length = static_cast<size_t>(end - begin);
  // Equal lengths fail too, because the terminator needs a byte: a 32-byte buffer takes at most 31
  // characters.
  if (length >= size) return false;
  memcpy(out, begin, length);
  out[length] = '\0';
  return true;
}

bool KeyIs(const char* begin, const char* end, const char* key) {
  // The length test keeps a prefix from matching: "zlc" is not "zlcname", while "ZLCName" is,
  // since case is ignored.
  size_t length = static_cast<size_t>(end - begin);
  return strlen(key) == length && _strnicmp(begin, key, length) == 0;
}

// The library must be a plain file name: the launcher's folder and nothing else.
bool IsPlainLibraryName(const char* name) {
  if (!*name || strpbrk(name, "\\/:")) return false;
  for (const char* p = name; *p; ++p)
    if (*p != '.' && *p != ' ') return true;
  return false;  // ".", "..", " "
}

}  // namespace

// Leaves pakFile unchanged and copies its parts. "data.grf?upgrade=1&zlcname=pack" gives name
// "data.grf", upgrade "1" and zlcname "pack", while zluname keeps "uncompress". The has flags tell
// a key that was given from a default. On false, out may be partly filled.
bool ParseGrfTarget(const char* pakFile, GRFTARGETOPTIONS* out) {
  memset(out, 0, sizeof(*out));
  strcpy(out->zlcname, "compress");
  strcpy(out->zluname, "uncompress");
  const char* question = strchr(pakFile, '?');
  const char* nameEnd = question ? question : pakFile + strlen(pakFile);
  if (nameEnd == pakFile || !CopyPart(pakFile, nameEnd, out->name, sizeof(out->name))) return false;
  if (!question) return true;
  const char* option = question + 1;
  while (*option) {
    const char* end = option + strcspn(option, "&");
    // The search stops at end, so the "=" of a later option is not taken for this one: in
    // "upgrade&zlcname=x" the first option has none and is skipped.
    const char* equals = static_cast<const char*>(memchr(option, '=', static_cast<size_t>(end - option)));
    if (equals) {
      const char* value = equals + 1;
      // A repeated key fails its has test, falls through the other branches and is dropped like an
      // unknown one. An empty value still counts as given: "zlibdll=" sets hasZlibdll with an
      // empty text, which IsPlainLibraryName later refuses.
      if (KeyIs(option, equals, "zlibdll") && !out->hasZlibdll) {
        if (!CopyPart(value, end, out->zlibdll, sizeof(out->zlibdll))) return false;
        out->hasZlibdll = true;
      } else if (KeyIs(option, equals, "zlcname") && !out->hasZlcname) {
        if (!CopyPart(value, end, out->zlcname, sizeof(out->zlcname))) return false;
        out->hasZlcname = true;
      } else if (KeyIs(option, equals, "zluname") && !out->hasZluname) {
        if (!CopyPart(value, end, out->zluname, sizeof(out->zluname))) return false;
        out->hasZluname = true;
      } else if (KeyIs(option, equals, "upgrade") && !out->hasUpgrade) {
        if (!CopyPart(value, end, out->upgrade, sizeof(out->upgrade))) return false;
        out->hasUpgrade = true;
      }
    }
    // Steps over "&" but not over the terminator, so a trailing "&" just ends the loop.
    option = *end ? end + 1 : end;
  }
  return true;
}

IVornHan* CreateGrfHandler() { return new CVornHanGrf(); }

CVornHanGrf::~CVornHanGrf() {
  VORN_CHECK(refs_ == 0);
  // The archives hold pointers to routines inside library_, so they are closed before the library
  // is unloaded.
  CloseMain();
  compressor_ = nullptr;
  decompressor_ = nullptr;
  if (library_) FreeLibrary(library_);
  if (pakFile_) Free(pakFile_);
  if (targetName_) Free(targetName_);
}

void CVornHanGrf::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHanGrf::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

bool CVornHanGrf::Accepts(const char* name) {
  if (strlen(name) < 4) return false;
  return NameEndsWith(name, ".gpf") || NameEndsWith(name, ".gef") || NameEndsWith(name, ".gsf");
}

bool CVornHanGrf::LoadLibraryOption(const char* file, const char* compressName, const char* uncompressName,
                                    bool named) {
  if (!IsPlainLibraryName(file)) return false;
  char path[MAX_PATH];
  if (!ModulePath(nullptr, path, sizeof(path), file, nullptr)) return false;
  HMODULE library = LoadLibraryA(path);
  if (!library) return false;
  GRFZLIBROUTINE compressor = reinterpret_cast<GRFZLIBROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(library, compressName)));
  GRFZLIBROUTINE decompressor = reinterpret_cast<GRFZLIBROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(library, uncompressName)));
  // From here library_ owns the module and the destructor frees it; without both routines it is
  // freed below and the members stay unset.
  if (compressor && decompressor) {
    library_ = library;
    compressor_ = compressor;
    decompressor_ = decompressor;
    return true;
  }
  FreeLibrary(library);
  // Both routines or neither: tables written with one library's compressor are never
  // read back with another's decompressor. A library without either default name,
  // when none was named, leaves the built-in routines in use.
  return !compressor && !decompressor && !named;
}

bool CVornHanGrf::ParseTargetSpec(const char* pakFile) {
  GRFTARGETOPTIONS options;
  if (!ParseGrfTarget(pakFile, &options)) return false;
  bool upgrade = false;
  if (options.hasUpgrade) {
    const char* end = nullptr;
    uint32_t number = 0;
    // Digits only: no sign, no blanks.
    if (options.upgrade[0] < '0' || options.upgrade[0] > '9') return false;
    // The number must fill the whole value: "1x" is refused, "0" and "00" leave upgrade off, "2"
    // turns it on. An empty value already failed the digit test.
    if (!ParseUnsignedChecked(options.upgrade, &number, 10, &end) || *end) return false;
    upgrade = number != 0;
  }
  // zlcname and zluname matter only together with zlibdll; without it no library is loaded and
  // both routine pointers stay null.
  if (options.hasZlibdll &&
      !LoadLibraryOption(options.zlibdll, options.zlcname, options.zluname, options.hasZlcname || options.hasZluname))
    return false;
  pakFile_ = DuplicateString(pakFile);
  targetName_ = DuplicateString(options.name);
  // Both strings or neither: Process takes a non-null pakFile_ to mean that the target is parsed,
  // so a half-made pair is cleared.
  if (!pakFile_ || !targetName_) {
    if (pakFile_) Free(pakFile_);
    if (targetName_) Free(targetName_);
    pakFile_ = targetName_ = nullptr;
    return false;
  }
  upgrade_ = upgrade;
  return true;
}

// Called between opening an archive with GRF_DEFERLOAD and GrfLoadDirectory, so that the routines
// are in place before the directory is read. The main archive and the patches get the same pair.
void CVornHanGrf::InstallRoutines(GRFARCHIVE* archive) const {
  GrfSetCompressor(archive, compressor_);
  GrfSetDecompressor(archive, decompressor_);
}

void CVornHanGrf::CloseMain() {
  // Without a commit this cuts the archive back to what it was; the recorded patches
  // are released with the deferred merge.
  if (main_) GrfClose(&main_);
  ReleasePatches();
}

bool CVornHanGrf::RememberPatch(const char* name, GRFARCHIVE* patch) {
  RECORDEDPATCH recorded = {nullptr, DuplicateString(name)};
  if (!recorded.name) return false;
  // The record takes its own reference, so the patch outlasts the GrfClose at the end of Process.
  // If Append fails, that reference and the name are given back here.
  GrfAddRef(patch, &recorded.archive);
  if (patches_.Append(recorded)) return true;
  GrfClose(&recorded.archive);
  Free(recorded.name);
  return false;
}

// The text returned belongs to the handler, and CloseMain frees the patch names, so it must be
// used before that call.
const char* CVornHanGrf::BlamedName() const {
  // A damaged or unreadable patch entry is the patch's fault; anything else is the
  // main archive's.
  const GRFARCHIVE* source = main_ ? GrfFailedSource(main_) : nullptr;
  for (size_t i = 0; source && i < patches_.Count(); ++i)
    if (patches_[i].archive == source) return patches_[i].name;
  return targetName_;
}

void CVornHanGrf::ReleasePatches() {
  for (size_t i = 0; i < patches_.Count(); ++i) {
    GrfClose(&patches_[i].archive);
    Free(patches_[i].name);
  }
  patches_.Clear();
}

// Closes the caller's patch on each failure, so Process can simply return; on success the patch is
// left to the caller and main_ is ready to record merges.
bool CVornHanGrf::OpenMainArchive(GRFARCHIVE** patch) {
  if (!OnOpening(targetName_)) {
    GrfClose(patch);
    return false;
  }
  uint32_t flags = GRF_DEFERLOAD | GRF_REUSESPACE | GRF_SHORTNAMES | (upgrade_ ? 0u : GRF_NOUPGRADE);
  RESULT result = 0;
  if (!GrfOpenFile(targetName_, flags, &result, &main_)) {
    OnOpenFailed(targetName_, static_cast<uint32_t>(result));
    GrfClose(patch);
    return false;
  }
  InstallRoutines(main_);
  if (!GrfLoadDirectory(main_)) {
    // The result code lives in main_, so it is read before CloseMain gives the archive up.
    OnOpenFailed(targetName_, static_cast<uint32_t>(GrfResult(main_)));
    CloseMain();
    GrfClose(patch);
    return false;
  }
  if (!GrfBeginDeferredMerge(main_)) {
    OnProcessFailed(targetName_, static_cast<uint32_t>(GrfResult(main_)));
    CloseMain();
    GrfClose(patch);
    return false;
  }
  return true;
}

bool CVornHanGrf::DeleteNames(const char* name, GRFARCHIVE* patch) {
  struct CONTEXT {
    GRFARCHIVE* main;
    bool ok;
  } context = {main_, true};
  bool walked = GrfForEachEntry(patch, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    CONTEXT* ctx = static_cast<CONTEXT*>(c);
    // A name that is not there is fine; anything else ends the deletion.
    if (GrfDeleteEntry(ctx->main, e->name) || GrfResult(ctx->main) == GRF_E_NOTFOUND) return true;
    ctx->ok = false;
    return false;
  }, &context, GRF_EACH_SORTED);
  if (walked && context.ok) return true;
  // The callback clears ok before it stops the walk, so ok still true here means that walking the
  // patch itself failed; otherwise main_ refused a deletion.
  OnProcessFailed(name, static_cast<uint32_t>(context.ok ? GrfResult(patch) : GrfResult(main_)));
  return false;
}

// The patch is opened and its directory loaded before the main archive is opened, so an unreadable
// first patch never touches it. Once GrfOpenStream succeeds, each way out has to give back the
// reference in patch.
bool CVornHanGrf::Process(const char* name, const char* target, uint32_t flags, CStream* data) {
  if (!CheckFlags(name, flags)) return false;
  if (!OnOpening(name)) return false;
  if (!pakFile_ && !ParseTargetSpec(target)) {
    OnHandleFailed(name, HANCODE_BADTARGET);
    return false;
  }
  if (!data) {
    OnOpenFailed(name, static_cast<uint32_t>(GRF_E_OPENREAD));
    return false;
  }
  GRFARCHIVE* patch = nullptr;
  RESULT result = 0;
  uint32_t detail = 0;
  if (!GrfOpenStream(data, GRF_READONLY | GRF_DEFERLOAD, &result, &detail, &patch)) {
    OnOpenFailed(name, static_cast<uint32_t>(result));
    return false;
  }
  InstallRoutines(patch);
  if (!GrfLoadDirectory(patch)) {
    OnOpenFailed(name, static_cast<uint32_t>(GrfResult(patch)));
    GrfClose(&patch);
    return false;
  }
  if (main_) {
    // One section names one archive; another target cannot join this run.
    if (strcmp(pakFile_, target) != 0) {
      GrfClose(&patch);
      return false;
    }
  } else if (!OpenMainArchive(&patch)) {
    return false;
  }
  if (!OnProcessing(name)) {
    GrfClose(&patch);
    return false;
  }
  bool ok;
  // Deletions are made on main_ during this call, while merged entries wait for the flush. A
  // deletion patch is therefore not remembered: nothing is read from it later.
  if (flags & HANFLAG_DELETE) {
    ok = DeleteNames(name, patch);
  } else {
    // Only records the entries; they keep the patch open until the commit.
    ok = GrfMerge(main_, patch);
    if (!ok) {
      OnProcessFailed(name, static_cast<uint32_t>(GrfResult(main_)));
    } else if (!RememberPatch(name, patch)) {
      OnProcessFailed(name, static_cast<uint32_t>(GRF_E_OUTOFMEMORY));
      ok = false;
    }
  }
  GrfClose(&patch);
  return ok;
}

// The handler comes back as context because the callback is static. The answer of ReportProgress
// goes straight to the flush, and a stop shows up in Commit as GRF_E_STOPPED.
bool CVornHanGrf::FlushProgress(uint32_t done, uint32_t total, void* context) {
  return static_cast<CVornHanGrf*>(context)->ReportProgress(0, done, total);
}

bool CVornHanGrf::Commit() {
  // No open main archive means there is nothing to write, which counts as success.
  if (!main_) return true;
  if (!OnProcessing(targetName_)) {
    CloseMain();
    return false;
  }
  // A run with nothing pending, such as one that only deleted names, skips the flush but still
  // goes on to GrfCommit.
  if (GrfPendingCount(main_) && !GrfFlushPending(main_, FlushProgress, this)) {
    // A cancel answered through the progress is not an error of the archive.
    if (GrfResult(main_) != GRF_E_STOPPED) OnProcessFailed(BlamedName(), static_cast<uint32_t>(GrfResult(main_)));
    CloseMain();
    return false;
  }
  if (!OnCommitting(targetName_)) {
    CloseMain();
    return false;
  }
  // Until this succeeds, each exit through CloseMain drops the changes of the whole run.
  if (!GrfCommit(main_)) {
    OnCommitFailed(targetName_, static_cast<uint32_t>(GrfResult(main_)));
    CloseMain();
    return false;
  }
  CloseMain();
  return true;
}
