#pragma once
// Signing a patch site for the launchers' check (patch_signature.h), on the operator's
// side: the sums of a patch list and of every file it names, and their signature with
// the operator's key, written beside the list in the local copy of "WebPath".
#include <stddef.h>
#include <stdint.h>

#include "support/p256_signing_key.h"

struct WEBSIGNRESULT {
  uint32_t files;      // lines of the sums, the list's own included
  uint64_t bytes;      // bytes hashed
  char problem[1024];  // why nothing was written ("" on success)
};

// webFolder: the local copy of "WebPath"; listName: the "WebList" value (below the
// folder, "/" or "\" between steps); listVersion: the section's "WebListVer", which
// decides how the list's lines read. Every file the launcher would download for an
// entry must be in the folder; the list's own line comes first, then each name once,
// in list order. "<list>.sha256" and "<list>.sha256.sig" are written beside the list;
// the old ones are replaced only once both new ones are complete and check out. The
// signature is what `openssl dgst -sha256 -sign KEY.pem` writes for the same sums.
bool SignPatchWebFolder(const char* webFolder, const char* listName, int32_t listVersion,
                        const CP256SigningKey& key, WEBSIGNRESULT* result);

// The same for a release written beside the site before it is moved in: the list and
// every file it names are taken from stagedFolder where they are there, else from
// webFolder; the sums and their signature are written into stagedFolder, and webFolder
// is only read.
bool SignStagedWebFolder(const char* stagedFolder, const char* webFolder, const char* listName,
                         int32_t listVersion, const CP256SigningKey& key, WEBSIGNRESULT* result);
