// Reading header text into the definition table, and the line tests the
// parser builds on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;
using Strings = std::vector<std::string>;

// splitString appends to the vector it is given, so each case seeds it with "kept" and expects the
// words after it. Each character of delimiters separates; runs of them, or text made only of them,
// give no empty words; empty delimiters keep the whole text; an unlisted newline or tab stays
// inside a word, as in "c\n" and "int\tx;".
TEST(HarnessText, SplitAndFind) {
  const struct {
    const char* text;
    const char* delimiters;
    Strings words;
  } splits[] = {
      {" a  b ", " ", {"a", "b"}},
      {"", " ", {}},
      {"   ", " ", {}},
      {"ab", "", {"ab"}},
      {"a,b;;c\n", ",;", {"a", "b", "c\n"}},
      {"int\tx;", " ", {"int\tx;"}},
  };
  for (const auto& c : splits) {
    Strings words = {"kept"};
    splitString(c.text, words, c.delimiters);
    Strings expected = {"kept"};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(words, expected) << '"' << c.text << '"';
  }
  const struct {
    const char* text;
    const char* sub;
    int pos;
  } finds[] = {{"abcb", "b", 1}, {"abc", "", 0}, {"abc", "x", -1}};
  // pos starts at 99, so a miss must write -1 rather than leave it. The return is true exactly
  // when pos ends up non-negative, and an empty sub is found at 0.
  for (const auto& c : finds) {
    int pos = 99;
    EXPECT_EQ(findString(c.text, c.sub, pos), c.pos >= 0) << c.text << " " << c.sub;
    EXPECT_EQ(pos, c.pos) << c.text << " " << c.sub;
  }
}

// One expected table entry: its structType, its names with the tag first and typedef names after
// it (a '*' stays on a pointer alias, as in "*PPoint"), and its body lines as read.
struct Entry {
  int type;
  Strings names;
  Strings lines;
};

