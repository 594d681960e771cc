/*
 * Decides whether a file is a complete 64-bit Windows GUI program. CheckExecutableFile maps the
 * file, CheckExecutableImage walks the headers from the DOS header to the section table,
 * certificates and symbols, and the checksum is compared last. SUP_E_SHORTREAD means the data ends
 * before something the headers promise, SUP_E_BADDATA that the contents contradict the format or
 * each other, and SUP_E_NOTSUPPORTED another kind of image. Every step relies on the offsets
 * checked before it, so the order matters.
 */
#include "launch/executable_image.h"

#include <string.h>

#include "support/file_stream.h"
#include "support/system.h"

namespace {

constexpr WORD kMaxSections = 96;           // the loader's own limit
constexpr DWORD kCoffSymbolSize = 18;

// A read-only view of a whole file, unmapped on every path.
class CFileView {
 public:
  CFileView() = default;
  ~CFileView() {
    if (view_) UnmapViewOfFile(view_);
  }
  CFileView(const CFileView&) = delete;
  CFileView& operator=(const CFileView&) = delete;
  bool Map(HANDLE file) {
    // Zero for both size halves maps the file at its present length. The file handle remains the
    // caller's.
    mapping_.Attach(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_.IsValid()) return false;
    view_ = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
    return view_ != nullptr;
  }
  void* get() const { return view_; }

 private:
  CHandle mapping_;
  void* view_ = nullptr;
};

// Copies a record from the image when it lies wholly inside; the image may be
// unaligned, so records are never read in place.
bool ReadAt(const BYTE* bytes, size_t size, size_t offset, void* record, size_t length) {
  // Comparing with the remaining bytes avoids offset + length, which could wrap. With size 100 and
  // offset 90, a length of 20 exceeds the remaining 10 and fails.
  if (offset > size || length > size - offset) return false;
  memcpy(record, bytes + offset, length);
  return true;
}

// The same test for ranges that are not copied; an empty range exactly at the end of the file
// passes.
bool InsideFile(size_t size, DWORD offset, DWORD length) {
  return offset <= size && length <= size - offset;
}

RESULT CheckSections(const BYTE* bytes, size_t size, size_t tableAt, WORD count,
                     DWORD sizeOfImage) {
  for (WORD i = 0; i < count; ++i) {
    IMAGE_SECTION_HEADER section;
    if (!ReadAt(bytes, size, tableAt + static_cast<size_t>(i) * sizeof(section), &section,
                sizeof(section)))
      return SUP_E_SHORTREAD;
    // Either size can be the larger: raw data is padded to the file alignment, while zero-filled
    // data takes room only in memory. A virtual size of 0x1234 with 0x1400 raw bytes counts as
    // 0x1400.
    DWORD extent = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                    : section.SizeOfRawData;
    if (section.VirtualAddress > sizeOfImage || extent > sizeOfImage - section.VirtualAddress)
      return SUP_E_BADDATA;
    // A section without raw data takes nothing from the file, so its file pointer is not looked
    // at.
    if (section.SizeOfRawData != 0 &&
        !InsideFile(size, section.PointerToRawData, section.SizeOfRawData))
      return SUP_E_SHORTREAD;
  }
  return SUP_OK;
}

// The COFF symbol table (kept by unstripped builds) sits at the end of the file and
// is followed by its string table, whose first 4 bytes give the table's size.
RESULT CheckSymbolTable(const BYTE* bytes, size_t size, const IMAGE_FILE_HEADER& header) {
  if (header.PointerToSymbolTable == 0) return SUP_OK;
  // Keeps the product below within a DWORD: at most 238609293 symbols, which take 4294967274 bytes
  // and leave room for the 4-byte size after them.
  if (header.NumberOfSymbols > (MAXDWORD - 4) / kCoffSymbolSize) return SUP_E_BADDATA;
  DWORD symbolsSize = header.NumberOfSymbols * kCoffSymbolSize;
  if (!InsideFile(size, header.PointerToSymbolTable, symbolsSize)) return SUP_E_SHORTREAD;
  size_t stringsAt = static_cast<size_t>(header.PointerToSymbolTable) + symbolsSize;
  DWORD stringsSize = 0;
  if (!ReadAt(bytes, size, stringsAt, &stringsSize, sizeof(stringsSize))) return SUP_E_SHORTREAD;
  // The stored size includes its own 4 bytes, so it is measured from stringsAt. The read before
  // has proved that stringsAt is not beyond size.
  if (stringsSize > size - stringsAt) return SUP_E_SHORTREAD;
  return SUP_OK;
}

// The checksum the header promises, computed by the system's own routine.
RESULT CheckChecksum(void* view, size_t size, DWORD expected) {
  // Zero means that the header records no checksum, and the image is accepted without one.
  if (expected == 0) return SUP_OK;
  if (size > MAXDWORD) return SUP_E_BADDATA;
  DWORD computed = 0;
  // A checksum that could not be computed is kept apart from one that differs.
  if (!ComputeImageChecksum(view, size, &computed)) return SUP_E_FAIL;
  return computed == expected ? SUP_OK : SUP_E_BADDATA;
}

}  // namespace

