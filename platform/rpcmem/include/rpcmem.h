// FastRPC shared memory of the device (host stand-in of libcdsprpc.so).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void rpcmem_init(void);
void rpcmem_deinit(void);
// Returns size bytes of shared memory, or null.
void* rpcmem_alloc(int heapid, unsigned int flags, int size);
void rpcmem_free(void* po);
// The file descriptor behind an allocation, -1 for an unknown pointer.
int rpcmem_to_fd(void* po);

// Test hooks of the stand-in.
int rpcmem_standin_init_count(void);
int rpcmem_standin_deinit_count(void);
int rpcmem_standin_live_allocs(void);
void rpcmem_standin_reset(void);

#ifdef __cplusplus
}
#endif
