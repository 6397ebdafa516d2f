// Test controls of the fault-injection OpenCL library. The library stands at
// a device path where the OpenCL loader opens it; a test reaches these
// controls by opening the same file and looking the names up by handle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Back to the defaults: every entry works, device name "Fake GPU", no
// extensions, no recorded calls, no objects.
void oclfake_reset(void);

// The entry fails with `code` on every call after the next `afterCalls`
// successful ones (status entries return the code, entries that make objects
// return null and store the code through their error-code pointer). A code
// of 0 clears the failure.
void oclfake_fail(const char* entry, int code, int afterCalls);

void oclfake_set_device_name(const char* name);
void oclfake_set_extensions(const char* extensions);
// Builds fail with CL_BUILD_PROGRAM_FAILURE and this log (null: builds work).
void oclfake_set_build_log(const char* log);
// From the size query after the next `afterCalls` ones, every program reports
// `size` as its binary size and writes that many bytes as its binary.
void oclfake_set_binary_size(size_t size, int afterCalls);
// The four profiling counters of every event (queued, submit, start, end).
void oclfake_set_event_counters(uint64_t queued, uint64_t submit, uint64_t start, uint64_t end);
// Every entry only records its arguments and answers a value of its own
// (echo_result), touching nothing behind its pointers.
void oclfake_set_echo(int on);

// How often an entry was called since the reset.
int oclfake_calls(const char* entry);
// Arguments of the entry's last call as 64-bit values (pointers as their
// address, integers widened); the argument count, or -1 when never called.
int oclfake_last_args(const char* entry, uint64_t* args, int max);
// Result bits of the entry's last call in echo mode.
uint64_t oclfake_echo_result(const char* entry);
// Property lists of the last context and queue creation, 0 included; the
// number of words.
int oclfake_context_properties(int64_t* words, int max);
int oclfake_queue_properties(uint64_t* words, int max);
// Objects (contexts, queues, programs, kernels, events, buffers) made and not
// yet released to a count of 0, and releases of objects that were not alive.
int oclfake_live_objects(void);
int oclfake_bad_releases(void);

#ifdef __cplusplus
}
#endif
