// Host stand-in for the Android system-property interface, over an in-process
// map. At first use the map is loaded from the key=value file named by
// LUMIVANE_PROPERTIES, so a host program can configure the library.
#pragma once

#include <stdint.h>

#define PROP_VALUE_MAX 92
#define PROP_NAME_MAX 32

#ifdef __cplusplus
extern "C" {
#endif

typedef struct prop_info prop_info;

// Copies the value (at most PROP_VALUE_MAX bytes with the terminator) and
// returns its length; an absent key gives 0 and an empty value.
int __system_property_get(const char* name, char* value);
int __system_property_set(const char* key, const char* value);
const prop_info* __system_property_find(const char* name);
int __system_property_foreach(void (*propfn)(const prop_info* pi, void* cookie), void* cookie);
void __system_property_read_callback(const prop_info* pi,
                                     void (*callback)(void* cookie, const char* name,
                                                      const char* value, uint32_t serial),
                                     void* cookie);

#ifdef __cplusplus
}
#endif
