// Shared graphic buffers of the device (host stand-in of libsharebuffer.so).
// Format codes: 1 four 8-bit channels, 22 three 8-bit channels, 3 four 16-bit
// channels; the stride is in bytes (width x bytes per pixel).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void* ShareBufferHandle;

// Null for a bad size or an unknown format code.
ShareBufferHandle ShareBuffer_Create(int width, int height, int format, int usage);
// Stores the pixel memory in *vaddr; 0 on success, -1 otherwise.
int ShareBuffer_Lock(ShareBufferHandle handle, int usage, void** vaddr);
int ShareBuffer_Unlock(ShareBufferHandle handle);
int ShareBuffer_GetStride(ShareBufferHandle handle);
int ShareBuffer_GetFd(ShareBufferHandle handle);
void* ShareBuffer_GetNativeBuffer(ShareBufferHandle handle);
void* ShareBuffer_GetNativeHandle(ShareBufferHandle handle);
void* ShareBuffer_GetGraphicBuffer(ShareBufferHandle handle);
void ShareBuffer_Destroy(ShareBufferHandle handle);

// Test hooks of the stand-in.
int sharebuffer_standin_live(void);
int sharebuffer_standin_locked(ShareBufferHandle handle);

#ifdef __cplusplus
}
#endif
