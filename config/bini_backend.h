#pragma once
// The configuration backend over BIni documents, from a file or from a stream.
#include <wchar.h>

#include "config/config_store.h"
#include "support/stream.h"

// Open accepts, in place of a file path, this record carrying a stream: the name field
// holds "bvio:" padded with NUL bytes. Open takes its own reference on the stream.
struct BVIONAME {
  char name[8];
  CStream* stream;
};
struct BVIONAMEW {
  wchar_t name[8];
  CStream* stream;
};
void MakeBvioName(CStream* stream, BVIONAME* out);
void MakeBvioNameW(CStream* stream, BVIONAMEW* out);

// Open loads the document and keeps whatever the load produced, so a damaged source
// opens as an empty or partial document. A file is opened for reading and writing
// (created when missing). Write sets the value and saves the document compressed; a
// BIni document cannot delete, so a missing value stores an empty one and a missing
// key fails.
extern const CONFIGBACKEND g_biniBackend;