// Each header must give exactly the listed entries in order. Text after '{' or before '}' on a
// brace line becomes a body line, " X, Y " for the one-line enum. Lines outside any body, such as
// a stray "int a;" or "};", add nothing, and in the case after "struct A;" the class bodies add no
// entry.
TEST_F(HarnessTest, DefinitionFormsFillTheTable) {
  const struct {
    const char* what;
    const char* text;
    std::vector<Entry> entries;
  } cases[] = {
      {"typedef with aliases",
       "typedef struct tagPoint {\n  int x;\n  int y;\n} Point, *PPoint;\n",
       {{STRUCT_TYPE_STRUCT, {"tagPoint", "Point", "*PPoint"}, {"  int x;\n", "  int y;\n"}}}},
      {"anonymous enumeration",
       "typedef enum {\n  RED,\n  GREEN\n} Color;\n",
       {{STRUCT_TYPE_ENUM, {"Color"}, {"  RED,\n", "  GREEN\n"}}}},
      {"brace on the next line",
       "struct A\n{\n  int a;\n};\n",
       {{STRUCT_TYPE_STRUCT, {"A"}, {"  int a;\n"}}}},
      {"union, carriage returns kept",
       "union U {\r\n  int a;\r\n};\r\n",
       {{STRUCT_TYPE_UNION, {"U"}, {"  int a;\r\n"}}}},
      {"forward declaration first",
       "typedef struct Node Node;\n\nstruct Node {\n  Node* next;\n};\n",
       {{STRUCT_TYPE_STRUCT, {"Node"}, {"  Node* next;\n"}}}},
      {"keyword in a comment after the closing brace",
       "struct A {\n  int a;\n} A1; /* struct note */\nstruct B {\n  int b;\n};\n",
       {{STRUCT_TYPE_STRUCT, {"A", "A1"}, {"  int a;\n"}},
        {STRUCT_TYPE_STRUCT, {"B"}, {"  int b;\n"}}}},
      {"definitions on one line, and text on the brace lines",
       "enum E { X, Y };\nint a;\n};\nstruct A { int a;\n  int b; } B;\n",
       {{STRUCT_TYPE_ENUM, {"E"}, {" X, Y "}},
        {STRUCT_TYPE_STRUCT, {"A", "B"}, {" int a;\n", "  int b; "}}}},
      {"declarations of a record do not wait for a body",
       "struct A {\n  int a;\n};\nstruct A;\nclass C {\n  int c;\n};\n"
       "typedef struct A A; class D {\n  int d;\n};\n",
       {{STRUCT_TYPE_STRUCT, {"A"}, {"  int a;\n"}}}},
      {"closing line without names",
       "struct A {\n  int a;\n};\nint f(void);\n#define N 3\n",
       {{STRUCT_TYPE_STRUCT, {"A"}, {"  int a;\n"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderFolder folder(c.text);
    Harness h;
    ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
    ASSERT_EQ(h.mFileStruct.numStruct, static_cast<int>(c.entries.size()));
    EXPECT_EQ(h.mFileStruct.fileName, "defs.h");
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const StructInfo& e = h.mFileStruct.structInfo[i];
      EXPECT_EQ(e.structType, c.entries[i].type);
      EXPECT_EQ(Strings(e.structName, e.structName + e.numStructName), c.entries[i].names);
      EXPECT_EQ(e.lines, c.entries[i].lines);
    }
  }
}

TEST_F(HarnessTest, TableSpansFilesAndTheLastDefinitionOfANameWins) {
  HeaderFolder folder;
  folder.add("one.h", "struct A {\n  int a;\n};\nstruct A {\n  int b;\n  int c;\n};\n")
      .add("two.h", "union B {\n  int x;\n};\n");
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  // Both definitions of A and the union from two.h make three entries. indexOf resolves A to the
  // second definition, the one with two lines.
  EXPECT_EQ(h.mFileStruct.numStruct, 3);
  const int a = h.indexOf("A");
  ASSERT_GE(a, 0);
  EXPECT_EQ(h.mFileStruct.structInfo[a].lines.size(), 2u);

  int index = -1;
  int nameIndex = -1;
  // nameIndex is the matched name's position among the entry's names: 0 for B's only name. A is
  // found, but it is not a union.
  EXPECT_TRUE(h.checkUnionType("B", index, nameIndex));
  EXPECT_EQ(nameIndex, 0);
  EXPECT_FALSE(h.checkUnionType("A", index, nameIndex));
  // An unknown name makes checkUnionType return false and logs that name; an empty name is refused
  // by findStruct with an argument error.
  standin::LogCapture cap;
  EXPECT_FALSE(h.checkUnionType("C", index, nameIndex));
  EXPECT_TRUE(basetest::hasMessage(cap, "find struct name failed, name:C"));
  EXPECT_EQ(h.findStruct("", index, nameIndex), SDK_INPUT_ARGUMENT_ERR);

  // Reading again starts from an empty table.
  HeaderFolder other("struct Z {\n  int z;\n};\n");
  ASSERT_EQ(h.initStructInfo(other.path().c_str()), SDK_SUCCESS);
  EXPECT_EQ(h.mFileStruct.numStruct, 1);
  EXPECT_EQ(h.indexOf("A"), -1);
}

// isAnnotatingCode reports whether the line at index is skipped: a line comment after spaces, an
// empty line or a lone '{'. A block comment moves index to its closing line, 0 to 2 here; one left
// open runs to lines.size(), 3, and reports false. A tab before '//', or spaces without a newline,
// are not skipped.
TEST_F(HarnessTest, CommentLines) {
  const struct {
    Strings lines;
    int index;
    bool comment;
    int indexAfter;
  } cases[] = {
      {{"  // note\n"}, 0, true, 0},
      {{"\t// note\n"}, 0, false, 0},  // the tab belongs to the first word
      {{"int a; // note\n"}, 0, false, 0},
      {{"\n"}, 0, true, 0},
      {{"{\n"}, 0, true, 0},
      {{"   "}, 0, false, 0},
      {{"/* a\n", "b\n", "c */\n", "int x;\n"}, 0, true, 2},
      {{"int y;\n", "/* a\n", "b\n"}, 1, false, 3},
  };
  Harness h;
  for (const auto& c : cases) {
    StructInfo info;
    info.lines = c.lines;
    int index = c.index;
    EXPECT_EQ(h.isAnnotatingCode(info, index), c.comment) << c.lines[c.index];
    EXPECT_EQ(index, c.indexAfter) << c.lines[c.index];
  }
}

// isSpreadAnalytic returns true for a line laid out by itself: a built-in type, a pointer to a
// record or an enumeration, the last with index set to its entry. For a record member it returns
// false, sets index and typeWord (const dropped). Unknown types such as unsigned or size_t give
// false with index -1, and a record named only in a comment does not count.
TEST_F(HarnessTest, MemberLineKinds) {
  HeaderFolder folder(
      "struct Inner {\n  int x;\n};\n"
      "enum Color {\n  RED\n};\n");
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  const int inner = h.indexOf("Inner");
  const struct {
    const char* line;
    bool elementary;
    int index;
    const char* typeWord;
  } cases[] = {
      {"  int a;\n", true, -1, ""},
      {"  Inner *p;\n", true, -1, ""},
      {"  Inner in;\n", false, inner, "Inner"},
      {"  const Inner in;\n", false, inner, "Inner"},
      {"  Color c;\n", true, h.indexOf("Color"), ""},
      {"  bool printable;\n", true, -1, ""},
      {"  bool flag;\n", true, -1, ""},  // the type table's own word
      {"  BOOL flag;\n", true, -1, ""},
      {"  unsigned count;\n", false, -1, ""},
      {"  size_t n;\n", false, -1, ""},
      {"  Inner in;  /* the pixels */\n", false, inner, "Inner"},  // a comment does not decide
      {"  Handle h;  // an Inner\n", false, -1, ""},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    std::string typeWord;
    // 7 is in no case's answer, so each case shows that the call writes index.
    int index = 7;
    int nameIndex = 7;
    EXPECT_EQ(h.isSpreadAnalytic(line, typeWord, index, nameIndex), c.elementary) << c.line;
    EXPECT_EQ(index, c.index) << c.line;
    EXPECT_EQ(typeWord, c.typeWord) << c.line;
  }
}

}  // namespace
