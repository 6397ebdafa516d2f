// Dumps of program binaries: decimal text, a header array, and a header of
// scrambled arrays.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CacheFile.h"
#include "LogPrintf.h"
#include "OCLUtils.h"

namespace {

constexpr size_t kNumbersPerLine = 32;

const char* orNullptr(const char* text) { return text != nullptr ? text : "nullptr"; }

FILE* openDump(const char* path, const char* mode) {
  FILE* file = path != nullptr ? std::fopen(path, mode) : nullptr;
  if (file == nullptr) {
    LMVE_LOGE("open file %s failed, ret: %s!", orNullptr(path), statusToString(SDK_FILE_OPEN_ERR));
  }
  return file;
}

bool countFits(unsigned long count, size_t available) {
  if (count <= available) return true;
  LMVE_LOGE("dump of %lu bytes asked from %zu bytes", count, available);
  return false;
}

bool writeAll(FILE* file, const char* data, size_t size) { return std::fwrite(data, 1, size, file) == size; }
bool writeText(FILE* file, const char* text) { return writeAll(file, text, std::strlen(text)); }

// `count` decimal numbers, numberAt(i) each, joined by `separator` (at most
// two characters), with a line break after the separator of every 32nd and
// nothing after the last. Lines are formatted in a buffer of their own, so
// nothing is allocated while the file is open. False once a write fails.
template <typename NumberAt>
bool writeNumbers(FILE* file, size_t count, const char* separator, NumberAt numberAt) {
  char line[kNumbersPerLine * 5 + 2];  // 32 times "255, ", then "\n"
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    length += static_cast<size_t>(std::snprintf(line + length, sizeof(line) - length, "%u", numberAt(i)));
    if (i + 1 == count) break;
    for (const char* c = separator; *c != '\0'; ++c) line[length++] = *c;
    if ((i + 1) % kNumbersPerLine == 0) {
      line[length++] = '\n';
      if (!writeAll(file, line, length)) return false;
      length = 0;
    }
  }
  return writeAll(file, line, length);
}

// The text dump's numbers: ",", 32 to a line.
bool writeNumberLines(FILE* file, const std::vector<unsigned char>& bytes, size_t count) {
  return writeNumbers(file, count, ",", [&](size_t i) { return unsigned(bytes[i]); });
}

// Flushes and closes a dump; a write, flush or close that failed makes it
// SDK_FILE_WRITE_ERR.
int finishDump(FILE* file, bool written, const char* path) {
  const bool closed = MurelOCL::closeAfterWrite(file);
  if (!written || !closed) {
    LMVE_LOGE("write file %s failed, ret: %s!", path, statusToString(SDK_FILE_WRITE_ERR));
    return SDK_FILE_WRITE_ERR;
  }
  return SDK_SUCCESS;
}

bool isCKeyword(const std::string& word) {
  static const char* const kKeywords[] = {
      "auto",     "break",    "case",     "char",     "const",    "continue", "default",  "do",
      "double",   "else",     "enum",     "extern",   "float",    "for",      "goto",     "if",
      "inline",   "int",      "long",     "register", "restrict", "return",   "short",    "signed",
      "sizeof",   "static",   "struct",   "switch",   "typedef",  "union",    "unsigned", "void",
      "volatile", "while",    "_Alignas", "_Alignof", "_Atomic",  "_Bool",    "_Complex", "_Generic",
      "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local"};
  for (const char* keyword : kKeywords)
    if (word == keyword) return true;
  return false;
}

// `name` with every character that cannot stand in a C identifier replaced
// by '_'; `whole` also keeps the result from starting with a digit, being
// empty or being a keyword, for names that stand alone.
std::string cIdentifier(const char* name, bool whole) {
  std::string id(name);
  for (char& c : id) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 128 || !std::isalnum(u)) c = '_';
  }
  if (whole) {
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id.insert(0, "_");
    if (isCKeyword(id)) id += '_';
  }
  return id;
}

// The binary of a built program (one device): SDK_FAILURE when a query
// fails, SDK_MEMORY_ALLOCATE_ERR when it does not fit in memory.
int programBinary(cl_program program, std::vector<unsigned char>& binary) {
  size_t size = 0;
  if (!checkErr(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr),
                "CL_PROGRAM_BINARY_SIZES", false)) {
    return SDK_FAILURE;
  }
  if (size >= MurelOCL::kCacheSizeLimit) {
    LMVE_LOGE("program binary of %zu bytes is too large to dump", size);
    return SDK_FAILURE;
  }
  try {
    binary.assign(size, 0);
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("no memory for a program binary of %zu bytes", size);
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  unsigned char* binaries[1] = {binary.data()};
  return checkErr(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(binaries), binaries, nullptr),
                  "CL_PROGRAM_BINARIES", false)
             ? SDK_SUCCESS
             : SDK_FAILURE;
}

}  // namespace

