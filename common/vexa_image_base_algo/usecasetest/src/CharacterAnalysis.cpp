#include "CharacterAnalysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <random>
#include <set>
#include <type_traits>

#include "ALGOGalloc.h"
#include "ConditionalBlocks.h"
#include "EnumeratorValues.h"
#include "FileOperation.h"
#include "HeaderCode.h"
#include "LayoutDirectives.h"
#include "LogPrintf.h"
#include "MemberDeclaration.h"
#include "StatusOf.h"
#include "SDKStatusCode.h"

namespace usecase {

// The reader's state through the files of one initStructInfo.
struct ReadState {
  bool insideBody = false;
  bool waitingForBrace = false;
  int depth = 0;            // blocks open inside the body
  bool inFunction = false;  // the open block is a function body, left out of the record
  // The declaration being read: its text so far, the body line it began on
  // (-1 before its first character), where on that line, and whether that
  // line also holds the end of the declaration before it.
  std::string statement;
  int statementLine = -1;
  size_t statementColumn = 0;
  bool statementShared = false;
  std::set<std::string> guards;  // include guards of the files read
};

}  // namespace usecase

namespace {

// A parse stops before it makes more nodes or member lines than this: records
// that hold several members of each other grow the tree exponentially.
constexpr int kMaxParseNodes = 4096;
constexpr size_t kMaxMemberLines = 4096;

// Words that make a member line elementary. The type table below knows the
// same words, so every line the parser keeps can be typed.
const char* const kBaseTypeWords[] = {"int",    "short", "char",   "long", "void",
                                      "string", "float", "double", "bool", "BOOL"};

enum class Kind { Pointer, Bool, Int16, Int8, Int64, Int32, Double, Float, Void, String };

struct TypeRow {
  const char* key;
  const char* otherKey;
  Kind kind;
  int size;
};

// First matching row wins; keys are substrings of the type word.
const TypeRow kTypeTable[] = {
    {"*", nullptr, Kind::Pointer, 8},     {"bool", "BOOL", Kind::Bool, 1},
    {"short", "int16", Kind::Int16, 2},   {"char", "int8", Kind::Int8, 1},
    {"long", "int64", Kind::Int64, 8},    {"int", "int32", Kind::Int32, 4},
    {"double", nullptr, Kind::Double, 8}, {"float", nullptr, Kind::Float, 4},
    {"void", nullptr, Kind::Void, 0},     {"string", nullptr, Kind::String, 24},
};

bool contains(const std::string& text, const char* sub) {
  return text.find(sub) != std::string::npos;
}

// Runs body; an exception (an allocation that failed) becomes the failure
// value, so none leaves a public operation.
template <typename R, typename F>
R guarded(const char* operation, R failure, F&& body) noexcept {
  return lmve::statusOf(body, failure, failure, operation);
}

template <typename F>
void guardedVoid(const char* operation, F&& body) noexcept {
  guarded(operation, 0, [&body]() {
    body();
    return 0;
  });
}

// splitString for the harness's own use: a failed allocation goes on to the
// public operation that called it instead of leaving the words cut short.
void splitWords(const std::string& text, std::vector<std::string>& words,
                const std::string& delimiters) {
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    const size_t end = text.find_first_of(delimiters, start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
}

// The words a member is typed by: its declaration before the ';', without
// its initializer, cut at blanks; a function pointer's declarator,
// parameters and all, is one word, the last.
void declarationWords(const std::string& declaration, std::vector<std::string>& words) {
  const std::string text = usecase::withoutInitializer(declaration);
  const size_t declarator = usecase::functionPointerDeclarator(text);
  splitWords(text.substr(0, declarator), words, " ");
  if (declarator != std::string::npos) words.push_back(usecase::trimmed(text.substr(declarator)));
}

// A new object, or value block of size bytes, registered with the tracker
// under the caller's line; null when there is no memory. One whose
// registration fails is not kept.
template <typename T>
T* makeTracked(int line) {
  T* object = new (std::nothrow) T();
  if (object == nullptr) return nullptr;
  try {
    lmve::Native::create(object, sizeof(T), LMVE_FILENAME, line);
  } catch (...) {
    delete object;
    throw;
  }
  return object;
}

unsigned char* makeTrackedBytes(size_t size, int line) {
  unsigned char* block = new (std::nothrow) unsigned char[size];
  if (block == nullptr) return nullptr;
  try {
    lmve::Native::create(block, size, LMVE_FILENAME, line);
  } catch (...) {
    delete[] block;
    throw;
  }
  return block;
}

const TypeRow* typeRow(const std::string& typeWord) {
  for (const TypeRow& row : kTypeTable)
    if (contains(typeWord, row.key) || (row.otherKey && contains(typeWord, row.otherKey)))
      return &row;
  return nullptr;
}

const char* statusName(int status) {
  const char* name = statusToString(status);
  return name ? name : "unknown";
}

// Removes line ends, blanks and the punctuation around definition names.
std::string nameFilter(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n' || ch == '\r' || ch == ' ' || ch == ',' || ch == ';' || ch == '{' || ch == '}')
      continue;
    out += ch;
  }
  return out;
}

int roundUp(int value, int alignment) {
  if (alignment <= 0 || value % alignment == 0) return value;
  return (value / alignment + 1) * alignment;
}

int alignmentOf(const StructBaseDataInfo& info) {
  return info.type == DATA_TYPE_STRING ? 8 : info.typeSize;
}

bool storesValue(int32_t code) {
  return (code >= DATA_TYPE_INT8 && code <= DATA_TYPE_DOUBLE) || code == DATA_TYPE_BOOL ||
         code >= DATA_TYPE_ENUM_BASE;
}

// A fraction in [0, 1] from two 32-bit draws of the system's random source.
void getRandomValue(double& fraction) {
  try {
    std::random_device device("/dev/urandom");
    const uint32_t a = device();
    const uint32_t b = device();
    fraction = (static_cast<double>(b) * 4294967296.0 + static_cast<double>(a)) * 0x1p-64;
  } catch (...) {
    fraction = 0.0;
  }
}

// Truncation toward zero that stops at the limits of T.
template <typename T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::lowest()))
    return std::numeric_limits<T>::lowest();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// A bound brought into the range of T rather than cut to T's low bits, so the
// bounds of a member never wrap.
template <typename T>
double boundFor(int64_t bound) {
  if (std::is_unsigned<T>::value && bound < 0) return 0.0;
  const double v = static_cast<double>(bound);
  return std::min(std::max(v, static_cast<double>(std::numeric_limits<T>::lowest())),
                  static_cast<double>(std::numeric_limits<T>::max()));
}

template <typename T>
void store(void* value, T v) {
  std::memcpy(value, &v, sizeof(v));
}

template <typename T>
void storeBounded(void* value, double r, int64_t maxValue, int64_t minValue) {
  const double lo = boundFor<T>(minValue);
  const double hi = boundFor<T>(maxValue);
  store(value, saturate<T>(r * (hi - lo) + lo));
}

// The whole-number prefix of text as atoi reads it, kept within int.
int leadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) break;
  }
  if (negative) v = -v;
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, std::numeric_limits<int>::min()),
                                            std::numeric_limits<int>::max()));
}

// A line that the one-word rule would skip as a comment but that holds a
// declaration: skipping it would lose the member.
bool hiddenMember(const std::string& line) {
  std::vector<std::string> words;
  splitWords(line, words, " ");
  return words.size() == 1 && words[0].compare(0, 2, "//") != 0 && contains(words[0], ";");
}

// The enumerators of a definition's body, comments and blank lines left out;
// several on one line count one by one. lineOf, when given, receives the body
// line of each.
std::vector<std::string> enumerators(const StructInfo& info, std::vector<int>* lineOf = nullptr) {
  std::vector<std::string> out;
  usecase::CommentFilter comments;
  for (size_t k = 0; k < info.lines.size(); ++k) {
    std::vector<std::string> pieces;
    splitWords(comments.code(info.lines[k]), pieces, ",");
    for (const std::string& piece : pieces) {
      const size_t first = piece.find_first_not_of(" \t\r\n");
      if (first != std::string::npos &&
          (std::isalpha(static_cast<unsigned char>(piece[first])) || piece[first] == '_')) {
        out.push_back(piece);
        if (lineOf) lineOf->push_back(static_cast<int>(k));
      }
    }
  }
  return out;
}

// Only blanks, line ends and empty declarations.
bool holdsNothing(const std::string& text, size_t from = 0) {
  return text.find_first_not_of(" \t\r\n;", from) == std::string::npos;
}

