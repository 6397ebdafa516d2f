// Struct-definition harness: reads the struct, enum and union definitions of
// a folder of header files, lays out one named record as a flat list of
// members with types, sizes and offsets, and fills it with random values that
// can be copied into a memory image of the record.
//
// Use: initStructInfo(folder) once, then per record getStructInfo(name) (or
// getUnionInfo for a union), getDataInfo / copyDataInfoToStruct /
// getElementValue, and release. One object serves one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "UseCaseCommon.h"

namespace usecase {
class ConditionalBlocks;
class PackState;
struct ReadState;
}  // namespace usecase

// No public operation lets an exception out: one that cannot allocate what
// it needs reports its failure status (SDK_MEMORY_ALLOCATE_ERR for a
// status), false, or nothing for the void ones.

// Position of the first sub in text (0 for an empty sub, -1 when absent).
bool findString(const std::string& text, const std::string& sub, int& pos);
// Appends every maximal run of characters outside delimiters to words.
void splitString(const std::string& text, std::vector<std::string>& words,
                 const std::string& delimiters);

class CharacterAnalysis {
 public:
  CharacterAnalysis();
  virtual ~CharacterAnalysis();
  CharacterAnalysis(const CharacterAnalysis&) = delete;
  CharacterAnalysis& operator=(const CharacterAnalysis&) = delete;

  // Frees the tree, the member records and their values of the last parse.
  int release();
  void setMaxMin(int64_t maxValue, int64_t minValue);
  void releaseVoidPoint(void* value, const int32_t& type);

  // Header files and text.
  int initStructInfo(const char* path);
  int findStruct(std::string name, int& structIndex, int& structNameIndex);
  bool isSpreadAnalytic(std::string& line, std::string& structName, int& structIndex,
                        int& structNameIndex);
  bool isAnnotatingCode(StructInfo& info, int& lineIndex);
  bool checkUnionType(std::string name, int& structIndex, int& structNameIndex);

  // Parser and node tree.
  int getStructInfo(std::string name);
  int structElementaryUnit(StructInfo& info, std::string name);
  void tranversalNode(NodeList* node);
  int updateParentInfo(NodeList* node, int value);

  // Member records, sizes and offsets.
  int getStructDataInfo(StructInfo& info, std::vector<StructBaseDataInfo*>& dataInfo);
  int getStructDataInfo(std::string line, std::vector<StructBaseDataInfo*>& dataInfo);
  int calElementOffset(StructInfo& info, std::vector<StructBaseDataInfo*>& dataInfo);
  int getDataValueSize(std::vector<std::string> words);
  int getOffset(int offset, int size, int type);
  int getPreStructSize(std::vector<StructBaseDataInfo*>& dataInfo, int index, int& startOffset);
  int getCurrentStructSize(int structIndex, std::vector<StructBaseDataInfo*>& dataInfo);
  bool checkFatherNode(NodeList* node, int structIndex);

  // Unions.
  int getUnionInfo(int structIndex, int structNameIndex);
  int getStatementDataInfoSize(std::string line);

  // Values.
  void getDataValue(std::vector<std::string> words, StructBaseDataInfo* info);
  void getDataValue(void* value, int32_t& type);
  int getEnumValue(StructInfo& info, int position);
  int getEnumLineValue(std::string line, int& value);
  std::vector<StructBaseDataInfo*>* getDataInfo();
  int getDataInfo(std::vector<StructBaseDataInfo*>& dataInfo);
  int getElementValue(void* dst, std::string name, int length,
                      std::vector<StructBaseDataInfo*> dataInfo);
  // Writes every value at its offset; refuses, writing nothing, when a member
  // would end past dstSize bytes.
  int copyDataInfoToStruct(void* dst, size_t dstSize, std::vector<StructBaseDataInfo*> dataInfo);

 protected:
  FileStruct mFileStruct;
  NodeList* mRootNode = nullptr;
  StructInfo mStructInfo;
  std::vector<StructBaseDataInfo*> mDataInfo;
  int64_t mMaxValue = 99999;
  int64_t mMinValue = 0;
  int32_t mStructIndex = -1;

 private:
  // Where a definition of the table was read, and what lays it out besides
  // its members.
  struct DefinitionForm {
    std::string path;
    int line = 0;       // line of the opening brace
    // Body line k is header line line + k when the body begins beside its
    // brace, else line + 1 + k.
    bool sharesBraceLine = false;
    int pack = 0;       // #pragma pack in force, 0 for none
    int alignment = 0;  // alignas on the definition
    int enumSize = 0;   // bytes of an enumeration's fixed underlying type, 0 for none
    std::string tag;    // the name after the keyword, empty for none
  };
  // The member line that made a nested node.
  struct NestedMember {
    int line;       // body line of the holding definition
    int alignment;  // its alignas, 0 for none
  };
  enum class BodyLine { Member, Skip };

  int initStructInfoUnguarded(const char* path);
  int structElementaryUnitUnguarded(StructInfo& info, const std::string& name, bool& started);
  int getUnionInfoUnguarded(int structIndex, int structNameIndex);
  int readHeaderFile(const std::string& path, usecase::ReadState& state);
  int readHeaderLine(const std::string& code, const std::string& path, int lineNumber,
                     usecase::PackState& pack, usecase::ConditionalBlocks& conditionals,
                     usecase::ReadState& state);
  int readBodyText(const std::string& code, const std::string& shape, const std::string& path,
                   int lineNumber, usecase::ReadState& state, size_t& from);
  int closeDefinition(const std::string& shape, const std::string& path, int lineNumber,
                      usecase::ReadState& state, size_t brace, size_t& after);
  int openDefinition(const std::string& shape, const std::string& path, int lineNumber, int packing,
                     usecase::ReadState& state, size_t& from);
  std::string where(int structIndex, int bodyLine) const;
  std::string whereMember(const NodeList& node, const std::string& line) const;
  int classifyBodyLine(int structIndex, int& i, BodyLine& kind);
  NodeList* newNode(NodeList* parent, int structIndex, int structNameIndex, int lineIndex,
                    const std::string& name);
  int walkDefinitions(StructInfo& info, NodeList* first);
  int visitNode(StructInfo& info, NodeList*& current, NodeList*& anchor, bool& descended);
  int checkNestedRecordsHoldData(const StructInfo& info);
  int placedAlignment(int alignment, int memberAlignment, int holderIndex) const;
  int leafAlignment(const StructBaseDataInfo& record, const std::string& line) const;
  int nestedAlignment(const NodeList* head) const;
  void raiseAlignment(NodeList* node, int alignment);
  void freeTree();
  void freeRecord(StructBaseDataInfo* record);
  void freeDataInfo();
  void startList(std::vector<StructBaseDataInfo*>& list);
  int enumeratorCount(const StructInfo& info);
  int enumerationBytes(int structIndex, std::vector<int64_t>* values);
  void drawValue(void* value, int32_t type, double r);

  int mNodeCount = 0;  // nodes made by the running parse
  DefinitionForm mForms[MAX_STRUCT_NUM];
  std::map<const NodeList*, NestedMember> mNestedMembers;  // of the running parse
};