// info may be null. It is zeroed at once and filled only after the last check, so a failure here
// leaves zeros in it.
RESULT CheckExecutableImage(const void* data, size_t size, EXECUTABLEIMAGEINFO* info) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (info) memset(info, 0, sizeof(*info));

  IMAGE_DOS_HEADER dos;
  if (!ReadAt(bytes, size, 0, &dos, sizeof(dos))) {
    // Data too short for a DOS header is only called incomplete while it could still be the start
    // of one: nothing, "M" or "MZ...". Anything else is bad data.
    bool dosStart = size == 0 || (bytes[0] == 'M' && (size == 1 || bytes[1] == 'Z'));
    return dosStart ? SUP_E_SHORTREAD : SUP_E_BADDATA;
  }
  // e_lfanew is signed; this lower bound also turns away negative values before the conversion to
  // size_t.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < static_cast<LONG>(sizeof(DWORD)))
    return SUP_E_BADDATA;
  size_t ntAt = static_cast<size_t>(dos.e_lfanew);

  DWORD signature = 0;
  IMAGE_FILE_HEADER header;
  if (!ReadAt(bytes, size, ntAt, &signature, sizeof(signature)) ||
      !ReadAt(bytes, size, ntAt + sizeof(signature), &header, sizeof(header)))
    return SUP_E_SHORTREAD;
  if (signature != IMAGE_NT_SIGNATURE) return SUP_E_BADDATA;
  if (header.Machine != IMAGE_FILE_MACHINE_AMD64) return SUP_E_NOTSUPPORTED;
  if (!(header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) return SUP_E_BADDATA;
  if (header.Characteristics & IMAGE_FILE_DLL) return SUP_E_NOTSUPPORTED;
  if (header.NumberOfSections == 0 || header.NumberOfSections > kMaxSections) return SUP_E_BADDATA;

  // The optional header is read up to the data directories it declares.
  size_t optionalAt = ntAt + sizeof(signature) + sizeof(header);
  IMAGE_OPTIONAL_HEADER64 optional;
  // Directories beyond the declared length are not read and must count as empty.
  memset(&optional, 0, sizeof(optional));
  const size_t fixedPart = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  if (header.SizeOfOptionalHeader < fixedPart) return SUP_E_BADDATA;
  // A header longer than the structure is cut to it for reading; the section table is still
  // located by the declared length.
  size_t optionalLength = header.SizeOfOptionalHeader < sizeof(optional)
                              ? header.SizeOfOptionalHeader
                              : sizeof(optional);
  if (!ReadAt(bytes, size, optionalAt, &optional, optionalLength)) return SUP_E_SHORTREAD;
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return SUP_E_NOTSUPPORTED;
  if (optional.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI) return SUP_E_NOTSUPPORTED;
  if (optional.AddressOfEntryPoint == 0 || optional.AddressOfEntryPoint >= optional.SizeOfImage)
    return SUP_E_BADDATA;
  // Counts the directories that were really read, then lowers that to the declared number. A
  // 240-byte header gives (240 - 112) / 8 = 16; one of 144 bytes gives 4, too few to include the
  // certificate entry at index 4.
  DWORD directories = static_cast<DWORD>((optionalLength - fixedPart) / sizeof(IMAGE_DATA_DIRECTORY));
  if (optional.NumberOfRvaAndSizes < directories) directories = optional.NumberOfRvaAndSizes;

  size_t tableAt = optionalAt + header.SizeOfOptionalHeader;
  size_t tableSize = static_cast<size_t>(header.NumberOfSections) * sizeof(IMAGE_SECTION_HEADER);
  // The whole section table must lie within the declared headers. The first comparison keeps the
  // subtraction in the second from wrapping.
  if (optional.SizeOfHeaders < tableAt || tableSize > optional.SizeOfHeaders - tableAt)
    return SUP_E_BADDATA;
  if (optional.SizeOfHeaders > size) return SUP_E_SHORTREAD;
  RESULT sections = CheckSections(bytes, size, tableAt, header.NumberOfSections, optional.SizeOfImage);
  if (Failed(sections)) return sections;

  // The certificate table is addressed by file offset, not by virtual address.
  IMAGE_DATA_DIRECTORY certificates = {0, 0};
  if (directories > IMAGE_DIRECTORY_ENTRY_SECURITY)
    certificates = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  if (certificates.Size != 0 && !InsideFile(size, certificates.VirtualAddress, certificates.Size))
    return SUP_E_SHORTREAD;
  RESULT symbols = CheckSymbolTable(bytes, size, header);
  if (Failed(symbols)) return symbols;

  if (info) {
    info->checksum = optional.CheckSum;
    // Without certificates the offset is reported as 0, whatever the directory entry says.
    info->certificateOffset = certificates.Size != 0 ? certificates.VirtualAddress : 0;
    info->certificateSize = certificates.Size;
  }
  return SUP_OK;
}