// Outermost first: the node that starts each record instance on the way from
// the top-level record down to node. A continuation belongs to the instance
// of the node it continues.
std::vector<NodeList*> instanceChain(NodeList* node) {
  std::vector<NodeList*> chain;
  NodeList* n = node;
  while (n != nullptr && n->parent != nullptr) {
    while (n->parent != nullptr && n->parent->next == n) n = n->parent;
    if (n->parent == nullptr) break;
    chain.push_back(n);
    n = n->parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Why a node could not be made: the limit, or the allocation.
int nodeFailure(int nodeCount) {
  return nodeCount >= kMaxParseNodes ? SDK_OUT_OF_MEMORY_ERR : SDK_MEMORY_ALLOCATE_ERR;
}

template <typename T>
void unregisterAndDelete(T* object) {
  LMVE_UNREGISTER(object);
  delete object;
}

bool isLineEnd(char ch) { return ch == '\n' || ch == '\r'; }

// Takes the declaration being read out of the body text: a declaration
// without storage may run over several lines, and a later line of it (the
// rest of a parameter list) must not read as a member. lines are the body
// lines kept so far, kept the current line's.
void dropStatement(std::vector<std::string>& lines, std::string& kept, usecase::ReadState& state) {
  const int current = static_cast<int>(lines.size());
  size_t from = 0;
  if (state.statementLine == current) {
    from = state.statementColumn;
  } else if (state.statementLine >= 0) {
    for (int k = state.statementLine + (state.statementShared ? 1 : 0); k < current; ++k) {
      std::string& line = lines[static_cast<size_t>(k)];
      for (char& ch : line)
        if (!isLineEnd(ch)) ch = ' ';
    }
  }
  for (size_t i = from; i < kept.size(); ++i)
    if (!isLineEnd(kept[i])) kept[i] = ' ';
}

void endStatement(usecase::ReadState& state) {
  state.statement.clear();
  state.statementLine = -1;
}

// What of a body line belongs to the record: declarations without
// storage are blanked, the bodies of member functions left out. brace is
// where the '}' that closes the record stands, npos when the line does not
// close it. recordName is the record's tag, the name of its constructors.
std::string recordText(const std::string& code, const std::string& shape,
                       const std::string& recordName, std::vector<std::string>& lines,
                       usecase::ReadState& state, size_t& brace) {
  std::string kept;
  brace = std::string::npos;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char ch = shape[i];
    if (isLineEnd(ch)) {
      kept += ch;
      if (state.depth == 0 && !state.statement.empty()) state.statement += ' ';
      continue;
    }
    if (state.depth > 0) {
      if (ch == '{') ++state.depth;
      if (ch == '}') --state.depth;
      if (!state.inFunction) {
        kept += code[i];
      } else if (state.depth == 0) {
        endStatement(state);
      }
      continue;
    }
    if (ch == '}') {
      brace = i;
      break;
    }
    if (ch == '{') {
      state.depth = 1;
      state.inFunction = usecase::opensFunctionBody(state.statement, recordName);
      if (state.inFunction) {
        dropStatement(lines, kept, state);
        continue;
      }
      // The statement keeps that it had a body: union { ... } u; is no
      // forward declaration of a union u.
      state.statement += "{}";
    } else if (ch == ';') {
      if (usecase::storageOf(state.statement, recordName) == usecase::Storage::None)
        dropStatement(lines, kept, state);
      endStatement(state);
    } else if (ch != ' ' && ch != '\t' && state.statementLine < 0) {
      state.statementLine = static_cast<int>(lines.size());
      state.statementColumn = kept.size();
      state.statementShared = !holdsNothing(kept);
      state.statement += ch;
    } else if (state.statementLine >= 0) {
      state.statement += ch;
    }
    kept += code[i];
  }
  return kept;
}

void freeValue(void* value) {
  LMVE_UNREGISTER(value);
  delete[] static_cast<unsigned char*>(value);
}

}  // namespace

bool findString(const std::string& text, const std::string& sub, int& pos) {
  const size_t found = text.find(sub);
  pos = found == std::string::npos ? -1 : static_cast<int>(found);
  return pos != -1;
}

void splitString(const std::string& text, std::vector<std::string>& words,
                 const std::string& delimiters) {
  guardedVoid("splitString", [&]() { splitWords(text, words, delimiters); });
}

// ---------------------------------------------------------------------------
// Lifecycle

CharacterAnalysis::CharacterAnalysis() = default;

CharacterAnalysis::~CharacterAnalysis() { release(); }

void CharacterAnalysis::setMaxMin(int64_t maxValue, int64_t minValue) {
  mMaxValue = maxValue;
  mMinValue = minValue;
}

void CharacterAnalysis::releaseVoidPoint(void* value, const int32_t& type) {
  if (value == nullptr) {
    LMVE_LOGE("value %p", value);
    return;
  }
  if (!storesValue(type)) {
    LMVE_LOGE("type: %d", type);
    return;
  }
  freeValue(value);
}

void CharacterAnalysis::freeTree() {
  NodeList* n = mRootNode;
  while (n != nullptr) {
    while (n->child != nullptr || n->next != nullptr) n = n->child ? n->child : n->next;
    n->lines.clear();
    NodeList* parent = n->parent;
    if (parent == nullptr) {
      unregisterAndDelete(n);
      mRootNode = nullptr;
      break;
    }
    LMVE_LOGI("%s", n->name.c_str());
    if (parent->child == n)
      parent->child = nullptr;
    else
      parent->next = nullptr;
    unregisterAndDelete(n);
    n = parent;
  }
  mRootNode = nullptr;
}

void CharacterAnalysis::freeRecord(StructBaseDataInfo* record) {
  if (record->value != nullptr) {
    // Every block was made for a storing code; one whose code was changed
    // since is freed all the same.
    if (storesValue(record->type))
      releaseVoidPoint(record->value, record->type);
    else
      freeValue(record->value);
    record->value = nullptr;
  }
  unregisterAndDelete(record);
}

void CharacterAnalysis::freeDataInfo() {
  for (StructBaseDataInfo* info : mDataInfo)
    if (info != nullptr) freeRecord(info);
  mDataInfo.clear();
}

// A member list filled afresh: the harness's own records are freed, a
// caller's list is only emptied (what it held is the caller's).
void CharacterAnalysis::startList(std::vector<StructBaseDataInfo*>& list) {
  if (&list == &mDataInfo)
    freeDataInfo();
  else
    list.clear();
}

int CharacterAnalysis::release() {
  freeTree();
  freeDataInfo();
  mNestedMembers.clear();
  mStructInfo.lines.clear();
  mStructInfo.nodes.clear();
  return SDK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Header files and text

int CharacterAnalysis::initStructInfo(const char* path) {
  return guarded("initStructInfo", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR),
                 [&]() { return initStructInfoUnguarded(path); });
}

int CharacterAnalysis::initStructInfoUnguarded(const char* path) {
  if (path == nullptr) {
    LMVE_LOGE("path is nullptr");
    return SDK_INPUT_ARGUMENT_ERR;
  }
  mFileStruct.fileName.clear();
  for (int i = 0; i < MAX_STRUCT_NUM; ++i) {
    StructInfo& entry = mFileStruct.structInfo[i];
    entry.numStructName = 0;
    entry.structType = STRUCT_TYPE_ENUM;
    for (std::string& name : entry.structName) name.clear();
    entry.lines.clear();
    entry.nodes.clear();
    entry.maxElemSize = 0;
    mForms[i] = DefinitionForm();
  }
  mFileStruct.numStruct = 0;

  std::vector<std::string> names;
  const int listed = lmve::getFileNames(path, names, ".h");
  if (listed != SDK_SUCCESS) return listed;
  if (names.size() > static_cast<size_t>(MAX_FILE_NUM)) {
    LMVE_LOGE("out of max file num %d", static_cast<int>(names.size()));
    return SDK_OUT_OF_MEMORY_ERR;
  }

  usecase::ReadState state;
  for (const std::string& name : names) {
    const std::string filePath = std::string(path) + name;
    mFileStruct.fileName = name;
    const int ret = readHeaderFile(filePath, state);
    if (ret != SDK_SUCCESS) return ret;
  }
  return SDK_SUCCESS;
}

int CharacterAnalysis::readHeaderFile(const std::string& path, usecase::ReadState& state) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    LMVE_LOGE("open file faile!, path:%s", path.c_str());
    return SDK_FILE_OPEN_ERR;
  }
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  // Comments, packing and conditional blocks do not reach past the end of a
  // file.
  usecase::CommentFilter comments;
  usecase::PackState pack;
  usecase::ConditionalBlocks conditionals(state.guards);
  int lineNumber = 0;
  int ret = SDK_SUCCESS;
  char buffer[MAX_LINE_SIZE];
  while (true) {
    std::memset(buffer, 0, sizeof(buffer));
    // fgets ends what it read with a NUL; one in the last byte means it
    // filled the buffer.
    buffer[MAX_LINE_SIZE - 1] = 1;
    if (std::fgets(buffer, MAX_LINE_SIZE, file) == nullptr) break;
    ++lineNumber;
    if (buffer[MAX_LINE_SIZE - 1] == '\0' && buffer[MAX_LINE_SIZE - 2] != '\n') {
      const int nextChar = std::fgetc(file);
      if (nextChar != EOF) {
        LMVE_LOGE("line longer than %d characters, path:%s", MAX_LINE_SIZE - 1, path.c_str());
        ret = SDK_FILE_OUT_OF_SIZE_ERR;
        break;
      }
    }
    ret = readHeaderLine(comments.code(buffer), path, lineNumber, pack, conditionals, state);
    if (ret != SDK_SUCCESS) break;
  }
  if (ret == SDK_SUCCESS && std::ferror(file)) {
    LMVE_LOGE("read file failed!, path:%s", path.c_str());
    ret = SDK_FILE_READ_ERR;
  }
  if (ret == SDK_SUCCESS && comments.insideComment()) {
    LMVE_LOGE("comment not closed at the end of path:%s", path.c_str());
    ret = SDK_FILE_READ_ERR;
  }
  if (ret == SDK_SUCCESS && state.insideBody) {
    LMVE_LOGE("definition not closed at the end of path:%s, opened at line %d", path.c_str(),
              mForms[mFileStruct.numStruct].line);
    ret = SDK_FILE_READ_ERR;
  }
  if (ret == SDK_SUCCESS && !conditionals.closed()) {
    LMVE_LOGE("conditional block not closed at the end of path:%s", path.c_str());
    ret = SDK_FILE_READ_ERR;
  }
  if (ret == SDK_SUCCESS && !pack.atDefault()) {
    // It would reach into the files that include this one.
    LMVE_LOGE("packing still set at the end of path:%s", path.c_str());
    ret = SDK_FILE_READ_ERR;
  }
  return ret;
}

