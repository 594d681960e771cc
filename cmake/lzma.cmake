# The LZMA SDK's C 7z reader, fetched by scripts/setup.sh from the distribution's
# source package into third_party/lzma (never committed).
set(LZMA_SDK_DIR ${CMAKE_SOURCE_DIR}/third_party/lzma/C CACHE PATH "LZMA SDK C sources")
if(NOT EXISTS ${LZMA_SDK_DIR}/7zArcIn.c)
  message(FATAL_ERROR "LZMA SDK sources missing in ${LZMA_SDK_DIR}: run scripts/setup.sh")
endif()
set(LZMA_SDK_SOURCES 7zArcIn.c 7zDec.c 7zStream.c 7zBuf.c 7zCrc.c 7zCrcOpt.c LzmaDec.c Lzma2Dec.c
  Bcj2.c Bra.c Bra86.c BraIA64.c Delta.c CpuArch.c Ppmd7.c Ppmd7Dec.c)
list(TRANSFORM LZMA_SDK_SOURCES PREPEND ${LZMA_SDK_DIR}/)
add_library(lzma_sdk STATIC ${LZMA_SDK_SOURCES})
target_include_directories(lzma_sdk SYSTEM PUBLIC ${LZMA_SDK_DIR})
target_compile_definitions(lzma_sdk PRIVATE Z7_ST)
target_compile_options(lzma_sdk PRIVATE -w)