typedef PIMAGE_NT_HEADERS(WINAPI* PFNCHECKSUMMAPPEDFILE)(PVOID, DWORD, PDWORD, PDWORD);

// The library is loaded just for this call and released on the way out. The size limit comes from
// the routine's DWORD length.
bool ComputeImageChecksum(void* image, size_t size, DWORD* checksum) {
  if (size > MAXDWORD) return false;
  HMODULE imagehlp = nullptr;
  if (!LoadSystemLibrary("imagehlp.dll", &imagehlp)) return false;
  auto checkSum = reinterpret_cast<PFNCHECKSUMMAPPEDFILE>(
      reinterpret_cast<void*>(GetProcAddress(imagehlp, "CheckSumMappedFile")));
  DWORD inHeader = 0;
  // A missing export or a null result from the routine gives false. The checksum stored in the
  // header also comes back, in inHeader, but is not used here.
  bool ok = checkSum && checkSum(image, static_cast<DWORD>(size), &inHeader, checksum);
  FreeLibrary(imagehlp);
  return ok;
}

RESULT CheckExecutableFile(HANDLE file, EXECUTABLEIMAGEINFO* info) {
  EXECUTABLEIMAGEINFO local;
  // The recorded checksum is needed below even when the caller wants no details.
  if (!info) info = &local;
  memset(info, 0, sizeof(*info));
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return SUP_E_IO;
  if (length.QuadPart == 0) return SUP_E_SHORTREAD;  // an empty file cannot be mapped
  if (static_cast<ULONGLONG>(length.QuadPart) > MAXDWORD) return SUP_E_BADDATA;
  CFileView view;
  if (!view.Map(file)) return SUP_E_IO;
  size_t size = static_cast<size_t>(length.QuadPart);
  RESULT result = CheckExecutableImage(view.get(), size, info);
  // The checksum is computed only for an image whose structure has passed. If it then differs,
  // info stays filled, unlike after a structural failure.
  if (Failed(result)) return result;
  return CheckChecksum(view.get(), size, info->checksum);
}