// Every decision on a line is taken on its code: comments are out, and
// braces, semicolons and keywords inside literals decide nothing. A line the
// compiler skips is not read; one it may or may not read, as its macros
// decide, must not shape a record.
int CharacterAnalysis::readHeaderLine(const std::string& code, const std::string& path,
                                      int lineNumber, usecase::PackState& pack,
                                      usecase::ConditionalBlocks& conditionals,
                                      usecase::ReadState& state) {
  const std::string shape = usecase::literalsBlanked(code);
  const usecase::ConditionalBlocks::Line directive = conditionals.apply(shape);
  if (directive == usecase::ConditionalBlocks::Line::Unmatched) {
    LMVE_LOGE("conditional directive without #if, line %d of %s", lineNumber, path.c_str());
    return SDK_FILE_READ_ERR;
  }
  if (directive == usecase::ConditionalBlocks::Line::Directive || conditionals.skipped())
    return SDK_SUCCESS;
  const bool undecided = conditionals.undecided();
  auto refuseDefinition = [&]() {
    LMVE_LOGE("record definition inside a conditional block, line %d of %s", lineNumber,
              path.c_str());
    return static_cast<int>(SDK_FILE_READ_ERR);
  };
  const usecase::PackState::Line pragma = pack.apply(shape);
  if (pragma != usecase::PackState::Line::None && undecided) {
    LMVE_LOGE("pack pragma inside a conditional block, line %d of %s", lineNumber, path.c_str());
    return SDK_FILE_READ_ERR;
  }
  if (pragma != usecase::PackState::Line::None) {
    if (pragma == usecase::PackState::Line::Refused || state.insideBody || state.waitingForBrace) {
      LMVE_LOGE("pack pragma not laid out, line %d of %s", lineNumber, path.c_str());
      return SDK_FILE_READ_ERR;
    }
    return SDK_SUCCESS;
  }
  // A line may end one definition and begin the next, or hold a whole one:
  // each part is read from where the one before ended.
  size_t from = 0;
  while (true) {
    if (undecided && (state.insideBody || state.waitingForBrace)) return refuseDefinition();
    if (state.insideBody) {
      const int ret = readBodyText(code, shape, path, lineNumber, state, from);
      if (ret != SDK_SUCCESS || state.insideBody) return ret;
    }
    const int ret = openDefinition(shape, path, lineNumber, pack.current(), state, from);
    if (ret != SDK_SUCCESS) return ret;
    if (undecided && (state.insideBody || state.waitingForBrace)) return refuseDefinition();
    if (!state.insideBody) return SDK_SUCCESS;
  }
}

// The text of a line from `from` on inside the current body: kept as a body
// line, up to the '}' that closes the definition when the line holds it;
// from then moves past the closing ';'.
int CharacterAnalysis::readBodyText(const std::string& code, const std::string& shape,
                                    const std::string& path, int lineNumber,
                                    usecase::ReadState& state, size_t& from) {
  if (mFileStruct.numStruct >= MAX_STRUCT_NUM) {
    LMVE_LOGE("out of max struct num %d, line:%s", MAX_STRUCT_NUM, code.c_str());
    return SDK_OUT_OF_MEMORY_ERR;
  }
  std::vector<std::string>& lines = mFileStruct.structInfo[mFileStruct.numStruct].lines;
  size_t brace = std::string::npos;
  std::string kept = recordText(code.substr(from), shape.substr(from),
                                mForms[mFileStruct.numStruct].tag, lines, state, brace);
  // A whole line is a body line even when blank, so that body line k stays
  // header line k after the brace; text beside a brace counts when it holds
  // something.
  if ((from == 0 && brace == std::string::npos) || !holdsNothing(kept)) {
    if (from > 0) mForms[mFileStruct.numStruct].sharesBraceLine = true;
    lines.push_back(std::move(kept));
  }
  if (brace == std::string::npos) return SDK_SUCCESS;
  return closeDefinition(shape, path, lineNumber, state, from + brace, from);
}

// shape[brace] is the '}' that closes the current definition: the names
// between it and the ';' are the definition's other names. after is where
// the text after the ';' begins.
int CharacterAnalysis::closeDefinition(const std::string& shape, const std::string& path,
                                       int lineNumber, usecase::ReadState& state, size_t brace,
                                       size_t& after) {
  StructInfo& entry = mFileStruct.structInfo[mFileStruct.numStruct];
  const size_t semicolon = shape.find(';', brace);
  if (semicolon == std::string::npos) {
    // Left open, the next definition would take over this one's lines.
    LMVE_LOGE("definition closed without ';', line %d of %s", lineNumber, path.c_str());
    return SDK_FILE_READ_ERR;
  }
  // packed or aligned here would change the layout; they are not taken for
  // names.
  if (usecase::hasAttribute(shape.substr(brace, semicolon - brace))) {
    LMVE_LOGE("attribute not laid out, line %d of %s", lineNumber, path.c_str());
    return SDK_FILE_READ_ERR;
  }
  if (semicolon > brace && semicolon - brace >= 3) {
    std::vector<std::string> pieces;
    splitWords(shape.substr(brace, semicolon - brace), pieces, ",");
    for (const std::string& piece : pieces) {
      if (entry.numStructName >= MAX_STRUCT_NAME_NUM) {
        LMVE_LOGE("out of max struct name num %d, line:%s", MAX_STRUCT_NAME_NUM, shape.c_str());
        return SDK_OUT_OF_MEMORY_ERR;
      }
      entry.structName[entry.numStructName++] = nameFilter(piece);
    }
  }
  ++mFileStruct.numStruct;
  state.insideBody = false;
  after = semicolon + 1;
  return SDK_SUCCESS;
}

namespace {

// An enumeration's keyword line after "enum": a scoped enumeration's class
// or struct and a fixed underlying type are taken out, leaving its name
// and what follows the '{'. bytes is that type's size, 0 when none is given
// and -1 when it is one the harness does not lay out.
std::string enumerationHead(const std::string& rest, int& bytes) {
  bytes = 0;
  std::string text = rest;
  const size_t first = text.find_first_not_of(" \t");
  for (const char* scoped : {"class", "struct"}) {
    const size_t n = std::strlen(scoped);
    if (first != std::string::npos && text.compare(first, n, scoped) == 0 &&
        (first + n == text.size() || !std::isalnum(static_cast<unsigned char>(text[first + n])))) {
      text.erase(first, n);
      break;
    }
  }
  const size_t open = text.find('{');
  for (size_t i = 0; i < text.size() && i < open; ++i) {
    if (text[i] != ':') continue;
    if (i + 1 < text.size() && text[i + 1] == ':') {
      ++i;
      continue;
    }
    const size_t end = open == std::string::npos ? text.size() : open;
    bytes = usecase::fixedTypeSize(text.substr(i + 1, end - i - 1));
    if (bytes == 0) bytes = -1;
    return text.substr(0, i) + (open == std::string::npos ? "" : text.substr(open));
  }
  return text;
}

}  // namespace

// The keyword steps of the text of a line from `from` on, outside a body: a
// definition's kind, tag and forms, and whether its body opens here; from
// then moves past the '{' that opens it.
int CharacterAnalysis::openDefinition(const std::string& shape, const std::string& path,
                                      int lineNumber, int packing, usecase::ReadState& state,
                                      size_t& from) {
  static const struct {
    const char* word;
    StructType type;
  } kKeywords[] = {
      {"struct", STRUCT_TYPE_STRUCT}, {"enum", STRUCT_TYPE_ENUM}, {"union", STRUCT_TYPE_UNION}};
  // A declaration that ends before any body (struct Foo; friend struct Foo;
  // typedef struct Node Node;) defines nothing and waits for no brace.
  auto declarationEnd = [&shape](size_t at) {
    const size_t semicolon = shape.find(';', at);
    return semicolon < shape.find('{', at) ? semicolon : std::string::npos;
  };
  if (state.waitingForBrace && declarationEnd(from) != std::string::npos) {
    state.waitingForBrace = false;
    from = declarationEnd(from) + 1;
  }
  // The first keyword from `from` on that begins a definition.
  size_t keyword = std::string::npos;
  size_t kind = 0;
  while (true) {
    for (kind = 0; kind < sizeof(kKeywords) / sizeof(kKeywords[0]); ++kind) {
      keyword = shape.find(kKeywords[kind].word, from);
      if (keyword != std::string::npos) break;
    }
    if (keyword == std::string::npos || declarationEnd(keyword) == std::string::npos) break;
    from = declarationEnd(keyword) + 1;
  }
  size_t keywordLength = 0;
  if (keyword != std::string::npos) {
    if (mFileStruct.numStruct >= MAX_STRUCT_NUM) {
      LMVE_LOGE("out of max struct num %d, line:%s", MAX_STRUCT_NUM, shape.c_str());
      return SDK_OUT_OF_MEMORY_ERR;
    }
    if (usecase::hasAttribute(shape.substr(from))) {
      LMVE_LOGE("attribute not laid out, line %d of %s", lineNumber, path.c_str());
      return SDK_FILE_READ_ERR;
    }
    StructInfo& entry = mFileStruct.structInfo[mFileStruct.numStruct];
    entry.numStructName = 0;
    entry.structType = kKeywords[kind].type;
    mForms[mFileStruct.numStruct] = DefinitionForm();
    keywordLength = std::strlen(kKeywords[kind].word);
  }
  if (keyword == std::string::npos && !state.waitingForBrace) {
    state.insideBody = false;
    return SDK_SUCCESS;
  }

  const size_t open = shape.find('{', keyword == std::string::npos ? from : keyword);
  state.insideBody = open != std::string::npos;
  state.waitingForBrace = !state.insideBody;
  if (state.insideBody) {
    state.depth = 0;
    state.inFunction = false;
    endStatement(state);
    DefinitionForm& form = mForms[mFileStruct.numStruct];
    form.path = path;
    form.line = lineNumber;
    form.pack = packing;
    from = open + 1;
  }

  if (keyword != std::string::npos && keyword + keywordLength < shape.size()) {
    StructInfo& entry = mFileStruct.structInfo[mFileStruct.numStruct];
    DefinitionForm& form = mForms[mFileStruct.numStruct];
    // The names stand before the '{'; what follows it is the body's.
    const size_t head = keyword + keywordLength;
    std::string rest = shape.substr(head, open == std::string::npos ? open : open - head);
    form.alignment = usecase::alignasOf(rest);
    if (form.alignment < 0) {
      LMVE_LOGE("alignas not laid out, line %d of %s", lineNumber, path.c_str());
      return SDK_FILE_READ_ERR;
    }
    rest = usecase::withoutAlignas(rest);
    if (entry.structType == STRUCT_TYPE_ENUM) {
      rest = enumerationHead(rest, form.enumSize);
      if (form.enumSize < 0) {
        LMVE_LOGE("enumeration type not laid out, line %d of %s", lineNumber, path.c_str());
        return SDK_FILE_READ_ERR;
      }
    }
    const std::string tag = nameFilter(rest);
    // Its constructors are named by the tag's first word (A of A : Base).
    const std::string names = usecase::trimmed(rest);
    form.tag = names.substr(0, usecase::identifierEnd(names, 0));
    if (!tag.empty()) {
      entry.structName[0] = tag;
      entry.numStructName = 1;
    }
    return SDK_SUCCESS;
  }
  LMVE_LOGW("data buffer :%s", shape.c_str());
  return SDK_SUCCESS;
}

