// Records of the struct-definition harness used by the use-case tests: the
// definition table read from header files, the node tree of one parse and
// the member records with their values, plus their two log dumps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LogPrintf.h"

constexpr int MAX_FILE_NUM = 10;        // header files read by one initStructInfo
constexpr int MAX_STRUCT_NUM = 100;     // definitions in the table
constexpr int MAX_STRUCT_NAME_NUM = 5;  // names of one definition
constexpr int MAX_LINE_SIZE = 1000;     // read buffer: 999 characters a line

enum StructType : int32_t {
  STRUCT_TYPE_ENUM = 0,
  STRUCT_TYPE_STRUCT = 1,
  STRUCT_TYPE_UNION = 2,
};

enum BaseDataType : int32_t {
  DATA_TYPE_NONE = 0,
  DATA_TYPE_INT8 = 1,
  DATA_TYPE_UINT8 = 2,
  DATA_TYPE_INT16 = 3,
  DATA_TYPE_UINT16 = 4,
  DATA_TYPE_INT32 = 5,
  DATA_TYPE_UINT32 = 6,
  DATA_TYPE_INT64 = 7,
  DATA_TYPE_UINT64 = 8,
  DATA_TYPE_FLOAT = 9,
  DATA_TYPE_DOUBLE = 10,
  DATA_TYPE_STRING = 11,
  DATA_TYPE_POINTER = 12,
  DATA_TYPE_BOOL = 14,
  DATA_TYPE_ENUM_BASE = 15,  // 15 + i: a value of definition i of the table
};

struct NodeList;

// One definition. In the table: its body lines as read. In the working
// record of a parse: the flattened member lines and the node of each.
struct StructInfo {
  int32_t numStructName = 0;
  int32_t structType = STRUCT_TYPE_ENUM;
  std::string structName[MAX_STRUCT_NAME_NUM];
  std::vector<std::string> lines;
  std::vector<NodeList*> nodes;  // borrowed from the tree
  int32_t maxElemSize = 0;       // the definition's alignment
};

struct FileStruct {
  std::string fileName;
  StructInfo structInfo[MAX_STRUCT_NUM];
  int32_t numStruct = 0;
};

// A stretch of member lines of one definition. A nested member gives the node
// a child (the nested definition) and a next (the rest of this definition).
struct NodeList {
  int32_t structIndex = -1;
  int32_t structNameIndex = -1;
  int32_t lineIndex = -1;
  bool finished = false;
  std::string name;
  std::vector<std::string> lines;
  NodeList* child = nullptr;
  NodeList* next = nullptr;
  NodeList* parent = nullptr;
};

// One elementary member of a parsed definition.
struct StructBaseDataInfo {
  int32_t type = DATA_TYPE_NONE;
  std::string name;
  void* value = nullptr;  // typeSize bytes owned by the record; null when the type has none
  int32_t typeSize = 0;
  int32_t offset = 0;
  int32_t structIndex = -1;
  int32_t lineIndex = -1;
};

struct UnionInfo {
  std::vector<std::string> statements;
  std::vector<bool> isBaseStatement;
  std::vector<std::string> structNames;
};

// The names of a definition, then its lines.
inline void printfFileStruct(StructInfo& fileStruct) {
  for (int i = 0; i < fileStruct.numStructName && i < MAX_STRUCT_NAME_NUM; ++i) {
    LMVE_LOGI("fileStruct.numStructName %d structName:[%d]:%s size %lu", fileStruct.numStructName,
              i, fileStruct.structName[i].c_str(),
              static_cast<unsigned long>(fileStruct.lines.size()));
  }
  for (size_t i = 0; i < fileStruct.lines.size(); ++i)
    LMVE_LOGI("[%d]%s", static_cast<int>(i), fileStruct.lines[i].c_str());
  LMVE_LOGI("xxxxxxxxxxxx end xxxxxxxxxxxxxx\n\n");
}

inline void printfStructBaseDataInfo(StructBaseDataInfo* info) {
  if (info == nullptr) {
    LMVE_LOGE("info is null");
    return;
  }
  const char* name = info->name.c_str();
  const void* v = info->value;
  const int code = info->type;
  // A record of a storing type always has its storage; guard anyway so a
  // hand-made record cannot make the dump read through null.
  if (v == nullptr && code != DATA_TYPE_STRING && code != DATA_TYPE_POINTER) {
    LMVE_LOGE("type %d, name %s", code, name);
    return;
  }
  switch (code) {
    case DATA_TYPE_INT8:
      LMVE_LOGI("type %d, name %s:%d", code, name, *static_cast<const int8_t*>(v));
      break;
    case DATA_TYPE_UINT8:
    case DATA_TYPE_BOOL:
      LMVE_LOGI("type %d, name %s:%d", code, name, *static_cast<const uint8_t*>(v));
      break;
    case DATA_TYPE_INT16:
      LMVE_LOGI("type %d, name %s:%d", code, name, *static_cast<const int16_t*>(v));
      break;
    case DATA_TYPE_UINT16:
      LMVE_LOGI("type %d, name %s:%d", code, name, *static_cast<const uint16_t*>(v));
      break;
    case DATA_TYPE_INT32:
    case DATA_TYPE_UINT32:
      LMVE_LOGI("type %d, name %s:%d", code, name, *static_cast<const int32_t*>(v));
      break;
    case DATA_TYPE_INT64:
      LMVE_LOGI("type %d, name %s:%ld", code, name,
                static_cast<long>(*static_cast<const int64_t*>(v)));
      break;
    case DATA_TYPE_UINT64:
      LMVE_LOGI("type %d, name %s:%lu", code, name,
                static_cast<unsigned long>(*static_cast<const uint64_t*>(v)));
      break;
    case DATA_TYPE_FLOAT:
      LMVE_LOGI("type %d, name %s:%f", code, name,
                static_cast<double>(*static_cast<const float*>(v)));
      break;
    case DATA_TYPE_DOUBLE:
      LMVE_LOGI("type %d, name %s:%f", code, name, *static_cast<const double*>(v));
      break;
    case DATA_TYPE_STRING:
    case DATA_TYPE_POINTER:
      LMVE_LOGI("type %d, name %s: %p", code, name, v);
      break;
    default:
      if (code < DATA_TYPE_ENUM_BASE) {
        LMVE_LOGE("type %d, name %s", code, name);
      } else if (info->typeSize == 8) {
        LMVE_LOGI("enum name %s:%ld", name, static_cast<long>(*static_cast<const int64_t*>(v)));
      } else {
        // An enumeration of a fixed type may be 1 or 2 bytes wide.
        int value = 0;
        if (info->typeSize == 1)
          value = *static_cast<const int8_t*>(v);
        else if (info->typeSize == 2)
          value = *static_cast<const int16_t*>(v);
        else
          value = *static_cast<const int32_t*>(v);
        LMVE_LOGI("enum name %s:%d", name, value);
      }
      break;
  }
}
