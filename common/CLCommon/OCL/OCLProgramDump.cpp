// Dumps of program binaries: decimal text, a header array, and a header of
// scrambled arrays.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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

// Numbers separated by ",", 32 to a line, each line ended by "\n"; the last
// line loses its final "," and "\n".
void writeNumberLines(FILE* file, const std::vector<unsigned char>& bytes, size_t count) {
  std::string line;
  for (size_t start = 0; start < count; start += kNumbersPerLine) {
    line.clear();
    const size_t end = std::min(count, start + kNumbersPerLine);
    for (size_t i = start; i < end; ++i) {
      line += std::to_string(bytes[i]);
      line += ',';
    }
    line += '\n';
    if (end == count) line.resize(line.size() - 2);
    std::fwrite(line.data(), 1, line.size(), file);
  }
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

bool programBinary(cl_program program, std::vector<unsigned char>& binary) {
  size_t size = 0;
  if (!checkErr(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr),
                "CL_PROGRAM_BINARY_SIZES", false)) {
    return false;
  }
  if (size >= MurelOCL::kCacheSizeLimit) {
    LMVE_LOGE("program binary of %zu bytes is too large to dump", size);
    return false;
  }
  binary.assign(size, 0);
  unsigned char* binaries[1] = {binary.data()};
  return checkErr(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(binaries), binaries, nullptr),
                  "CL_PROGRAM_BINARIES", false);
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
  writeNumberLines(file, bytes, count);
  std::fflush(file);
  std::fclose(file);
  return SDK_SUCCESS;
}

int writeBinaryToHeader(const char* name, std::vector<unsigned char> bytes, unsigned long count,
                        const char* path) {
  if (name == nullptr) {
    LMVE_LOGE("header dump without an array name");
    return SDK_INVALID_ARGUMENT_ERR;
  }
  if (!countFits(count, bytes.size())) return SDK_INVALID_ARGUMENT_ERR;
  FILE* file = openDump(path, "w");
  if (file == nullptr) return SDK_FILE_OPEN_ERR;
  const std::string id = cIdentifier(name, false);
  const std::string head = "#ifndef CLBINARY_" + id + "_H\n#define CLBINARY_" + id +
                           "_H\n\nconst unsigned char CLBINARY_" + id + "[] = {\n";
  std::fwrite(head.data(), 1, head.size(), file);
  writeNumberLines(file, bytes, count);
  static const char kTail[] = "\n};\n\n#endif";
  std::fwrite(kTail, 1, sizeof(kTail) - 1, file);
  std::fflush(file);
  std::fclose(file);
  return SDK_SUCCESS;
}

int writeProgramToTxt(cl_program& program, const char* path) {
  std::vector<unsigned char> binary;
  if (!programBinary(program, binary)) return SDK_FAILURE;
  const unsigned long size = binary.size();
  return writeBinaryToTxt(std::move(binary), size, path);
}

int writeProgramToHeader(const char* name, cl_program& program, const char* path) {
  std::vector<unsigned char> binary;
  if (!programBinary(program, binary)) return SDK_FAILURE;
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
  FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (file == nullptr) {
    LMVE_LOGE("%s fopen %s faild, ret: %s!", kName, orNullptr(path), statusToString(SDK_FILE_OPEN_ERR));
    return SDK_FILE_OPEN_ERR;
  }
  static const char kPragma[] = "#pragma once \n";
  std::fwrite(kPragma, 1, sizeof(kPragma) - 1, file);

  std::string block;
  for (size_t b = 0; b < binaries.size(); ++b) {
    const std::vector<unsigned char>& binary = binaries[b];
    block = "\n\nconst unsigned char " + cIdentifier(names[b], true) + "[] = {\n";
    size_t onLine = 0;
    for (unsigned char byte : binary) {
      const uint16_t value = scrambleCodeByte(byte);
      for (unsigned half : {value & 0xFFu, unsigned(value) >> 8}) {
        block += std::to_string(half);
        block += ", ";
        if (++onLine == kNumbersPerLine) {
          block += '\n';
          onLine = 0;
        }
      }
    }
    if (onLine != 0) block += '\n';
    if (!binary.empty()) block.resize(block.size() - 3);  // the last ", " and "\n"
    block += " \n}; \n\n";
    std::fwrite(block.data(), 1, block.size(), file);
  }
  std::fflush(file);
  std::fclose(file);
  LMVE_LOGD("%s write to %s success", kName, path);
  return SDK_SUCCESS;
}
