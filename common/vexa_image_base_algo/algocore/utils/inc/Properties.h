// Readers and writers of Android system properties. Plain exported C names.
#pragma once

#include <stdint.h>

// Property values never exceed this many bytes, terminator included.
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Reads key into value (92 bytes) and returns its length. An absent or empty
// property takes the default (at most 91 bytes) when one is given.
int property_get(const char* key, char* value, const char* default_value);
// "0"/"n"/"no"/"false"/"off" -> 0, "1"/"y"/"yes"/"true"/"on" -> 1, else default.
int8_t property_get_bool(const char* key, int8_t default_value);
// strtoimax base 0; default on overflow, out of range or no digits.
int64_t property_get_int64(const char* key, int64_t default_value);
int32_t property_get_int32(const char* key, int32_t default_value);
int property_set(const char* key, const char* value);
int property_list(void (*propfn)(const char* key, const char* value, void* cookie), void* cookie);

#ifdef __cplusplus
}
#endif
