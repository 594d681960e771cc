/*
 * Puts CBIniDocument behind the CONFIGBACKEND function table, so that callers work with an opaque
 * CONFIGSOURCE. Opening builds a document on a file stream, or on a caller's stream passed inside
 * a BVIONAME, and the handle returned is the document pointer itself. Each write is saved at once,
 * and closing destroys the document.
 */
#include "config/bini_backend.h"

#include <windows.h>
#include <string.h>

#include "config/bini_document.h"
#include "support/allocator.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/text.h"

namespace {

const char kBvio[6] = {'b', 'v', 'i', 'o', ':', '\0'};

bool IsBvioName(const char* source) {
  // The terminator is compared too, so "bvio:x" does not match. A shorter name ends the loop at
  // its first difference and is not read past its end.
  for (size_t i = 0; i < sizeof(kBvio); ++i)
    if (source[i] != kBvio[i]) return false;
  return true;
}

bool IsBvioNameW(const wchar_t* source) {
  for (size_t i = 0; i < sizeof(kBvio); ++i)
    if (source[i] != static_cast<wchar_t>(kBvio[i])) return false;
  return true;
}

// Creates the document on the stream and loads it; the load's own result is not a
// reason to refuse the source.
bool OpenOnStream(CStream* stream, CONFIGSOURCE* out) {
  CBIniDocument* document = nullptr;
  if (Failed(CBIniDocument::Create(stream, &document))) return false;
  // A new, empty file can thus be opened and written to.
  document->Load();
  *out = document;
  return true;
}

bool OpenFile(CStream* stream, bool opened, CONFIGSOURCE* out) {
  if (!opened) return false;
  bool ok = OpenOnStream(stream, out);
  // Released whether or not a document was made, so the document has to hold the stream by a
  // reference of its own.
  StreamRelease(&stream);
  return ok;
}

bool Open(const char* source, CONFIGSOURCE* out) {
  *out = nullptr;
  // The text must be the name inside a filled BVIONAME, since the stream is read from behind it.
  // That stream stays the caller's and is not released here.
  if (IsBvioName(source)) return OpenOnStream(reinterpret_cast<const BVIONAME*>(source)->stream, out);
  CStream* stream = nullptr;
  // OPEN_ALWAYS creates a missing file. While it is open, others may only read it.
  bool opened = OpenFileStream(source, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr, &stream);
  return OpenFile(stream, opened, out);
}

bool OpenWide(const wchar_t* source, CONFIGSOURCE* out) {
  *out = nullptr;
  if (IsBvioNameW(source))
    return OpenOnStream(reinterpret_cast<const BVIONAMEW*>(source)->stream, out);
  CStream* stream = nullptr;
  bool opened = OpenFileStreamW(source, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr, &stream);
  return OpenFile(stream, opened, out);
}

CBIniDocument* Document(CONFIGSOURCE source) { return static_cast<CBIniDocument*>(source); }

bool Write(CONFIGSOURCE source, const char* section, const char* key, const char* value) {
  if (!key) return false;
  if (Failed(Document(source)->SetValue(section, key, value ? value : ""))) return false;
  // If saving fails, the result is false although the document in memory already has the new
  // value.
  return Succeeded(Document(source)->Save(true));
}

bool Read(CONFIGSOURCE source, const char* section, const char* key, char* buffer, size_t size,
          size_t* length) {
  char* value = nullptr;
  RESULT r = Document(source)->GetValue(section, key, &value);
  // Only lack of memory counts as failure. A missing key gives an empty text, length 0 and true.
  if (r == SUP_E_OUTOFMEMORY) return false;
  const char* text = value ? value : "";
  *length = strlen(text);
  // The length above is that of the full value, so a caller can compare it with its buffer size to
  // detect truncation.
  if (buffer && size) CopyTruncate(buffer, text, size);
  if (value) Free(value);
  return true;
}

struct KEYWALK {
  CONFIGSOURCE source;
  CONFIGSOURCEKEYPROC callback;
  void* user;
};

bool KeyProc(CBIniDocument*, const char* section, const char* key, const char*, uint32_t,
             void* user) {
  auto* walk = static_cast<KEYWALK*>(user);
  return walk->callback(walk->source, section, key, walk->user);
}

bool EnumerateKeys(CONFIGSOURCE source, const char* section, CONFIGSOURCEKEYPROC callback,
                   void* user) {
  KEYWALK walk = {source, callback, user};
  // The walk can live on the stack because KeyProc uses it only during this call.
  RESULT r = Document(source)->EnumerateKeys(section, KeyProc, &walk);
  // A section listed under a name the lookup cannot find (a damaged document) has no keys.
  return Succeeded(r) || r == SUP_E_NOTFOUND;
}

struct SECTIONWALK {
  CONFIGSOURCE source;
  CONFIGSOURCESECTIONPROC callback;
  void* user;
};

bool SectionProc(CBIniDocument*, const char* section, uint32_t, void* user) {
  auto* walk = static_cast<SECTIONWALK*>(user);
  return walk->callback(walk->source, section, walk->user);
}

bool EnumerateSections(CONFIGSOURCE source, CONFIGSOURCESECTIONPROC callback, void* user) {
  SECTIONWALK walk = {source, callback, user};
  return Succeeded(Document(source)->EnumerateSections(SectionProc, &walk));
}

void Close(CONFIGSOURCE source) {
  CBIniDocument* document = Document(source);
  // Destroy gets a local copy of the pointer. The caller's handle keeps its old value and must not
  // be used again.
  CBIniDocument::Destroy(&document);
}

}  // namespace

void MakeBvioName(CStream* stream, BVIONAME* out) {
  memset(out->name, 0, sizeof(out->name));
  memcpy(out->name, kBvio, sizeof(kBvio));
  out->stream = stream;
}

void MakeBvioNameW(CStream* stream, BVIONAMEW* out) {
  // Indexes 0 to 4 take the letters and the colon, 5 the terminator, and 6 and 7 are filled with
  // zeros.
  for (size_t i = 0; i < 8; ++i) out->name[i] = i < sizeof(kBvio) ? kBvio[i] : L'\0';
  out->stream = stream;
}

// The entries are matched by position, so their order has to follow the fields of CONFIGBACKEND.
const CONFIGBACKEND g_biniBackend = {Open, Write, Read, EnumerateKeys, EnumerateSections, Close,
                                     OpenWide};