int CharacterAnalysis::findStruct(std::string name, int& structIndex, int& structNameIndex) {
  if (name.empty() || mFileStruct.numStruct <= 0) {
    LMVE_LOGE("structName.length %lu numStruct %d", static_cast<unsigned long>(name.size()),
              mFileStruct.numStruct);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  structIndex = -1;
  structNameIndex = -1;
  // The last definition read that carries the name wins.
  for (int i = 0; i < mFileStruct.numStruct; ++i) {
    const StructInfo& entry = mFileStruct.structInfo[i];
    for (int j = 0; j < entry.numStructName && j < MAX_STRUCT_NAME_NUM; ++j) {
      if (entry.structName[j] == name) {
        structIndex = i;
        structNameIndex = j;
        break;
      }
    }
  }
  if (structIndex >= 0 && structNameIndex >= 0) return SDK_SUCCESS;
  LMVE_LOGE("not find struct %s", name.c_str());
  return SDK_BAD_INDEX;
}

bool CharacterAnalysis::isSpreadAnalytic(std::string& line, std::string& structName,
                                         int& structIndex, int& structNameIndex) {
  return guarded("isSpreadAnalytic", false, [&]() {
    if (line.empty()) return true;
    // The declaration decides, not what follows its ';'.
    std::vector<std::string> words;
    declarationWords(line.substr(0, line.find(';')), words);
    structIndex = -1;
    structNameIndex = -1;
    for (const std::string& word : words)
      if (contains(word, "*")) return true;
    for (const std::string& word : words) {
      findStruct(word, structIndex, structNameIndex);
      if (structIndex >= 0 && structNameIndex >= 0) {
        if (mFileStruct.structInfo[structIndex].structType == STRUCT_TYPE_ENUM) return true;
        structName = word;
        return false;
      }
      for (const char* base : kBaseTypeWords)
        if (contains(word, base)) return true;
    }
    return false;
  });
}

bool CharacterAnalysis::isAnnotatingCode(StructInfo& info, int& lineIndex) {
  return guarded("isAnnotatingCode", false, [&]() {
    const int count = static_cast<int>(info.lines.size());
    if (lineIndex < 0 || lineIndex >= count) return false;
    std::vector<std::string> words;
    splitWords(info.lines[lineIndex], words, " ");
    if (words.empty()) return false;
    if (words.size() == 1) return true;
    if (words[0].compare(0, 2, "//") == 0) return true;
    if (words[0].compare(0, 2, "/*") != 0) return false;
    for (int i = lineIndex; i < count; ++i) {
      if (contains(info.lines[i], "*/")) {
        lineIndex = i;
        return true;
      }
      lineIndex = i + 1;
    }
    return false;
  });
}

bool CharacterAnalysis::checkUnionType(std::string name, int& structIndex, int& structNameIndex) {
  structIndex = -1;
  structNameIndex = -1;
  const int found = guarded("checkUnionType", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR),
                            [&]() { return findStruct(name, structIndex, structNameIndex); });
  if (found != SDK_SUCCESS) {
    LMVE_LOGE("find struct name failed, name:%s", name.c_str());
    return false;
  }
  return structIndex >= 0 && structIndex < mFileStruct.numStruct && structNameIndex >= 0 &&
         mFileStruct.structInfo[structIndex].structType == STRUCT_TYPE_UNION;
}

// ---------------------------------------------------------------------------
// Parser and node tree

std::string CharacterAnalysis::where(int structIndex, int bodyLine) const {
  if (structIndex < 0 || structIndex >= MAX_STRUCT_NUM) return "line ? of ?";
  const DefinitionForm& form = mForms[structIndex];
  const int line = bodyLine < 0 ? form.line : form.line + bodyLine + (form.sharesBraceLine ? 0 : 1);
  return "line " + std::to_string(line) + " of " +
         (form.path.empty() ? std::string("?") : form.path);
}

// What body line i of a definition is to the layout: a member, or nothing
// (blank, a declaration without storage, a line the one-word rule skips).
// A form the harness cannot lay out as the compiler does is refused.
int CharacterAnalysis::classifyBodyLine(int structIndex, int& i, BodyLine& kind) {
  StructInfo& definition = mFileStruct.structInfo[structIndex];
  const std::string shape = usecase::literalsBlanked(definition.lines[i]);
  kind = BodyLine::Skip;
  if (holdsNothing(shape)) return SDK_SUCCESS;
  const size_t end = shape.find(';');
  const std::string declaration = shape.substr(0, end);
  const char* refused = nullptr;
  int status = SDK_TYPE_NOT_DEFINE;
  if (end != std::string::npos && !holdsNothing(shape, end)) {
    refused = "more than one declaration on a line";
  } else if (usecase::hasAttribute(declaration)) {
    refused = "attribute not laid out";
  } else if (usecase::alignasOf(declaration) < 0) {
    refused = "alignas not laid out";
  } else {
    switch (usecase::storageOf(declaration, mForms[structIndex].tag)) {
      case usecase::Storage::Virtual:
        refused = "virtual member function";
        status = SDK_DATA_TYPE_ERR;
        break;
      case usecase::Storage::Macro:
        refused = "macro not laid out";
        break;
      case usecase::Storage::None:
        LMVE_LOGI("no storage, line:%s", definition.lines[i].c_str());
        return SDK_SUCCESS;
      case usecase::Storage::Data:
        break;
    }
  }
  if (refused == nullptr) {
    int commentEnd = i;
    if (isAnnotatingCode(definition, commentEnd)) {
      if (!hiddenMember(definition.lines[i])) {
        LMVE_LOGI("is annotating code and redesign the counter");
        i = commentEnd;
        return SDK_SUCCESS;
      }
      refused = "member without a blank between type and name";
    } else {
      refused = usecase::declaratorNotLaidOut(declaration);
      if (refused == nullptr) {
        kind = BodyLine::Member;
        return SDK_SUCCESS;
      }
    }
  }
  LMVE_LOGE("%s, %s: %s", refused, where(structIndex, i).c_str(), definition.lines[i].c_str());
  return status;
}

// Where a member line a node took stands: the first body line of its
// definition from the node's own on that holds the same text.
std::string CharacterAnalysis::whereMember(const NodeList& node, const std::string& line) const {
  if (node.structIndex < 0 || node.structIndex >= MAX_STRUCT_NUM) return where(-1, 0);
  const std::vector<std::string>& lines = mFileStruct.structInfo[node.structIndex].lines;
  for (size_t k = static_cast<size_t>(std::max(node.lineIndex, 0)); k < lines.size(); ++k)
    if (lines[k] == line) return where(node.structIndex, static_cast<int>(k));
  return where(node.structIndex, -1);
}

int CharacterAnalysis::getStructInfo(std::string name) {
  const int ret = structElementaryUnit(mStructInfo, name);
  if (ret != SDK_SUCCESS) {
    LMVE_LOGE("structElementaryUnit failed! ret:%s", statusName(ret));
    return ret;
  }
  printfFileStruct(mStructInfo);
  return SDK_SUCCESS;
}

NodeList* CharacterAnalysis::newNode(NodeList* parent, int structIndex, int structNameIndex,
                                     int lineIndex, const std::string& name) {
  if (mNodeCount >= kMaxParseNodes) {
    LMVE_LOGE("more than %d nodes, name:%s", kMaxParseNodes, name.c_str());
    return nullptr;
  }
  NodeList* node = makeTracked<NodeList>(__LINE__);
  if (node == nullptr) {
    LMVE_LOGE("Native new error! name:%s", name.c_str());
    return nullptr;
  }
  ++mNodeCount;
  node->structIndex = structIndex;
  node->structNameIndex = structNameIndex;
  node->lineIndex = lineIndex;
  node->parent = parent;
  try {
    node->name = name;
  } catch (...) {
    unregisterAndDelete(node);
    throw;
  }
  return node;
}

