#pragma once

// The deployment's update key (base64 of an Ed25519 public key), fixed when
// the build is configured; empty when the build carries none.
//
// It is the only thing in updatekey.cpp, so that a test program can link its
// own updatekey.cpp with another key: the linker then never takes the one in
// the update library. Nothing at run time can replace it.
const char *builtInUpdateKey();