uint16_t scrambleCodeByte(uint8_t byte) {
  // x -> 257 * (x ^ 0xA5) + 0x3C1 (mod 2^16): one fixed, invertible
  // substitution for every byte of every binary. Obfuscation only.
  return static_cast<uint16_t>((257u * (byte ^ 0xA5u) + 0x3C1u) & 0xFFFFu);
}

int writeBinaryToTxt(std::vector<unsigned char> bytes, unsigned long count, const char* path) {
  if (!countFits(count, bytes.size())) return SDK_INVALID_ARGUMENT_ERR;
  FILE* file = openDump(path, "w");
  if (file == nullptr) return SDK_FILE_OPEN_ERR;
  return finishDump(file, writeNumberLines(file, bytes, count), path);
}

int writeBinaryToHeader(const char* name, std::vector<unsigned char> bytes, unsigned long count,
                        const char* path) {
  if (name == nullptr) {
    LMVE_LOGE("header dump without an array name");
    return SDK_INVALID_ARGUMENT_ERR;
  }
  if (!countFits(count, bytes.size())) return SDK_INVALID_ARGUMENT_ERR;
  std::string head;
  try {
    const std::string id = cIdentifier(name, false);
    head = "#ifndef CLBINARY_" + id + "_H\n#define CLBINARY_" + id + "_H\n\nconst unsigned char CLBINARY_" + id +
           "[] = {\n";
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("header dump: no memory for the array name");
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  FILE* file = openDump(path, "w");
  if (file == nullptr) return SDK_FILE_OPEN_ERR;
  const bool written = writeAll(file, head.data(), head.size()) && writeNumberLines(file, bytes, count) &&
                       writeText(file, "\n};\n\n#endif");
  return finishDump(file, written, path);
}

int writeProgramToTxt(cl_program& program, const char* path) {
  std::vector<unsigned char> binary;
  const int status = programBinary(program, binary);
  if (status != SDK_SUCCESS) return status;
  const unsigned long size = binary.size();
  return writeBinaryToTxt(std::move(binary), size, path);
}

int writeProgramToHeader(const char* name, cl_program& program, const char* path) {
  std::vector<unsigned char> binary;
  const int status = programBinary(program, binary);
  if (status != SDK_SUCCESS) return status;
  const unsigned long size = binary.size();
  return writeBinaryToHeader(name, std::move(binary), size, path);
}

int encryptCodesToHeader(std::vector<std::vector<unsigned char>>& binaries, std::vector<const char*>& names,
                         const char* path) {
  static const char* const kName = "encryptCodesToHeader";
  for (size_t i = 0; i < binaries.size(); ++i) {
    if (i >= names.size() || names[i] == nullptr) {
      LMVE_LOGE("%s binary %zu has no array name", kName, i);
      return SDK_INVALID_ARGUMENT_ERR;
    }
  }
  std::vector<std::string> ids;
  try {
    ids.reserve(binaries.size());
    for (size_t b = 0; b < binaries.size(); ++b) ids.push_back(cIdentifier(names[b], true));
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("%s no memory for the array names", kName);
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (file == nullptr) {
    LMVE_LOGE("%s fopen %s faild, ret: %s!", kName, orNullptr(path), statusToString(SDK_FILE_OPEN_ERR));
    return SDK_FILE_OPEN_ERR;
  }
  // Each block: its array of the scrambled values, low byte first, the
  // numbers joined by ", ", 32 to a line.
  bool written = writeText(file, "#pragma once \n");
  for (size_t b = 0; written && b < binaries.size(); ++b) {
    const std::vector<unsigned char>& binary = binaries[b];
    written = writeText(file, "\n\nconst unsigned char ") && writeAll(file, ids[b].data(), ids[b].size()) &&
              writeText(file, "[] = {\n") &&
              writeNumbers(file, 2 * binary.size(), ", ",
                           [&](size_t i) {
                             const uint16_t value = scrambleCodeByte(binary[i / 2]);
                             return i % 2 == 0 ? value & 0xFFu : unsigned(value) >> 8;
                           }) &&
              writeText(file, " \n}; \n\n");
  }
  const bool closed = MurelOCL::closeAfterWrite(file);
  if (!written || !closed) {
    LMVE_LOGE("%s write to %s failed, ret: %s!", kName, path, statusToString(SDK_FILE_WRITE_ERR));
    return SDK_FILE_WRITE_ERR;
  }
  LMVE_LOGD("%s write to %s success", kName, path);
  return SDK_SUCCESS;
}
