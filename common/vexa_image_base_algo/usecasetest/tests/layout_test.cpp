// Member records, offsets and record sizes on small records whose layout is
// worked out by hand, and the choice of a union's largest member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;
using Strings = std::vector<std::string>;

// One expected parse. members lists mDataInfo in order, with a nested record's own members
// standing in its place; offsets count from the start of the outer record; size is what
// getCurrentStructSize gives.
struct LayoutCase {
  const char* what;
  const char* text;
  const char* name;
  Strings members;
  std::vector<int> offsets;
  int size;
};

// Trace of the second case: U holds a double, so it is aligned to 8. a is at 0, U's s at 8, d at
// 16, and z follows U's end at 24; T's 28 bytes round up to 32. In the fourth case P is 12 bytes,
// so the second P's members repeat at 12, 16 and 20.
TEST_F(HarnessTest, OffsetsAndSizesOfNestedRecords) {
  // Trace of the union-in-record case: Q is a 0, b 2, c 4, 6 bytes aligned to 2. V takes int's
  // alignment and rounds to 8, so e sits at 8 and S is 12.
  const LayoutCase cases[] = {
      {"padding before wider members",
       "struct S {\n  uint8 a;\n  int32 b;\n  double c;\n};\n",
       "S",
       {"a", "b", "c"},
       {0, 4, 8},
       16},
      {"nested record aligned to its widest member",
       "struct U {\n  short s;\n  double d;\n};\nstruct T {\n  char a;\n  U u;\n  int z;\n};\n",
       "T",
       {"a", "s", "d", "z"},
       {0, 8, 16, 24},
       32},
      {"nested record first",
       "struct N {\n  double d;\n  char c1;\n  char c2;\n};\nstruct S {\n  N n;\n  int z;\n};\n",
       "S",
       {"d", "c1", "c2", "z"},
       {0, 8, 9, 16},
       24},
      // Each instance of a record is laid out whole, also right after
      // another of the same type.
      {"two instances in a row",
       "struct P {\n  char c;\n  int i;\n  char d;\n};\nstruct O {\n  P p1;\n  P p2;\n};\n",
       "O",
       {"c", "i", "d", "c", "i", "d"},
       {0, 4, 8, 12, 16, 20},
       24},
      // A member after a nested record follows that record's end, at its
      // own alignment.
      {"member after a nested record",
       "struct In {\n  char c;\n};\nstruct Mid {\n  In in;\n  char x;\n  double d;\n};\n"
       "struct Out {\n  Mid m;\n};\n",
       "Out",
       {"c", "x", "d"},
       {0, 1, 8},
       16},
      {"records closing two levels at once",
       "struct Core {\n  double d;\n};\nstruct Mid {\n  char a;\n  Core core;\n};\n"
       "struct Out {\n  Mid m;\n  char x;\n};\n",
       "Out",
       {"a", "d", "x"},
       {0, 8, 16},
       24},
      // The members of a union share its start; the union takes the space
      // of its largest member.
      {"union inside a record",
       "union U {\n  int i;\n  double d;\n  char c;\n};\nstruct S {\n  char c0;\n  U u;\n  char "
       "e;\n};\n",
       "S",
       {"c0", "i", "d", "c", "e"},
       {0, 8, 8, 8, 16},
       24},
      {"record inside a union inside a record",
       "struct Q {\n  char a;\n  short b;\n  char c;\n};\nunion V {\n  Q q;\n  int i;\n};\n"
       "struct S {\n  V v;\n  char e;\n};\n",
       "S",
       {"a", "b", "c", "i", "e"},
       {0, 2, 4, 0, 8},
       12},
      {"union asked for itself",
       "union U {\n  char c;\n  double d;\n};\n",
       "U",
       {"c", "d"},
       {0, 0},
       8},
      {"pointers, with the star on either word",
       "struct S {\n  char c;\n  char *name;\n  const char* text;\n  void* any;\n};\n",
       "S",
       {"c", "*name", "text", "any"},
       {0, 8, 16, 24},
       32},
      // Deliberate: an array is one element, its length stays in the name.
      {"array",
       "struct S {\n  char c;\n  int values[4];\n  char d;\n};\n",
       "S",
       {"c", "values[4]", "d"},
       {0, 4, 8},
       12},
  };
  // harnesstest::parse reads the folder before parsing the named record, so a failed read fails
  // this assertion too.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderFolder folder(c.text);
    Harness h;
    ASSERT_EQ(harnesstest::parse(h, folder, c.name), SDK_SUCCESS);
    EXPECT_EQ(h.memberNames(), c.members);
    EXPECT_EQ(h.offsets(), c.offsets);
    EXPECT_EQ(h.size(), c.size);
  }
}

