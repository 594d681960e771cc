#pragma once
// Checks that a file is a complete Windows x64 executable image before the launcher
// runs it or puts it in its own place: a truncated or damaged download must never
// replace a working launcher.
#include <windows.h>
#include <stddef.h>
#include "support/result.h"

// What the header walk found; filled only as far as the image was readable.
struct EXECUTABLEIMAGEINFO {
  DWORD checksum;            // optional header CheckSum, 0 when the linker set none
  DWORD certificateOffset;   // file offset of the certificate table, 0 when unsigned
  DWORD certificateSize;
};

// Walks the headers of an image held in memory: DOS and PE signatures, AMD64
// machine, an executable (not a DLL) for the Windows GUI subsystem with a PE32+
// optional header, a section table inside the headers, and the raw data of every
// section, the certificate table and the COFF symbol table inside the file.
// SUP_OK; SUP_E_SHORTREAD when the file ends before data the headers point to
// (a cut download); SUP_E_BADDATA for bytes that are not such an image;
// SUP_E_NOTSUPPORTED for a valid image of another kind (32-bit, DLL, console).
// info may be null.
[[nodiscard]] RESULT CheckExecutableImage(const void* bytes, size_t size,
                                          EXECUTABLEIMAGEINFO* info);

// The header checksum of an image in memory as the system computes it
// (CheckSumMappedFile, bound at run time from the system folder); false when it
// cannot be computed.
bool ComputeImageChecksum(void* image, size_t size, DWORD* checksum);

// The same for an open file (read access), mapped for the check; when the header
// carries a checksum it must match the file (CheckSumMappedFile), else
// SUP_E_BADDATA. SUP_E_IO when the file cannot be mapped.
[[nodiscard]] RESULT CheckExecutableFile(HANDLE file, EXECUTABLEIMAGEINFO* info);