int CharacterAnalysis::structElementaryUnit(StructInfo& info, std::string name) {
  bool started = false;
  const int ret = guarded("structElementaryUnit", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR),
                          [&]() { return structElementaryUnitUnguarded(info, name, started); });
  if (ret != SDK_SUCCESS && started) {
    // Half a layout is no layout: leave nothing a caller could copy from.
    release();
    info.lines.clear();
    info.nodes.clear();
  }
  return ret;
}

int CharacterAnalysis::structElementaryUnitUnguarded(StructInfo& info, const std::string& name,
                                                     bool& started) {
  if (name.empty() || mFileStruct.numStruct < 1) {
    LMVE_LOGE("structName.length %lu, numStruct:%d", static_cast<unsigned long>(name.size()),
              mFileStruct.numStruct);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  int structIndex = -1;
  int structNameIndex = -1;
  int ret = findStruct(name, structIndex, structNameIndex);
  if (ret != SDK_SUCCESS) {
    LMVE_LOGE("findStruct failed! ret:%s", statusName(ret));
    return ret;
  }
  if (mFileStruct.structInfo[structIndex].structType == STRUCT_TYPE_ENUM) {
    LMVE_LOGE("%s is an enumeration, not a record", name.c_str());
    return SDK_DATA_TYPE_ERR;
  }

  // The results of the last parse give way to this one.
  started = true;
  release();
  info.lines.clear();
  info.nodes.clear();
  mNodeCount = 0;

  mRootNode = newNode(nullptr, -1, 0, 0, "root");
  LMVE_LOGI(" %p", static_cast<void*>(mRootNode));
  if (mRootNode == nullptr) {
    LMVE_LOGE("new node list failed");
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  mStructIndex = structIndex;
  NodeList* first = newNode(mRootNode, structIndex, structNameIndex, 0, name);
  LMVE_LOGI(" %p", static_cast<void*>(first));
  mRootNode->child = first;
  info.structName[0] = name;

  ret = first != nullptr ? walkDefinitions(info, first) : nodeFailure(mNodeCount);
  if (ret == SDK_SUCCESS) {
    tranversalNode(mRootNode);
    ret = getStructDataInfo(info, mDataInfo);
  }
  if (ret == SDK_SUCCESS) ret = checkNestedRecordsHoldData(info);
  if (ret == SDK_SUCCESS) ret = calElementOffset(info, mDataInfo);
  return ret;
}

int CharacterAnalysis::walkDefinitions(StructInfo& info, NodeList* first) {
  NodeList* current = first;
  NodeList* anchor = mRootNode;
  while (true) {
    bool descended = false;
    const int ret = visitNode(info, current, anchor, descended);
    if (ret != SDK_SUCCESS) return ret;
    if (descended) continue;
    // The next unfinished continuation, climbing from the anchor to the root.
    while (anchor != nullptr && (anchor->next == nullptr || anchor->next->finished))
      anchor = anchor->parent;
    if (anchor == nullptr) return SDK_SUCCESS;
    anchor = anchor->next;
    current = anchor;
  }
}

int CharacterAnalysis::visitNode(StructInfo& info, NodeList*& current, NodeList*& anchor,
                                 bool& descended) {
  NodeList* node = current;
  LMVE_LOGI("current node name:%s, node:%p", node->name.c_str(), static_cast<void*>(node));
  StructInfo& definition = mFileStruct.structInfo[node->structIndex];
  const int count = static_cast<int>(definition.lines.size());
  for (int i = node->lineIndex; i < count; ++i) {
    BodyLine kind = BodyLine::Member;
    const int lineStatus = classifyBodyLine(node->structIndex, i, kind);
    if (lineStatus != SDK_SUCCESS) return lineStatus;
    if (kind == BodyLine::Skip) continue;

    std::string& line = definition.lines[i];
    std::string typeWord;
    int structIndex = -1;
    int structNameIndex = -1;
    if (isSpreadAnalytic(line, typeWord, structIndex, structNameIndex)) {
      if (info.lines.size() >= kMaxMemberLines) {
        LMVE_LOGE("more than %d members, name:%s", static_cast<int>(kMaxMemberLines),
                  node->name.c_str());
        return SDK_OUT_OF_MEMORY_ERR;
      }
      node->finished = true;
      node->lines.push_back(line);
      info.lines.push_back(line);
      LMVE_LOGI("push info:%s", line.c_str());
      info.nodes.push_back(node);
      continue;
    }
    if (structIndex < 0 || structNameIndex < 0) {
      LMVE_LOGE("member of an unknown type in %s, %s: %s", node->name.c_str(),
                where(node->structIndex, i).c_str(), line.c_str());
      return SDK_TYPE_NOT_DEFINE;
    }

    if (i == count - 1 || node->next != nullptr) {
      node->finished = true;
    } else {
      NodeList* continuation =
          newNode(node, node->structIndex, node->structNameIndex, i + 1, node->name);
      if (continuation == nullptr) return nodeFailure(mNodeCount);
      LMVE_LOGI(" %p tempStructName %s", static_cast<void*>(continuation), typeWord.c_str());
      node->next = continuation;
      anchor = node;
    }
    if (node->child != nullptr) return SDK_SUCCESS;

    for (NodeList* n = node; n != nullptr; n = n->parent) {
      if (n->structIndex == structIndex) {
        LMVE_LOGE("%s holds a member of its own type through %s", typeWord.c_str(),
                  node->name.c_str());
        return SDK_DATA_TYPE_ERR;
      }
    }
    NodeList* nested = newNode(node, structIndex, structNameIndex, 0, typeWord);
    if (nested == nullptr) return nodeFailure(mNodeCount);
    LMVE_LOGI(" %p", static_cast<void*>(nested));
    node->child = nested;
    mNestedMembers[nested] = {i, usecase::alignasOf(usecase::literalsBlanked(line))};
    anchor = node;
    current = nested;
    descended = true;
    return SDK_SUCCESS;
  }
  // Nothing left in this node: it is not to be visited again.
  node->finished = true;
  return SDK_SUCCESS;
}

// A nested record without a data member is a byte of the record that holds
// it, which no member of the list stands for.
int CharacterAnalysis::checkNestedRecordsHoldData(const StructInfo& info) {
  std::set<const NodeList*> holding;
  for (NodeList* node : info.nodes)
    for (NodeList* head : instanceChain(node)) holding.insert(head);
  for (const auto& nested : mNestedMembers) {
    if (holding.count(nested.first) != 0) continue;
    const NodeList* head = nested.first;
    LMVE_LOGE("%s holds no data member, %s", head->name.c_str(),
              where(head->parent->structIndex, nested.second.line).c_str());
    return SDK_DATA_TYPE_ERR;
  }
  return SDK_SUCCESS;
}

void CharacterAnalysis::tranversalNode(NodeList* node) {
  guardedVoid("tranversalNode", [&]() {
    std::deque<NodeList*> stack;
    NodeList* n = node;
    while (n != nullptr || !stack.empty()) {
      for (; n != nullptr; n = n->child) stack.push_back(n);
      n = stack.back();
      stack.pop_back();
      LMVE_LOGI("%s", n->name.c_str());
      n = n->next;
    }
  });
}

int CharacterAnalysis::updateParentInfo(NodeList* node, int value) {
  if (node == nullptr) {
    LMVE_LOGE("node is nullptr");
    return SDK_INVALID_HANDLE_ERR;
  }
  for (NodeList* n = node->parent; n != nullptr; n = n->parent) {
    if (n->structIndex < 0 || n->structIndex >= MAX_STRUCT_NUM) continue;
    int32_t& alignment = mFileStruct.structInfo[n->structIndex].maxElemSize;
    if (alignment < value) alignment = value;
  }
  return SDK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Member records, sizes and offsets

// A member's alignment in the record that holds it: its own raised by its
// alignas, then cut to the packing the holder was defined under.
int CharacterAnalysis::placedAlignment(int alignment, int memberAlignment, int holderIndex) const {
  const int wanted = std::max(alignment, memberAlignment);
  const int pack = holderIndex >= 0 && holderIndex < MAX_STRUCT_NUM ? mForms[holderIndex].pack : 0;
  return pack > 0 ? std::min(wanted, pack) : wanted;
}

int CharacterAnalysis::leafAlignment(const StructBaseDataInfo& record,
                                     const std::string& line) const {
  return placedAlignment(alignmentOf(record), usecase::alignasOf(usecase::literalsBlanked(line)),
                         record.structIndex);
}

// Where a nested record instance starts: its record's alignment, raised by
// the alignas of the member that holds it, within the holder's packing.
int CharacterAnalysis::nestedAlignment(const NodeList* head) const {
  const auto member = mNestedMembers.find(head);
  const int memberAlignment = member == mNestedMembers.end() ? 0 : member->second.alignment;
  const int holder = head->parent != nullptr ? head->parent->structIndex : -1;
  return placedAlignment(mFileStruct.structInfo[head->structIndex].maxElemSize, memberAlignment,
                         holder);
}

// From the record that declares the member out to the top-level record, each
// is aligned at least to the member, to its own alignas, and to each record
// it holds as that record is placed in it.
void CharacterAnalysis::raiseAlignment(NodeList* node, int alignment) {
  const std::vector<NodeList*> chain = instanceChain(node);
  int a = alignment;
  for (size_t k = chain.size(); k-- > 0;) {
    const int index = chain[k]->structIndex;
    if (index < 0 || index >= MAX_STRUCT_NUM) return;
    a = std::max(a, mForms[index].alignment);
    int32_t& own = mFileStruct.structInfo[index].maxElemSize;
    if (own < a) own = a;
    const auto member = mNestedMembers.find(chain[k]);
    if (k > 0)
      a = placedAlignment(a, member == mNestedMembers.end() ? 0 : member->second.alignment,
                          chain[k - 1]->structIndex);
  }
}

namespace {

// A new member record at the end of `list`; null when it cannot be made. A
// list that cannot grow throws with the record freed.
StructBaseDataInfo* appendDataInfo(std::vector<StructBaseDataInfo*>& list) {
  StructBaseDataInfo* info = makeTracked<StructBaseDataInfo>(__LINE__);
  if (info == nullptr) return nullptr;
  info->structIndex = 0;
  info->lineIndex = 0;
  try {
    list.push_back(info);
  } catch (...) {
    unregisterAndDelete(info);  // nothing of its own yet
    throw;
  }
  return info;
}

// Cuts a member line at ';' and its first piece at blanks; false (with the
// error line) when that gives no type and name, or the line has no node.
bool memberWords(const std::string& line, bool hasNode, std::vector<std::string>& words) {
  std::vector<std::string> pieces;
  splitWords(line, pieces, ";");
  if (pieces.empty() || !hasNode) {
    LMVE_LOGE("size is error, tokens:%lu", static_cast<unsigned long>(pieces.size()));
    return false;
  }
  declarationWords(pieces[0], words);
  if (words.size() < 2) {
    LMVE_LOGE("size is error, tokenData:%lu", static_cast<unsigned long>(words.size()));
    return false;
  }
  return true;
}

// A member's type from the words before its name ('*' in the name makes a
// pointer), and its name.
void typeMember(CharacterAnalysis& analysis, const std::vector<std::string>& words,
                StructBaseDataInfo* record) {
  if (contains(words.back(), "*")) {
    record->type = DATA_TYPE_POINTER;
    record->typeSize = 8;
  } else {
    analysis.getDataValue(words, record);
  }
  record->name = words.back();
}

}  // namespace

int CharacterAnalysis::getStructDataInfo(StructInfo& info,
                                         std::vector<StructBaseDataInfo*>& dataInfo) {
  return guarded("getStructDataInfo", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR), [&]() {
    startList(dataInfo);
    int result = SDK_SUCCESS;
    auto fail = [&result](int status) {
      if (result == SDK_SUCCESS) result = status;
    };
    for (size_t c = 0; c < info.lines.size(); ++c) {
      NodeList* node = c < info.nodes.size() ? info.nodes[c] : nullptr;
      std::vector<std::string> words;
      if (!memberWords(info.lines[c], node != nullptr, words)) {
        fail(SDK_BAD_INDEX);
        continue;
      }
      LMVE_LOGI("struct index :%d struct name:%s", node->structIndex, node->name.c_str());
      StructBaseDataInfo* record = appendDataInfo(dataInfo);
      if (record == nullptr) {
        fail(SDK_MEMORY_ALLOCATE_ERR);
        continue;
      }
      typeMember(*this, words, record);
      record->structIndex = node->structIndex;
      record->lineIndex = static_cast<int32_t>(c);
      if (record->type == DATA_TYPE_NONE) {
        LMVE_LOGE("member %s has no type, %s: %s", record->name.c_str(),
                  whereMember(*node, info.lines[c]).c_str(), info.lines[c].c_str());
        fail(SDK_TYPE_NOT_DEFINE);
      }
      raiseAlignment(node, leafAlignment(*record, info.lines[c]));
    }
    return result;
  });
}

int CharacterAnalysis::getStructDataInfo(std::string line,
                                         std::vector<StructBaseDataInfo*>& dataInfo) {
  return guarded("getStructDataInfo", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR), [&]() {
    startList(dataInfo);
    std::vector<std::string> words;
    if (!memberWords(line, true, words)) return static_cast<int>(SDK_BAD_INDEX);
    StructBaseDataInfo* record = appendDataInfo(dataInfo);
    if (record == nullptr) return static_cast<int>(SDK_MEMORY_ALLOCATE_ERR);
    typeMember(*this, words, record);
    if (record->type == DATA_TYPE_NONE) {
      LMVE_LOGE("member %s has no type, line:%s", record->name.c_str(), line.c_str());
      return static_cast<int>(SDK_TYPE_NOT_DEFINE);
    }
    return static_cast<int>(SDK_SUCCESS);
  });
}

int CharacterAnalysis::calElementOffset(StructInfo& info,
                                        std::vector<StructBaseDataInfo*>& dataInfo) {
  return guarded("calElementOffset", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR), [&]() {
    // One frame per record instance open at the current member, outermost
    // first. A union's members all start where the union starts.
    struct Frame {
      NodeList* head;
      int start;
      int cursor;  // end of the last member placed
      int end;     // furthest end of any member placed
      int alignment;
      bool isUnion;
    };
    std::vector<Frame> frames;
    // Within its record: a packed record may start where its members'
    // alignment would not.
    auto place = [](const Frame& f, int alignment) {
      return f.isUnion ? f.start : f.start + roundUp(f.cursor - f.start, alignment);
    };
    auto advance = [](Frame& f, int end) {
      f.cursor = end;
      f.end = std::max(f.end, end);
    };
    auto close = [&frames, &advance]() {
      const Frame done = frames.back();
      frames.pop_back();
      const int size = roundUp(done.end - done.start, done.alignment);
      if (!frames.empty()) advance(frames.back(), done.start + size);
    };

    for (size_t i = 0; i < dataInfo.size(); ++i) {
      StructBaseDataInfo* record = dataInfo[i];
      if (record == nullptr) continue;
      const bool paired =
          record->lineIndex >= 0 && static_cast<size_t>(record->lineIndex) < info.nodes.size();
      NodeList* node = paired ? info.nodes[record->lineIndex] : nullptr;
      const std::vector<NodeList*> chain = instanceChain(node);
      size_t keep = 0;
      while (keep < frames.size() && keep < chain.size() && frames[keep].head == chain[keep])
        ++keep;
      while (frames.size() > keep) close();
      for (size_t d = frames.size(); d < chain.size(); ++d) {
        const StructInfo& definition = mFileStruct.structInfo[chain[d]->structIndex];
        const int start = frames.empty() ? 0 : place(frames.back(), nestedAlignment(chain[d]));
        frames.push_back({chain[d], start, start, start, definition.maxElemSize,
                          definition.structType == STRUCT_TYPE_UNION});
      }
      const int alignment =
          paired ? leafAlignment(*record, info.lines[record->lineIndex]) : alignmentOf(*record);
      record->offset = frames.empty() ? 0 : place(frames.back(), alignment);
      if (!frames.empty()) advance(frames.back(), record->offset + record->typeSize);
      LMVE_LOGI("index:%d,name:%s offset:%d typeSize:%d", static_cast<int>(i), record->name.c_str(),
                record->offset, record->typeSize);
    }
    return static_cast<int>(SDK_SUCCESS);
  });
}