// Comments, declarations that take no storage, packing, explicit alignment
// and wide enumerations, each against the offsets and size the compiler
// gives the same text.
TEST_F(HarnessTest, DeclarationFormsAreLaidOutAsTheCompilerDoes) {
  // Packing traces. Under pack 1, P is c 0, i 1, d 5, 13 bytes; placed at 1 in S, it puts s at 14,
  // and S is 16. Under pack(2), the natural N is aligned to 2, not 8, so it starts at 10 in Q, and
  // Q is 26. A trailing backslash continues a line comment, so int b is never laid out.
  const LayoutCase cases[] = {
      {"closing brace inside trailing comments",
       "struct S {\n  int a;  // a } here\n  double d;  /* } */\n  char c;\n};\n",
       "S",
       {"a", "d", "c"},
       {0, 8, 16},
       24},
      {"block comment after a member running over the next lines",
       "struct S {\n  int a; /* note that\n     runs on } */\n  char c; /* and\n  */ short "
       "s;\n};\n",
       "S",
       {"a", "c", "s"},
       {0, 4, 6},
       8},
      {"line comment continued by a backslash",
       "struct S {\n  int a;  // note \\\n  int b;\n  char c;\n};\n",
       "S",
       {"a", "c"},
       {0, 4},
       8},
      {"comment before a member on its line",
       "struct S {\n  /* first */ int a;\n  char c;\n};\n",
       "S",
       {"a", "c"},
       {0, 4},
       8},
      {"comment markers inside literals",
       "#define OPEN \"/*\"\n#define QUOTE '\"'\nstruct S {\n  int a;\n  char c;\n};\n"
       "#define CLOSE \"*/ }\"\n",
       "S",
       {"a", "c"},
       {0, 4},
       8},
      {"static members and member functions",
       "struct S {\n  static int count;\n  char c;\n  int size() const;\n"
       "  static const int kMax = 4;\n  double d;\n  S();\n  ~S();\n"
       "  bool operator==(const S& o) const;\n  int get() const { return c; }\n"
       "  void set(int v) {\n    c = v;\n  }\n  int (*fn)(int);\n  int i;\n};\n",
       "S",
       {"c", "d", "(*fn)(int)", "i"},
       {0, 8, 16, 24},
       32},
      {"declarations without storage over several lines",
       "struct S {\n  char c;\n  void configure(int width,\n                 int height);\n"
       "  static\n  int count;\n  void set(int a,\n           int b) {\n    c = a + b;\n  }\n"
       "  int i;\n  S() : c(0), i(1) {}\n  struct N;\n  friend class F;\n};\nstruct N {\n  int "
       "n;\n};\n",
       "S",
       {"c", "i"},
       {0, 4},
       8},
      {"tagged types declared inside a record, no member of them",
       "struct S {\n  char c;\n  struct Inner {\n    double d;\n  };\n  enum K {\n    X = "
       "0x100000000\n  };\n  int i;\n};\n",
       "S",
       {"c", "i"},
       {0, 4},
       8},
      {"packed record inside a natural one",
       "#pragma pack(push, 1)\nstruct P {\n  char c;\n  int i;\n  double d;\n};\n#pragma "
       "pack(pop)\n"
       "struct S {\n  char c;\n  P p;\n  short s;\n};\n",
       "S",
       {"c", "c", "i", "d", "s"},
       {0, 1, 2, 6, 14},
       16},
      {"natural record inside a packed one",
       "struct N {\n  char c;\n  double d;\n};\n#pragma pack(2)\n"
       "struct Q {\n  char c;\n  double d;\n  N n;\n};\n#pragma pack()\n",
       "Q",
       {"c", "d", "c", "d"},
       {0, 2, 10, 18},
       26},
      {"explicit alignment of members and records",
       "struct alignas(16) A {\n  char c;\n};\n"
       "struct S {\n  char c;\n  alignas(8) int i;\n  A a;\n  alignas(32) char z;\n};\n",
       "S",
       {"c", "i", "c", "z"},
       {0, 8, 16, 32},
       64},
      {"explicit alignment under packing",
       "#pragma pack(push, 1)\nstruct Q {\n  char c;\n  alignas(16) int i;\n  char e;\n};\n"
       "#pragma pack(pop)\nstruct R {\n  char c;\n  alignas(8) Q q;\n};\n",
       "R",
       {"c", "c", "i", "e"},
       {0, 8, 9, 13},
       16},
      {"enumerations wider than 32 bits",
       "enum Big {\n  SMALL = 1,\n  LARGE = 0x100000000\n};\n"
       "enum Mixed {\n  NEG = -1,\n  TOP = 0xffffffff\n};\n"
       "enum Wide {\n  W0 = 0xffffffff\n};\n"
       "struct S {\n  char c;\n  Big b;\n  char d;\n  Mixed m;\n  Wide w;\n  char e;\n};\n",
       "S",
       {"c", "b", "d", "m", "w", "e"},
       {0, 8, 16, 24, 32, 36},
       40},
      {"enumerations of a fixed type",
       "enum class Small : uint8_t {\n  A,\n  B\n};\nenum Half : short {\n  H\n};\n"
       "enum Large : unsigned long long {\n  X\n};\n"
       "struct S {\n  char c;\n  Small s;\n  Half h;\n  Large l;\n};\n",
       "S",
       {"c", "s", "h", "l"},
       {0, 1, 2, 8},
       16},
      {"members with default initializers",
       "struct S {\n  char c;\n  uint32_t mask = (1u << 3);\n  int m = static_cast<int>(1);\n"
       "  float f = float(1);\n  int a = 3;\n  char b{4};\n  double d = {1.0};\n"
       "  int t = 1 ? 2 : 3;\n};\n",
       "S",
       {"c", "mask", "m", "f", "a", "b", "d", "t"},
       {0, 4, 8, 12, 16, 20, 24, 32},
       40},
      // Deliberate: one element, its length kept in the name.
      {"array length in parentheses",
       "struct S {\n  char c;\n  int a[(4)];\n  char d;\n};\n",
       "S",
       {"c", "a[(4)]", "d"},
       {0, 4, 8},
       12},
      {"function pointers with named parameters",
       "struct S {\n  char c;\n  void (*cb)(void* ctx, int code);\n  int (*fn)(int a, int b) = "
       "nullptr;\n  char d;\n};\n",
       "S",
       {"c", "(*cb)(void* ctx, int code)", "(*fn)(int a, int b)", "d"},
       {0, 8, 16, 24},
       32},
      {"text on the lines of the braces",
       "enum Big {\n  SMALL = 1,\n  LARGE = 0x100000000 };\nenum Color { RED, GREEN };\n"
       "struct One { int i; };\nstruct S {\n  char c;\n  Big b;\n  Color k;\n  One o;\n"
       "  int i; };\n",
       "S",
       {"c", "b", "k", "i", "i"},
       {0, 8, 16, 20, 24},
       32},
      {"later declarations of a defined record",
       "struct Foo {\n  char c;\n  int i;\n};\nstruct Foo;\nclass Bar {\n  double d;\n};\n"
       "class Baz {\n  friend struct Foo;\n};\nclass Qux {\n  double q;\n};\n",
       "Foo",
       {"c", "i"},
       {0, 4},
       8},
      {"record without data members",
       "struct E {\n  void f();\n  static int count;\n};\n",
       "E",
       {},
       {},
       1},
      {"record without data members, aligned", "struct alignas(8) E {};\n", "E", {}, {}, 8},
      {"pack pragmas of a dead branch",
       "#if 0\n#pragma pack(push, 1)\n#endif\nstruct S {\n  char c;\n  int i;\n};\n"
       "#if 0\n#pragma pack(pop)\n#endif\n",
       "S",
       {"c", "i"},
       {0, 4},
       8},
      {"the live branch of #if 1 and #else",
       "#if 1\nstruct S {\n  char c;\n  double d;\n};\n#else\nstruct S {\n  char c;\n};\n"
       "#endif\n",
       "S",
       {"c", "d"},
       {0, 8},
       16},
      {"the live branch inside a record",
       "struct S {\n  char c;\n#if 0\n  double d;\n#elif 1\n  int i;\n#else\n  short s;\n"
       "#endif\n};\n",
       "S",
       {"c", "i"},
       {0, 4},
       8},
      {"include guard",
       "// defs\n#ifndef DEFS_H\n#define DEFS_H\n#pragma pack(push, 2)\nstruct S {\n  char c;\n"
       "  int i;\n};\n#pragma pack(pop)\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
       "int f(struct S* s);\n#ifdef __cplusplus\n}\n#endif\n#endif  // DEFS_H\n",
       "S",
       {"c", "i"},
       {0, 2},
       6},
  };
  // Enumeration trace: Big needs more than 32 bits, and Mixed holds both -1 and 0xffffffff, so
  // each takes 8 bytes, at 8 and 24. Wide, holding only 0xffffffff, fits 4 bytes at 32; e at 36
  // rounds S to 40. A record without data members is 1 byte, or 8 under alignas(8).
  for (const LayoutCase& c : cases) {
    // Explicit alignment trace: i moves to 8, A (aligned to 16) to 16, z to 32, and S rounds to
    // 64. Under pack(1), Q's alignas(16) int still sits one byte after c, while alignas(8) on q
    // places it at 8 in R.
    SCOPED_TRACE(c.what);
    HeaderFolder folder(c.text);
    Harness h;
    ASSERT_EQ(harnesstest::parse(h, folder, c.name), SDK_SUCCESS);
    EXPECT_EQ(h.memberNames(), c.members);
    EXPECT_EQ(h.offsets(), c.offsets);
    EXPECT_EQ(h.size(), c.size);
  }
}

