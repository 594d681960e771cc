#pragma once
// The operator's signing key as the tool's commands read it (sign_command.cpp).
#include "support/p256_signing_key.h"

// Reads a PEM key file (keygen's, or openssl's unencrypted ones); false after printing
// why not to standard error. The file's text is wiped from memory once read.
bool ReadToolSigningKey(const char* path, CP256SigningKey* key);
