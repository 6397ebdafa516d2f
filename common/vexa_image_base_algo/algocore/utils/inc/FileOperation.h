// Whole-buffer file reads and writes, directory listing and small string
// helpers. Status values: 0, SDK_FILE_EXIST_ERR (cannot open),
// SDK_FILE_NO_WRITE_PERMISSION_ERR (short read or write), and for listings
// SDK_MEMORY_ALLOCATE_ERR (the list cannot be held; it is left empty).
#pragma once

#include <string>
#include <vector>

namespace lmve {

// Descriptor based; a created file gets mode 0644. readFile never creates.
int readFile(const char* path, void* buffer, int size);
int writeFile(const char* path, void* buffer, int size);     // no truncation
int writeFileAdd(const char* path, void* buffer, int size);  // append

// Stream based.
int freadFile(const char* path, void* buffer, int size);
int fwriteFile(const char* path, void* data, int size);
int fwriteFileAdd(const char* path, void* data, int size);

// Whole file into a tracked buffer of length + 1 bytes ending in 0; release
// it with lmve::Native::free. Null on failure.
char* freadFile(const char* path, int& length);

// Names in directory order ending with suffix ("." and ".." skipped).
int getFileNames(const char* directory, std::vector<std::string>& names, const char* suffix);
// Same with char* names; each is a copy from strdup that the caller frees
// with free(). The vector is reset without releasing what it held.
int getFiles(const char* directory, std::vector<char*>& names, const char* suffix);

int isSubsetSource(std::vector<char*>& list, const char* text);
int getSubsetSourceNumber(std::vector<char*>& list, const char* text);
// strtok based, not re-entrant; tokens must hold 64 pointers.
int split(char* text, char** tokens, const char* delimiters);

}  // namespace lmve