int CharacterAnalysis::getDataValueSize(std::vector<std::string> words) {
  if (words.size() < 2) {
    LMVE_LOGE("error: %lu", static_cast<unsigned long>(words.size()));
    return 0;
  }
  const TypeRow* row = typeRow(words[words.size() - 2]);
  return row ? row->size : 4;
}

int CharacterAnalysis::getOffset(int offset, int size, int type) {
  return roundUp(offset, type == DATA_TYPE_STRING ? 8 : size);
}

int CharacterAnalysis::getPreStructSize(std::vector<StructBaseDataInfo*>& dataInfo, int index,
                                        int& startOffset) {
  return guarded("getPreStructSize", 0, [&]() {
    const int count = static_cast<int>(dataInfo.size());
    if (index < 0 || index >= count) {
      LMVE_LOGE("index is invalid, index:%d, size:%d", index, count);
      return static_cast<int>(SDK_INPUT_ARGUMENT_ERR);
    }
    const StructBaseDataInfo* last = dataInfo[index];
    if (last == nullptr) {
      LMVE_LOGE("currentInfo is nullptr");
      return 0;
    }
    if (index == 0) {
      startOffset = last->offset;
      return last->typeSize;
    }
    const int alignment = last->structIndex >= 0 && last->structIndex < MAX_STRUCT_NUM
                              ? mFileStruct.structInfo[last->structIndex].maxElemSize
                              : 0;
    if (alignment == 0) {
      LMVE_LOGE("max elem value :%d is invalid!", alignment);
      return 0;
    }
    // The record instance that declares the entry: from the tree when the
    // working record pairs the entries with nodes, else the run of entries of
    // the same definition.
    auto nodeOf = [this](const StructBaseDataInfo* info) -> NodeList* {
      if (info == nullptr || info->lineIndex < 0 ||
          static_cast<size_t>(info->lineIndex) >= mStructInfo.nodes.size())
        return nullptr;
      return mStructInfo.nodes[info->lineIndex];
    };
    const std::vector<NodeList*> lastChain = instanceChain(nodeOf(last));
    NodeList* head = lastChain.empty() ? nullptr : lastChain.back();
    auto sameInstance = [&](const StructBaseDataInfo* info) {
      if (info == nullptr) return false;
      if (head == nullptr) return info->structIndex == last->structIndex;
      const std::vector<NodeList*> chain = instanceChain(nodeOf(info));
      return std::find(chain.begin(), chain.end(), head) != chain.end();
    };
    int first = index;
    while (first > 0 && sameInstance(dataInfo[first - 1])) --first;
    int end = 0;
    for (int i = first; i <= index; ++i)
      if (dataInfo[i]) end = std::max(end, dataInfo[i]->offset + dataInfo[i]->typeSize);
    startOffset = dataInfo[first]->offset;
    return roundUp(end - startOffset, alignment);
  });
}

