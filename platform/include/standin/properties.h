// Test hooks of the stand-in property store. Not part of the device interface.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Removes one key (returns 0) or, with a null key, every key.
int standin_property_clear(const char* key);

#ifdef __cplusplus
}
#endif
