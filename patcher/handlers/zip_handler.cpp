/*
 * Ties the ZIP reader to the shared archive handling: Process passes kZipFormat, with the walking
 * function and its write and refusal codes, to ProcessArchive.
 */
#include "patcher/handlers/zip_handler.h"

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/zip_reader.h"
#include "support/trap.h"

namespace {

const ARCHIVEFORMAT kZipFormat = {ZipForEach, ZIP_E_WRITE, ZIP_E_REFUSED, false};

}  // namespace

IVornHan* CreateZipHandler() { return new CVornHanZip(); }

CVornHanZip::~CVornHanZip() { VORN_CHECK(refs_ == 0); }

void CVornHanZip::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHanZip::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

// The target stays unnamed because it has no influence on how a ZIP is applied.
bool CVornHanZip::Process(const char* name, const char*, uint32_t flags, CStream* data) {
  return ProcessArchive(kZipFormat, name, flags, data);
}