int CharacterAnalysis::getCurrentStructSize(int structIndex,
                                            std::vector<StructBaseDataInfo*>& dataInfo) {
  // A record parsed without data members still takes a byte, rounded up to
  // its own alignment.
  if (dataInfo.empty() && &dataInfo == &mDataInfo && mRootNode != nullptr &&
      structIndex == mStructIndex && structIndex >= 0 && structIndex < mFileStruct.numStruct &&
      mFileStruct.structInfo[structIndex].structType != STRUCT_TYPE_ENUM)
    return roundUp(1, std::max(mFileStruct.structInfo[structIndex].maxElemSize,
                               mForms[structIndex].alignment));
  if (dataInfo.empty()) {
    LMVE_LOGE("data size is invalid! size:%d", 0);
    return 0;
  }
  if (dataInfo.back() == nullptr) {
    LMVE_LOGE("baseInfo is nullptr");
    return 0;
  }
  if (structIndex < 0 || structIndex >= mFileStruct.numStruct) {
    LMVE_LOGE("struct index:%d is invalid, numStruct:%d", structIndex, mFileStruct.numStruct);
    return 0;
  }
  // The furthest end, not the last member's: in a union the last member
  // need not be the longest.
  int total = 0;
  for (const StructBaseDataInfo* info : dataInfo)
    if (info) total = std::max(total, info->offset + info->typeSize);
  const int alignment = mFileStruct.structInfo[structIndex].maxElemSize;
  if (alignment == 0) {
    LMVE_LOGE("maxElemSize:%d is invalid.", alignment);
    return total;
  }
  return roundUp(total, alignment);
}