// An alignment raised by an earlier parse still reaches every record that
// holds the nested one in a later parse.
TEST_F(HarnessTest, AlignmentReachesEveryEnclosingRecordWhateverTheParseOrder) {
  // Expected layout of A: c 0, M1's d 8, x 16, M2's c 24 and d 32, size 40. M2 is never parsed
  // alone, yet its maxElemSize is 8 after A's parse, the alignment of the B it holds.
  HeaderFolder folder(
      "struct B {\n  double d;\n};\n"
      "struct M1 {\n  B b;\n};\n"
      "struct M2 {\n  char c;\n  B b;\n};\n"
      "struct A {\n  char c;\n  M1 m1;\n  char x;\n  M2 m2;\n};\n");
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  // B and M1 are parsed before A, so A's result shows that earlier parses do not change its
  // layout.
  for (const char* earlier : {"B", "M1"}) ASSERT_EQ(h.getStructInfo(earlier), SDK_SUCCESS);
  ASSERT_EQ(h.getStructInfo("A"), SDK_SUCCESS);
  EXPECT_EQ(h.offsets(), (std::vector<int>{0, 8, 16, 24, 32}));
  EXPECT_EQ(h.size(), 40);
  EXPECT_EQ(h.mFileStruct.structInfo[h.indexOf("M2")].maxElemSize, 8);
}

