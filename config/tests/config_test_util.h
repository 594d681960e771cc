#pragma once
// Shared pieces of the configuration tests: documents over memory and temporary
// files, and the allocator's block count for leak checks.
#include <windows.h>
#include <zlib.h>

#include <string>

#include "config/bini_document.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

inline uint64_t CurrentBlocks() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.currentBlocks;
}

inline std::string StreamBytes(CStream* stream) {
  uint64_t size = 0;
  if (!stream->GetSize(&size)) return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (size && !stream->ReadAtFull(0, &bytes[0], bytes.size(), &done)) return std::string();
  bytes.resize(done);
  return bytes;
}

// A document on a temporary file stream, which Save can resize.
class CTempDocument {
 public:
  CTempDocument() {
    CreateTempStream("~tst", 0, nullptr, stream_.put());
    if (stream_) CBIniDocument::Create(stream_.get(), &document_);
  }
  ~CTempDocument() { CBIniDocument::Destroy(&document_); }
  CBIniDocument* operator->() const { return document_; }
  CBIniDocument* get() const { return document_; }
  CStream* stream() const { return stream_.get(); }
  std::string Saved(bool compress) {
    if (Failed(document_->Save(compress))) return std::string();
    return StreamBytes(stream_.get());
  }

 private:
  CStreamRef stream_;
  CBIniDocument* document_ = nullptr;
};

// A document loaded from bytes through a memory stream.
class CMemoryDocument {
 public:
  explicit CMemoryDocument(const std::string& bytes) : bytes_(bytes) {
    if (bytes_.empty()) bytes_.push_back('\0');  // a block to point at; size stays as given
    CreateMemoryStream(&bytes_[0], bytes.size(), stream_.put());
    if (stream_) CBIniDocument::Create(stream_.get(), &document_);
  }
  ~CMemoryDocument() { CBIniDocument::Destroy(&document_); }
  CBIniDocument* operator->() const { return document_; }
  CBIniDocument* get() const { return document_; }
  RESULT Load() { return document_->Load(); }

 private:
  std::string bytes_;
  CStreamRef stream_;
  CBIniDocument* document_ = nullptr;
};

inline std::string Header(uint8_t version, uint8_t compression, uint8_t width, uint32_t plain,
                          uint32_t stored) {
  BINIHEADER h = {BINI_MAGIC, version, compression, width, 0, plain, stored};
  return std::string(reinterpret_cast<const char*>(&h), sizeof(h));
}

// A compressed document over body (zlib level 9), with tail after the deflate stream
// and a claimed uncompressed size other than the body's when claimed is not 0.
inline std::string PackBody(const std::string& body, const std::string& tail = std::string(),
                            uint32_t claimed = 0, uint8_t widthCode = 0) {
  std::string packed(compressBound(static_cast<uLong>(body.size())), '\0');
  uLongf length = static_cast<uLongf>(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()), 9) != Z_OK)
    return std::string();
  packed.resize(length);
  packed += tail;
  return Header(1, 1, widthCode, claimed ? claimed : static_cast<uint32_t>(body.size()),
                static_cast<uint32_t>(packed.size())) + packed;
}

// A body that repeats one record count times before the rest (an END and a pool).
inline std::string RepeatedRecords(const std::string& record, size_t count, const std::string& rest) {
  std::string body;
  body.reserve(record.size() * count + rest.size());
  for (size_t i = 0; i < count; ++i) body += record;
  return body + rest;
}

// The allocator's peak above what was in use when the measurement began.
class CPeakMeasure {
 public:
  CPeakMeasure() {
    MEMSTATS stats;
    GetAllocatorStatistics(&stats);
    start_ = stats.currentBytes;
    ResetAllocatorPeak();
  }
  uint64_t Peak() const {
    MEMSTATS stats;
    GetAllocatorStatistics(&stats);
    return stats.peakBytes - start_;
  }

 private:
  uint64_t start_ = 0;
};

inline std::string GetValueText(CBIniDocument* document, const char* section, const char* key) {
  char* value = nullptr;
  if (Failed(document->GetValue(section, key, &value))) return "<missing>";
  std::string text = value;
  Free(value);
  return text;
}

#include "config/ini_text.h"

// INI text compiled into BIni bytes as the operator tool does, or "" on failure.
inline bool AddIniKey(const char* section, const char* key, const char* value, void* user) {
  return Succeeded(static_cast<CBIniDocument*>(user)->SetValue(section, key, value));
}
inline std::string CompileIni(std::string text, bool compress = true) {
  CTempDocument document;
  INIERROR error;
  text.push_back('\0');
  if (!ParseIniText(&text[0], text.size() - 1, AddIniKey, document.get(), &error)) return std::string();
  return document.Saved(compress);
}
