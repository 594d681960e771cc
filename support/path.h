#pragma once
// Path checks and path building.
#include <windows.h>
#include <stddef.h>

// True for names of at least 3 characters that begin with "..\", contain "\..\" or
// end with "\..".
bool HasParentReference(const char* name);
// The module's full path with its file name or extension replaced (see path.cpp);
// false with ERROR_BUFFER_OVERFLOW when the result does not fit.
bool ModulePath(HMODULE module, char* buffer, size_t size, const char* newName,
                const char* newExtension);
// "<folder>\<relative><suffix>" with every "/" after the folder turned into "\" (the
// relative paths of patch lists and manifests use "/"); false when it does not fit.
bool JoinPath(const char* folder, const char* relative, const char* suffix, char* out, size_t size);
// Kernel object name from a path: optional "Global\" prefix, "\" -> "!", lower case.
bool ObjectName(const char* text, bool global, char* buffer, size_t size);