TEST_F(HarnessTest, SizeHelpers) {
  HeaderFolder folder(
      "struct U {\n  short s;\n  double d;\n};\nstruct T {\n  char a;\n  U u;\n  int z;\n};\n");
  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "T"), SDK_SUCCESS);
  // getPreStructSize on T's member 2, d, gives 16 with start 8: U's size and offset. On member 0
  // it gives a's own size, 1, at 0. An index outside 0..3 is an argument error and leaves start at
  // 5.
  int start = -1;
  EXPECT_EQ(h.getPreStructSize(h.mDataInfo, 2, start), 16);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(h.getPreStructSize(h.mDataInfo, 0, start), 1);
  EXPECT_EQ(start, 0);
  start = 5;
  EXPECT_EQ(h.getPreStructSize(h.mDataInfo, 4, start), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(h.getPreStructSize(h.mDataInfo, -1, start), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(start, 5);

  // getCurrentStructSize gives 0 for an empty list and for an index that names no entry.
  std::vector<StructBaseDataInfo*> empty;
  EXPECT_EQ(h.getCurrentStructSize(h.mStructIndex, empty), 0);
  EXPECT_EQ(h.getCurrentStructSize(99, h.mDataInfo), 0);

  // getOffset rounds offset up for the type: 13 becomes 16 for a 4-byte int. A 24-byte string is
  // aligned to 8 and also goes to 16; a pointer given size 0 stays at 13; 16 is already aligned
  // for a double.
  const struct {
    int offset, size, type, expected;
  } offsets[] = {{13, 4, DATA_TYPE_INT32, 16},
                 {13, 24, DATA_TYPE_STRING, 16},
                 {13, 0, DATA_TYPE_POINTER, 13},
                 {16, 8, DATA_TYPE_DOUBLE, 16}};
  for (const auto& c : offsets)
    EXPECT_EQ(h.getOffset(c.offset, c.size, c.type), c.expected) << c.offset << " " << c.size;

  // getDataValueSize takes the words of a declaration, the name last. A lone word that names no
  // type gives 0, as void does.
  const struct {
    Strings words;
    int size;
  } sizes[] = {{{"char*", "p"}, 8},        {{"unsigned", "short", "s"}, 2},
               {{"size_t", "n"}, 4},       {{"std::string", "s"}, 24},
               {{"void", "v"}, 0},         {{"BOOL", "b"}, 1},
               {{"long", "long", "n"}, 8}, {{"x"}, 0}};
  for (const auto& c : sizes) EXPECT_EQ(h.getDataValueSize(c.words), c.size) << c.words[0];
  // getStatementDataInfoSize sizes a whole line: char *p is a pointer, 8 bytes, and an empty
  // statement gives 0.
  EXPECT_EQ(h.getStatementDataInfoSize("  char *p;\n"), 8);
  EXPECT_EQ(h.getStatementDataInfoSize("  ;\n"), 0);
}

// After each call, h.mDataInfo holds only this line's record, or none, at offset 0. A '*' written
// against the name stays in it, and an array keeps one element's size, 4. size_t keeps a record
// with DATA_TYPE_NONE and size 0 under SDK_TYPE_NOT_DEFINE. A line of only ';', or words split by
// a tab (which splitString does not break on), gives SDK_BAD_INDEX and no record.
TEST_F(HarnessTest, MemberRecordFromOneLine) {
  Harness h;
  const struct {
    const char* line;
    int status;
    int type;
    int size;
    const char* name;
  } cases[] = {
      {"  char *name;\n", SDK_SUCCESS, DATA_TYPE_POINTER, 8, "*name"},
      {"  char* name;\n", SDK_SUCCESS, DATA_TYPE_POINTER, 8, "name"},
      {"  int values[4];\n", SDK_SUCCESS, DATA_TYPE_INT32, 4, "values[4]"},
      {"  size_t n;\n", SDK_TYPE_NOT_DEFINE, DATA_TYPE_NONE, 0, "n"},
      {"  ;;\n", SDK_BAD_INDEX, -1, 0, ""},
      {"  int\tx;\n", SDK_BAD_INDEX, -1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(h.getStructDataInfo(std::string(c.line), h.mDataInfo), c.status);
    if (c.type < 0) {
      EXPECT_TRUE(h.mDataInfo.empty());
      continue;
    }
    ASSERT_EQ(h.mDataInfo.size(), 1u);
    EXPECT_EQ(h.mDataInfo[0]->type, c.type);
    EXPECT_EQ(h.mDataInfo[0]->typeSize, c.size);
    EXPECT_EQ(h.mDataInfo[0]->name, c.name);
    EXPECT_EQ(h.mDataInfo[0]->offset, 0);
  }
  // release frees the records, so no block the harness allocated is left.
  h.release();
  EXPECT_EQ(harnesstest::harnessBlocks(), 0);
}

// Unions for the largest-member test. S (16 bytes) and the enumeration Color compete against plain
// types.
const char kUnions[] =
    "struct S {\n  double d;\n  char c;\n};\n"
    "enum Color {\n  RED\n};\n"
    "union Widening {\n  char c;\n  short s;\n  int i;\n};\n"
    "union Equal {\n  int a;\n  float b;\n};\n"
    "union WithRecord {\n  int x;\n  S s;\n};\n"
    "union WithPointer {\n  char *p;\n  int a;\n};\n"
    "union WithFlag {\n  bool flag;\n  char c;\n};\n"
    "union WithEnum {\n  Color k;\n  short s;\n};\n"
    "union Commented {\n  // a note\n\n  /* a\n     b */\n  char c;\n  double d;\n};\n"
    "union Unknown {\n  int a;\n  size_t n;\n};\n"
    "union Empty {\n  // nothing\n};\n"
    "union Self {\n  int a;\n  Self again;\n};\n";

// getUnionInfo keeps the largest alternative, and the first among equals. int wins over char and
// short; a over b; S's 16 bytes, flattened to d and c, over int; an 8-byte pointer over int; flag
// over the 1-byte char; the 4-byte enumeration over short; d once comments are skipped. A size_t
// member fails as not defined, and an empty or self-holding union fails as a data type error, each
// leaving no members.
TEST_F(HarnessTest, UnionKeepsItsLargestMember) {
  HeaderFolder folder(kUnions);
  const struct {
    const char* name;
    int status;
    Strings members;
    std::vector<int> offsets;
    int firstType;
  } cases[] = {
      {"Widening", SDK_SUCCESS, {"i"}, {0}, DATA_TYPE_INT32},
      {"Equal", SDK_SUCCESS, {"a"}, {0}, DATA_TYPE_INT32},
      {"WithRecord", SDK_SUCCESS, {"d", "c"}, {0, 8}, DATA_TYPE_DOUBLE},
      {"WithPointer", SDK_SUCCESS, {"*p"}, {0}, DATA_TYPE_POINTER},
      {"WithFlag", SDK_SUCCESS, {"flag"}, {0}, DATA_TYPE_BOOL},
      {"WithEnum", SDK_SUCCESS, {"k"}, {0}, -1},
      {"Commented", SDK_SUCCESS, {"d"}, {0}, DATA_TYPE_DOUBLE},
      {"Unknown", SDK_TYPE_NOT_DEFINE, {}, {}, 0},
      {"Empty", SDK_DATA_TYPE_ERR, {}, {}, 0},
      {"Self", SDK_DATA_TYPE_ERR, {}, {}, 0},
  };
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int index = -1;
    int nameIndex = -1;
    ASSERT_TRUE(h.checkUnionType(c.name, index, nameIndex));
    EXPECT_EQ(h.getUnionInfo(index, nameIndex), c.status);
    EXPECT_EQ(h.memberNames(), c.members);
    EXPECT_EQ(h.offsets(), c.offsets);
    if (!c.members.empty()) {
      // An enumeration member's type is DATA_TYPE_ENUM_BASE plus the table index of its
      // enumeration.
      const int type = c.firstType < 0 ? DATA_TYPE_ENUM_BASE + h.indexOf("Color") : c.firstType;
      EXPECT_EQ(h.mDataInfo[0]->type, type);
    }
    h.release();
  }
  EXPECT_EQ(harnesstest::harnessBlocks(), 0);

  // Arguments that name no union change nothing.
  ASSERT_EQ(h.getStructInfo("S"), SDK_SUCCESS);
  // The copy of the pointer list shows the effect of bad arguments: a struct's index, a negative
  // index or name index, and an index one past the table's end. Each is refused with an argument
  // error and leaves S's records as they were.
  const auto before = h.mDataInfo;
  for (const auto& bad : {std::make_pair(h.indexOf("S"), 0), std::make_pair(-1, 0),
                          std::make_pair(0, -1), std::make_pair(h.mFileStruct.numStruct, 0)})
    EXPECT_EQ(h.getUnionInfo(bad.first, bad.second), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(h.mDataInfo, before);
}

}  // namespace
