/*
 * Runs a .7z patch through the shared ProcessArchive, supplying the 7z entry walker and its write
 * and refusal codes.
 */
#include "patcher/handlers/sevenzip_handler.h"

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/sevenzip_reader.h"
#include "support/trap.h"

namespace {

const ARCHIVEFORMAT kSevenZipFormat = {SevenZipForEach, SEVENZIP_E_WRITE, SEVENZIP_E_REFUSED,
                                       true};

}  // namespace

// The caller owns the initial reference and gives it up through Release.
IVornHan* Create7ZipHandler() { return new CVornHan7Zip(); }

// Holds only after the last Release; a direct delete would find refs_ still 1.
CVornHan7Zip::~CVornHan7Zip() { VORN_CHECK(refs_ == 0); }

void CVornHan7Zip::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHan7Zip::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

bool CVornHan7Zip::Process(const char* name, const char*, uint32_t flags, CStream* data) {
  return ProcessArchive(kSevenZipFormat, name, flags, data);
}
