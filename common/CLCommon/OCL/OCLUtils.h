// OpenCL utilities: the two program-binary cache file formats, dumps of
// program binaries, error names and event timing. File and cache results are
// SDKStatusCode values as int.
#pragma once

#include <cstdint>
#include <vector>

#include "OpenCLApi.h"
#include "SDKStatusCode.h"

// ---- Programs file ----
// Layout, little-endian: four 32-bit version words, a 32-bit program count n,
// a reserved 32-bit 0, n 32-bit binary sizes, then the binaries in order; the
// file is exactly 24 + 4n + the sum of the sizes long.

// Writes the binaries of built programs (one device each). SDK_INVALID_ARGUMENT_ERR
// for a null path, a file that cannot be opened or a short write; SDK_FAILURE
// when a query fails, a binary is empty or 4 GiB or more, or memory runs out
// (no file is touched).
int _save_programs_file(std::vector<cl_program> programs, const char* path, unsigned version0,
                        unsigned version1, unsigned version2, unsigned version3);
// Appends the file's binaries to `binaries` when the file holds `programCount`
// programs of this version and its length matches its size table exactly.
// SDK_INVALID_ARGUMENT_ERR for a null path, a file that cannot be opened or
// read, an empty one or anything but a regular file (a FIFO, device, socket
// or folder, refused without waiting on it); SDK_FAILURE for a version, count
// or size mismatch; SDK_MEMORY_ALLOCATE_ERR when the file does not fit in
// memory. On failure `binaries` is left as it was.
int _load_programs_from_file(const char* path, int programCount, unsigned version0, unsigned version1,
                             unsigned version2, unsigned version3,
                             std::vector<std::vector<unsigned char>>& binaries);

// ---- Binary cache file ----
// Layout, little-endian: a 64-bit version, a 64-bit program count n, n pairs of
// 64-bit (offset from the file's start, size), then the binaries.

// SDK_FILE_OPEN_ERR, SDK_FILE_WRITE_ERR (the file is removed) or SDK_FAILURE
// when a query fails, a binary is 4 GiB or more or memory runs out (no file
// is touched).
int saveProgramsBinaryToCache(std::vector<cl_program> programs, const char* path, unsigned long version);
// Appends the file's binaries to `binaries` when the version matches, the
// count is not 0 and every binary lies inside the file and is under 4 GiB.
// SDK_FILE_OPEN_ERR, or SDK_FILE_READ_ERR for anything wrong with the file,
// for anything but a regular file (refused without waiting on it) and when
// memory runs out; on failure `binaries` is left as it was.
int loadProgramsBinaryFromCache(const char* path, std::vector<std::vector<unsigned char>>& binaries,
                                unsigned long versionNum);

// ---- Dumps ----
// Every dump: SDK_FILE_OPEN_ERR when the file cannot be opened,
// SDK_FILE_WRITE_ERR when a write, the flush or the close fails (the bytes
// did not all reach the file), SDK_MEMORY_ALLOCATE_ERR when memory runs out
// (before the file is opened: nothing is written).

// The first `count` bytes as decimal numbers, 32 to a line, comma-separated.
// SDK_INVALID_ARGUMENT_ERR when `count` exceeds the bytes.
int writeBinaryToTxt(std::vector<unsigned char> bytes, unsigned long count, const char* path);
// The same numbers as the array CLBINARY_<name> of a header file; characters
// of `name` that cannot stand in a C identifier become '_'.
int writeBinaryToHeader(const char* name, std::vector<unsigned char> bytes, unsigned long count,
                        const char* path);
// Dumps of a built program's binary (one device); SDK_FAILURE when a query fails.
int writeProgramToTxt(cl_program& program, const char* path);
int writeProgramToHeader(const char* name, cl_program& program, const char* path);
// One array per binary, named by names[i] made a valid C identifier, holding
// scrambleCodeByte of every byte, low byte first. SDK_INVALID_ARGUMENT_ERR
// when a binary has no name.
int encryptCodesToHeader(std::vector<std::vector<unsigned char>>& binaries, std::vector<const char*>& names,
                         const char* path);
// The fixed byte substitution of encryptCodesToHeader. It only keeps a dumped
// binary from being read at a glance: anyone holding this function inverts
// it. It is not protection.
uint16_t scrambleCodeByte(uint8_t byte);

// ---- Errors and timing ----
// Name of an OpenCL error code from -68 to -1; "unknow err" for any other.
const char* getCLErrString(int result);
// Logs a failed call (result not 0) as an error, a successful one only when
// `showSuccess` is set; true for success.
bool checkErr(int result, const char* text, bool showSuccess);
// Waits for the event and returns its run time (END - START) in ms, with
// START - SUBMIT in *sstime and SUBMIT - QUEUED in *sqtime when not null.
// A failed wait or counter query is logged and gives -1 for every time.
float profiling(cl_event& event, bool print, const char* label, float* sstime, float* sqtime);
float profiling2(cl_event& event, float* sstime, float* sqtime);