bool CharacterAnalysis::checkFatherNode(NodeList* node, int structIndex) {
  if (node == nullptr || structIndex < 0) {
    LMVE_LOGE("input node info is :%p. structIndex is %d", static_cast<void*>(node), structIndex);
    return false;
  }
  for (NodeList* n = node->parent; n != nullptr; n = n->parent) {
    if (n->structIndex == structIndex) {
      LMVE_LOGI("struceIndex:%d is the parent node struct index:%d", structIndex,
                node->structIndex);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Unions

int CharacterAnalysis::getStatementDataInfoSize(std::string line) {
  return guarded("getStatementDataInfoSize", 0, [&]() {
    std::vector<std::string> pieces;
    splitWords(line, pieces, ";");
    if (pieces.empty()) return 0;
    std::vector<std::string> words;
    declarationWords(pieces[0], words);
    if (words.size() < 2) return 0;
    if (contains(words.back(), "*")) return 8;
    // An enumeration is as wide as its values make it.
    const std::string& typeWord = words[words.size() - 2];
    int index = -1;
    int nameIndex = -1;
    if (typeRow(typeWord) == nullptr && findStruct(typeWord, index, nameIndex) == SDK_SUCCESS &&
        mFileStruct.structInfo[index].structType == STRUCT_TYPE_ENUM)
      return enumerationBytes(index, nullptr);
    return getDataValueSize(words);
  });
}

int CharacterAnalysis::getUnionInfo(int structIndex, int structNameIndex) {
  const int ret = guarded("getUnionInfo", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR),
                          [&]() { return getUnionInfoUnguarded(structIndex, structNameIndex); });
  if (ret == SDK_MEMORY_ALLOCATE_ERR) release();
  return ret;
}

int CharacterAnalysis::getUnionInfoUnguarded(int structIndex, int structNameIndex) {
  if (structIndex < 0 || structNameIndex < 0 || structIndex >= mFileStruct.numStruct) {
    LMVE_LOGE("struct Index:%d, mFileStruct.numStruct:%d,structNameIndex:%d", structIndex,
              mFileStruct.numStruct, structNameIndex);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  StructInfo& definition = mFileStruct.structInfo[structIndex];
  if (definition.structType != STRUCT_TYPE_UNION) {
    LMVE_LOGE("input struct index:%d is not union", structIndex);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // The chosen member replaces the results of the last parse.
  release();

  UnionInfo members;
  const int count = static_cast<int>(definition.lines.size());
  for (int i = 0; i < count; ++i) {
    BodyLine kind = BodyLine::Member;
    const int lineStatus = classifyBodyLine(structIndex, i, kind);
    if (lineStatus != SDK_SUCCESS) return lineStatus;
    if (kind == BodyLine::Skip) continue;
    std::string line = definition.lines[i];
    std::string typeWord;
    int index = -1;
    int nameIndex = -1;
    if (isSpreadAnalytic(line, typeWord, index, nameIndex)) {
      members.statements.push_back(line);
      members.isBaseStatement.push_back(true);
      members.structNames.emplace_back();
    } else if (index >= 0 && index < mFileStruct.numStruct && nameIndex >= 0) {
      members.statements.push_back(line);
      members.isBaseStatement.push_back(false);
      members.structNames.push_back(typeWord);
    } else {
      LMVE_LOGE("member of an unknown type in union %d, %s: %s", structIndex,
                where(structIndex, i).c_str(), line.c_str());
      return SDK_TYPE_NOT_DEFINE;
    }
  }
  if (members.statements.empty()) {
    LMVE_LOGE("union %d has no member", structIndex);
    return SDK_DATA_TYPE_ERR;
  }

  int maxIndex = 0;
  int maxSize = 0;
  for (size_t k = 0; k < members.statements.size(); ++k) {
    int size = 0;
    if (members.isBaseStatement[k]) {
      size = getStatementDataInfoSize(members.statements[k]);
    } else {
      const int ret = getStructInfo(members.structNames[k]);
      if (ret != SDK_SUCCESS) {
        LMVE_LOGE("get struct info failed. result:%s", statusName(ret));
        return ret;
      }
      size = getCurrentStructSize(mStructIndex, mDataInfo);
      release();
    }
    if (size > maxSize) {
      maxSize = size;
      maxIndex = static_cast<int>(k);
    }
  }
  LMVE_LOGI("max elem index:%d, size:%d", maxIndex, maxSize);

  int result;
  if (members.isBaseStatement[maxIndex]) {
    result = getStructDataInfo(members.statements[maxIndex], mDataInfo);
  } else {
    LMVE_LOGI("max elem index:%d, name:%s", maxIndex, members.structNames[maxIndex].c_str());
    result = getStructInfo(members.structNames[maxIndex]);
  }
  if (result != SDK_SUCCESS) {
    LMVE_LOGE("get struct info failed. result:%s", statusName(result));
    release();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Values

void CharacterAnalysis::drawValue(void* value, int32_t type, double r) {
  switch (type) {
    case DATA_TYPE_INT8:
      return store(value, saturate<int8_t>(r * 255 - 128));
    case DATA_TYPE_UINT8:
      return store(value, saturate<uint8_t>(r * 255));
    case DATA_TYPE_INT16:
      return storeBounded<int16_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_UINT16:
      return storeBounded<uint16_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_INT32:
      return storeBounded<int32_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_UINT32:
      return storeBounded<uint32_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_INT64:
      return storeBounded<int64_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_UINT64:
      return storeBounded<uint64_t>(value, r, mMaxValue, mMinValue);
    case DATA_TYPE_FLOAT: {
      const float b = static_cast<float>(mMinValue);
      const float d = static_cast<float>(mMaxValue) - b;
      return store(value, static_cast<float>(r * static_cast<double>(d) + static_cast<double>(b)));
    }
    case DATA_TYPE_DOUBLE: {
      const double b = static_cast<double>(mMinValue);
      return store(value, (static_cast<double>(mMaxValue) - b) * r + b);
    }
    case DATA_TYPE_BOOL:
      return store(value, static_cast<uint8_t>(r != 0.0 ? 1 : 0));
    default:
      break;
  }
  const int definition = type - DATA_TYPE_ENUM_BASE;
  if (type < DATA_TYPE_ENUM_BASE || definition >= MAX_STRUCT_NUM) {
    LMVE_LOGE("type: %d", type);
    return;
  }
  StructInfo& info = mFileStruct.structInfo[definition];
  std::vector<int64_t> values;
  const int size = info.structType == STRUCT_TYPE_ENUM ? enumerationBytes(definition, &values) : 4;
  const int count = enumeratorCount(info);
  int position = static_cast<int>(r * count);
  if (count > 0) position = std::min(position, count - 1);
  LMVE_LOGI("enum index:%d", position);
  // The value the compiler gives the enumerator, in the enumeration's width.
  const int64_t v =
      position < static_cast<int>(values.size()) ? values[position] : getEnumValue(info, position);
  const uint64_t bits = static_cast<uint64_t>(v);
  switch (size) {
    case 1:
      return store(value, static_cast<uint8_t>(bits));
    case 2:
      return store(value, static_cast<uint16_t>(bits));
    case 8:
      return store(value, bits);
    default:
      return store(value, static_cast<uint32_t>(bits));
  }
}

// Bytes of enumeration structIndex: its fixed type's, else those of the type
// the compiler picks for its values; 0, logged, when the harness cannot tell.
// values, when given, receives the enumerators' values (bit patterns of 64
// bits), left empty when they cannot be computed.
int CharacterAnalysis::enumerationBytes(int structIndex, std::vector<int64_t>* values) {
  const StructInfo& info = mFileStruct.structInfo[structIndex];
  std::vector<int> lineOf;
  const std::vector<std::string> items = enumerators(info, &lineOf);
  std::vector<usecase::EnumValue> computed;
  size_t failed = 0;
  const bool known = usecase::evaluateEnumerators(items, computed, failed);
  if (values != nullptr && known)
    for (usecase::EnumValue v : computed) values->push_back(static_cast<int64_t>(v));
  const int fixed = mForms[structIndex].enumSize;
  if (fixed > 0) return fixed;
  if (!known) {
    LMVE_LOGE("enumerator not evaluated, %s: %s", where(structIndex, lineOf[failed]).c_str(),
              items[failed].c_str());
    return 0;
  }
  const int size = usecase::enumerationSize(computed);
  if (size == 0)
    LMVE_LOGE("no integer type holds enumeration %s, %s", info.structName[0].c_str(),
              where(structIndex, -1).c_str());
  return size;
}

void CharacterAnalysis::getDataValue(std::vector<std::string> words, StructBaseDataInfo* info) {
  guardedVoid("getDataValue", [&]() {
    const size_t n = words.size();
    if (n < 2 || info == nullptr) {
      LMVE_LOGE("error: %lu value %p", static_cast<unsigned long>(n), static_cast<void*>(info));
      return;
    }
    double r = 0.0;
    getRandomValue(r);
    const std::string& typeWord = words[n - 2];
    const std::string qualifier = n >= 3 ? words[n - 3] : std::string();
    auto isUnsigned = [&](const char* unsignedName) {
      return n >= 3 && (contains(qualifier, "unsigned") ||
                        (unsignedName && contains(qualifier, unsignedName)));
    };

    int32_t code = DATA_TYPE_NONE;
    int32_t size = 0;
    const TypeRow* row = typeRow(typeWord);
    if (row == nullptr) {
      int index = -1;
      int nameIndex = -1;
      findStruct(typeWord, index, nameIndex);
      if (index < 0) {
        LMVE_LOGE("error: %s not find", typeWord.c_str());
        return;
      }
      code = DATA_TYPE_ENUM_BASE + index;
      size = 4;
      if (mFileStruct.structInfo[index].structType == STRUCT_TYPE_ENUM) {
        size = enumerationBytes(index, nullptr);
        if (size == 0) return;
      }
    } else {
      switch (row->kind) {
        case Kind::Pointer:
          info->type = DATA_TYPE_POINTER;
          info->typeSize = 8;
          return;
        case Kind::Void:
          info->type = DATA_TYPE_POINTER;
          info->typeSize = 0;
          return;
        case Kind::String:
          info->type = DATA_TYPE_STRING;
          info->typeSize = 24;
          return;
        case Kind::Bool:
          code = DATA_TYPE_BOOL;
          break;
        case Kind::Int16:
          code = isUnsigned("uint16") ? DATA_TYPE_UINT16 : DATA_TYPE_INT16;
          break;
        case Kind::Int8:
          code = isUnsigned("uint8") ? DATA_TYPE_UINT8 : DATA_TYPE_INT8;
          break;
        case Kind::Int64:
          code = isUnsigned(nullptr) ? DATA_TYPE_UINT64 : DATA_TYPE_INT64;
          break;
        case Kind::Int32:
          code = isUnsigned("uint32") ? DATA_TYPE_UINT32 : DATA_TYPE_INT32;
          break;
        case Kind::Double:
          code = DATA_TYPE_DOUBLE;
          break;
        case Kind::Float:
          code = DATA_TYPE_FLOAT;
          break;
      }
      size = row->size;
    }

    unsigned char* storage = makeTrackedBytes(static_cast<size_t>(size), __LINE__);
    if (storage == nullptr) {
      LMVE_LOGE("malloc error");
      return;
    }
    // The record owns the block before anything else can fail.
    info->value = storage;
    info->type = code;
    info->typeSize = size;
    drawValue(storage, code, r);
  });
}

void CharacterAnalysis::getDataValue(void* value, int32_t& type) {
  if (value == nullptr) {
    LMVE_LOGE("value %p", value);
    return;
  }
  double r = 0.0;
  getRandomValue(r);
  if (type == DATA_TYPE_STRING || type == DATA_TYPE_POINTER) {
    type = DATA_TYPE_POINTER;
    return;
  }
  if (!storesValue(type)) {
    LMVE_LOGE("type: %d", type);
    return;
  }
  guardedVoid("getDataValue", [&]() { drawValue(value, type, r); });
}

int CharacterAnalysis::getEnumLineValue(std::string line, int& value) {
  return guarded("getEnumLineValue", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR), [&]() {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return static_cast<int>(SDK_FAILURE);
    size_t end = line.find(',');
    if (end == std::string::npos) end = line.find("//");
    if (end == std::string::npos) end = line.find("/*");
    if (end == std::string::npos) end = line.find('\r');
    if (end == std::string::npos) end = line.size();
    value = leadingInt(end > equals ? line.substr(equals + 1, end - equals - 1)
                                    : line.substr(equals + 1));
    return static_cast<int>(SDK_SUCCESS);
  });
}

int CharacterAnalysis::enumeratorCount(const StructInfo& info) {
  return static_cast<int>(enumerators(info).size());
}

int CharacterAnalysis::getEnumValue(StructInfo& info, int position) {
  return guarded("getEnumValue", position, [&]() {
    const std::vector<std::string> items = enumerators(info);
    const int count = static_cast<int>(items.size());
    if (position < 0 || position >= count) {
      LMVE_LOGE("current index:%d size:%d", position, count);
      return position;
    }
    int result = position;
    if (getEnumLineValue(items[position], result) == SDK_SUCCESS) return result;
    for (int j = position - 1; j >= 0; --j) {
      int v = j;
      if (getEnumLineValue(items[j], v) == SDK_SUCCESS) {
        LMVE_LOGI("find the lastest value:%d lastestLineNum:%d", v, j);
        return static_cast<int32_t>(static_cast<int64_t>(v) + (position - j));
      }
    }
    return position;
  });
}

std::vector<StructBaseDataInfo*>* CharacterAnalysis::getDataInfo() {
  for (StructBaseDataInfo* info : mDataInfo)
    if (info) getDataValue(info->value, info->type);
  return &mDataInfo;
}

int CharacterAnalysis::getDataInfo(std::vector<StructBaseDataInfo*>& dataInfo) {
  return guarded("getDataInfo", static_cast<int>(SDK_MEMORY_ALLOCATE_ERR), [&]() {
    dataInfo.clear();
    for (StructBaseDataInfo* info : mDataInfo) {
      if (info == nullptr) continue;
      getDataValue(info->value, info->type);
      dataInfo.push_back(info);
    }
    return static_cast<int>(SDK_SUCCESS);
  });
}

int CharacterAnalysis::getElementValue(void* dst, std::string name, int length,
                                       std::vector<StructBaseDataInfo*> dataInfo) {
  if (dataInfo.empty()) {
    LMVE_LOGI("data info size error:%d", 0);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  if (dst == nullptr || length <= 0) {
    LMVE_LOGE("output buffer %p length %d", dst, length);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  LMVE_LOGI("input name:%s inputPtr:%p, length:%d", name.c_str(), dst, length);
  // The name after the last '.' or "->" of a path.
  const size_t cut = name.find_last_of(".->");
  const char* leaf = name.c_str() + (cut == std::string::npos ? 0 : cut + 1);
  for (const StructBaseDataInfo* info : dataInfo) {
    if (info == nullptr || info->name != leaf || info->typeSize != length) continue;
    if (info->value) std::memcpy(dst, info->value, static_cast<size_t>(length));
    break;
  }
  return SDK_SUCCESS;
}

int CharacterAnalysis::copyDataInfoToStruct(void* dst, size_t dstSize,
                                            std::vector<StructBaseDataInfo*> dataInfo) {
  if (dst == nullptr) {
    LMVE_LOGE("input struct is nullptr");
    return SDK_INPUT_BUFFER_NULL_ERR;
  }
  auto copies = [](const StructBaseDataInfo* info) {
    return info && info->type != DATA_TYPE_STRING && info->type != DATA_TYPE_POINTER;
  };
  // Every member is checked before the first byte is written.
  for (const StructBaseDataInfo* info : dataInfo) {
    if (!copies(info)) continue;
    if (info->offset < 0 || info->typeSize < 0 ||
        static_cast<uint64_t>(info->offset) + static_cast<uint64_t>(info->typeSize) > dstSize) {
      LMVE_LOGE("member %s at offset %d of %d bytes does not fit %lu bytes", info->name.c_str(),
                info->offset, info->typeSize, static_cast<unsigned long>(dstSize));
      return SDK_INDEX_OUT_OF_BOUNDS_ERR;
    }
  }
  for (StructBaseDataInfo* info : dataInfo) {
    if (info == nullptr) continue;
    if (!copies(info)) {
      LMVE_LOGI("no copy dataInfo name:%s", info->name.c_str());
      continue;
    }
    unsigned char* at = static_cast<unsigned char*>(dst) + info->offset;
    if (info->value && info->typeSize > 0)
      std::memcpy(at, info->value, static_cast<size_t>(info->typeSize));
    LMVE_LOGI("buffer:%p, offset:%d, name:%s", static_cast<void*>(at), info->offset,
              info->name.c_str());
    printfStructBaseDataInfo(info);
  }
  return SDK_SUCCESS;
}
