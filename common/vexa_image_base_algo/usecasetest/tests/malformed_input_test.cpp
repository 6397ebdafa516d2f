// Header folders and definitions the harness must refuse: each gives its
// error status and line, and leaves nothing allocated behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::harnessBlocks;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;

// Builds count definitions named S0, S1 and so on, each holding one int. With 101 the read must
// stop on the limit of 100 named in its error. With 100 the limits test accepts them, and the 200
// it writes into .hpp and .c files are never counted.
std::string manyDefinitions(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "struct S" + std::to_string(i) + " {\n  int a;\n};\n";
  return text;
}

// Each level holds two of the level below: 2^13 members at the top.
std::string doublingLevels(int levels) {
  // L0 is the only level with a scalar member. Every later level holds two of the one below, so L1
  // flattens to 2 ints, L2 to 4, L12 to exactly 4096 and L13 to 8192. That puts L13 past the 4096
  // its error names.
  std::string text = "struct L0 {\n  int v;\n};\n";
  // Starting at 1 lets each level name the one below it, so there are levels definitions in all,
  // L0 through L(levels-1).
  for (int i = 1; i < levels; ++i) {
    const std::string below = "L" + std::to_string(i - 1);
    text += "struct L" + std::to_string(i) + " {\n  " + below + " a;\n  " + below + " b;\n};\n";
  }
  return text;
}

// No defs.h is added for this case because its text is empty, so these eleven empty headers are
// the only .h files. That is one past the ten the limits test accepts.
void elevenFiles(const HeaderFolder& f) {
  for (int i = 0; i < 11; ++i) f.dir().write("more" + std::to_string(i) + ".h", "");
}
// The link's name is listed in the folder but its target does not exist, so opening it must fail
// with SDK_FILE_OPEN_ERR. ASSERT_EQ in a void helper ends only the helper, not the case loop.
void danglingLink(const HeaderFolder& f) {
  ASSERT_EQ(symlink("/nonexistent/target.h", f.dir().file("gone.h").c_str()), 0);
}
// A directory whose name ends in .h is listed like a header. The table expects it to fail with
// SDK_FILE_READ_ERR, not with the open error the dangling link gives.
void folderNamedHeader(const HeaderFolder& f) {
  ASSERT_EQ(mkdir(f.dir().file("dir.h").c_str(), 0755), 0);
}

// Describes one case: how to fill the folder, the status expected from initStructInfo, an optional
// name to parse next with its status, and text that must appear in an error log line.
struct MalformedCase {
  const char* what;
  std::string text;  // defs.h
  void (*prepare)(const HeaderFolder&);
  // nullptr reads folder.path(). A non-empty string is appended to folder.path(). An empty string
  // reads folder.dir().path(), and the "folder without its '/'" case expects that path to fail to
  // open.
  const char* path;  // folder path when it is not the folder itself
  int readStatus;
  // When nullptr, the read status alone decides the case and parseStatus is left 0.
  const char* parseName;  // parsed after a successful read
  int parseStatus;
  const char* message;  // part of an error line
};

// Every case runs against a fresh folder and harness. Each must produce its status and its error
// line, and must leave no tracked block behind once its harness is gone.
TEST_F(HarnessTest, MalformedInputGivesItsErrorAndLeaksNothing) {
  // A holds a B that this text leaves undefined; the "holds itself through another" case appends a
  // B that holds an A back.
  const std::string nested = "struct A {\n  int a;\n  B b;\n};\n";
  // Cases with a parseName pass the read and fail only when that name is parsed; the rest fail at
  // the read itself. For the 1000-character case, "  int a; //" is 11 characters, plus 988 x's
  // makes 999, and the line end makes 1000. So the line end counts toward the 999 limit.
  const MalformedCase cases[] = {
      {"empty folder", "", nullptr, nullptr, SDK_SUCCESS, "A", SDK_INPUT_ARGUMENT_ERR,
       "structName.length 1, numStruct:0"},
      {"missing folder", "", nullptr, "missing/", SDK_FILE_EXIST_ERR, nullptr, 0,
       "file is not exist"},
      {"folder without its '/'", "struct A {\n  int a;\n};\n", nullptr, "", SDK_FILE_OPEN_ERR,
       nullptr, 0, "open file faile!, path:"},
      {"unreadable file: dangling link", "", danglingLink, nullptr, SDK_FILE_OPEN_ERR, nullptr, 0,
       "open file faile!, path:"},
      {"unreadable file: a folder", "", folderNamedHeader, nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "read file failed!, path:"},
      {"eleven files", "", elevenFiles, nullptr, SDK_OUT_OF_MEMORY_ERR, nullptr, 0,
       "out of max file num 11"},
      {"101 definitions", manyDefinitions(101), nullptr, nullptr, SDK_OUT_OF_MEMORY_ERR, nullptr, 0,
       "out of max struct num 100"},
      {"six names", "typedef struct tagA {\n  int a;\n} A, B, C, D, E;\n", nullptr, nullptr,
       SDK_OUT_OF_MEMORY_ERR, nullptr, 0, "out of max struct name num 5"},
      {"line of 1000 characters with its line end",
       "struct A {\n  int a; //" + std::string(988, 'x') + "\n};\n", nullptr, nullptr,
       SDK_FILE_OUT_OF_SIZE_ERR, nullptr, 0, "line longer than 999 characters"},
      {"body never closed", "struct A {\n  int a;\n", nullptr, nullptr, SDK_FILE_READ_ERR, nullptr,
       0, "definition not closed at the end of path:"},
      {"closed without ';'", "struct A {\n  int a;\n}\nstruct B {\n  int b;\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "definition closed without ';', line 3 of"},
      {"unknown name", "struct A {\n  int a;\n};\n", nullptr, nullptr, SDK_SUCCESS, "Z",
       SDK_BAD_INDEX, "structElementaryUnit failed! ret:SDK_BAD_INDEX"},
      {"an enumeration", "enum E {\n  X,\n  Y\n};\n", nullptr, nullptr, SDK_SUCCESS, "E",
       SDK_DATA_TYPE_ERR, "E is an enumeration, not a record"},
      {"holds itself", "struct A {\n  int a;\n  A self;\n};\n", nullptr, nullptr, SDK_SUCCESS, "A",
       SDK_DATA_TYPE_ERR, "A holds a member of its own type through A"},
      {"holds itself through another", nested + "struct B {\n  A back;\n  int b;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_DATA_TYPE_ERR, "A holds a member of its own type through B"},
      {"type the parser does not know", "struct A {\n  int a;\n  unsigned count;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A"},
      {"type outside the table", "struct A {\n  size_t n;\n  int a;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A"},
      {"type word that names nothing", "struct A {\n  Handle h_int;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member h_int has no type, line 2 of"},
      {"definition written inside another",
       "struct A {\n  struct Inner {\n    int x;\n  } in;\n  int y;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A"},
      // Without a tag, the declarator after the braces is the only word
      // beside the key word: no forward declaration.
      {"union without a tag written inside another",
       "struct A {\n  char c;\n  union {\n    int i;\n    double d;\n  } u;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A, line 3 of"},
      {"record without a tag written inside another",
       "struct A {\n  char c;\n  struct {\n    int x;\n  } in;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A, line 3 of"},
      {"enumeration without a tag written inside another",
       "struct A {\n  char c;\n  enum {\n    X = 0x100000000\n  } e;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A, line 3 of"},
      {"type and name joined by a tab", "struct A {\n  int a;\n  int\tb;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member without a blank between type and name"},
      {"block comment never closed", "struct A {\n  int a;\n  /* never closed\n  int b;\n};\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0, "comment not closed at the end of"},
      {"packing with a name", "#pragma pack(push, r1, 4)\nstruct A {\n  int a;\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "pack pragma not laid out, line 1 of"},
      {"packing of 3", "#pragma pack(3)\nstruct A {\n  int a;\n};\n#pragma pack()\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "pack pragma not laid out, line 1 of"},
      {"packing popped without a push", "struct A {\n  int a;\n};\n#pragma pack(pop)\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "pack pragma not laid out, line 4 of"},
      {"packing left set at the end of a file", "#pragma pack(push, 1)\nstruct A {\n  int a;\n};\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0, "packing still set at the end of"},
      {"packing inside a definition", "struct A {\n#pragma pack(1)\n  int a;\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "pack pragma not laid out, line 2 of"},
      {"attribute on a definition", "struct __attribute__((packed)) A {\n  int a;\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "attribute not laid out, line 1 of"},
      {"attribute on a member",
       "struct A {\n  char c;\n  __attribute__((aligned(16))) int a;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "attribute not laid out, line 3 of"},
      {"alignment given by a type", "struct A {\n  char c;\n  alignas(double) char d;\n};\n",
       nullptr, nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "alignas not laid out, line 3 of"},
      {"record alignment given by a type", "struct alignas(A) B {\n  char c;\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "alignas not laid out, line 1 of"},
      {"two declarations on a line", "struct A {\n  int a; int b;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "more than one declaration on a line, line 2 of"},
      {"two declarators in a declaration", "struct A {\n  char *a, *b;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "more than one declarator, line 2 of"},
      {"two declarators with initializers", "struct A {\n  int a = 1, b = f(2, 3);\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "more than one declarator, line 2 of"},
      {"bit-fields", "struct A {\n  int a:3;\n  int b:5;\n};\n", nullptr, nullptr, SDK_SUCCESS, "A",
       SDK_TYPE_NOT_DEFINE, "bit-field not laid out, line 2 of"},
      {"declaration opened by a parenthesis",
       "struct A {\n  alignas(8)" + std::string(24, ' ') + "(x) { }\n  unsigned n;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "member of an unknown type in A"},
      {"virtual member function", "struct A {\n  int a;\n  virtual void f();\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_DATA_TYPE_ERR, "virtual member function, line 3 of"},
      {"enumerator the harness cannot evaluate",
       "enum E {\n  X = 1,\n  Y = FOO + 1\n};\nstruct A {\n  E e;\n};\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "enumerator not evaluated, line 3 of"},
      {"enumeration no integer type holds",
       "enum E {\n  X = -1,\n  Y = 0xffffffffffffffff\n};\nstruct A {\n  E e;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "no integer type holds enumeration E"},
      {"record without data members held by another",
       "struct E {\n  int f();\n};\nstruct A {\n  char c;\n  E e;\n  char d;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_DATA_TYPE_ERR, "E holds no data member, line 6 of"},
      {"pack pragma in a conditional block",
       "#ifdef _MSC_VER\n#pragma pack(push, 1)\n#endif\nstruct A {\n  char c;\n  int i;\n};\n"
       "#ifdef _MSC_VER\n#pragma pack(pop)\n#endif\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "pack pragma inside a conditional block, line 2 of"},
      {"pack pragma in a block of a condition other than 0 or 1",
       "#if 0 + 0\n#pragma pack(push, 1)\n#pragma pack(pop)\n#endif\nstruct A {\n  int a;\n};\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "pack pragma inside a conditional block, line 2 of"},
      {"definitions in the branches of a condition",
       "#if defined(__GNUC__)\nstruct A {\n  int a;\n};\n#else\nstruct A {\n  char a;\n};\n"
       "#endif\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "record definition inside a conditional block, line 2 of"},
      {"definition after the live branch of #if 1",
       "#if 1\n#else\nenum E { X };\n#endif\n#if 1\n#elif X\n#else\n#endif\n"
       "#ifdef X\n#elif 1\nunion U {\n  int a;\n};\n#endif\n",
       nullptr, nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "record definition inside a conditional block, line 11 of"},
      {"member in a conditional block",
       "struct A {\n  int a;\n#ifdef EXTRA\n  int b;\n#endif\n};\n", nullptr, nullptr,
       SDK_FILE_READ_ERR, nullptr, 0, "record definition inside a conditional block, line 4 of"},
      {"include guard that another file has used",
       "#ifndef SHARED_H\n#define SHARED_H\nstruct A {\n  int a;\n};\n#endif\n",
       [](const HeaderFolder& f) {
         f.dir().write("other.h",
                       "#ifndef SHARED_H\n#define SHARED_H\nstruct B {\n  int b;\n};\n#endif\n");
       },
       nullptr, SDK_FILE_READ_ERR, nullptr, 0,
       "record definition inside a conditional block, line 3 of"},
      {"#endif without #if", "#endif\nstruct A {\n  int a;\n};\n", nullptr, nullptr,
       SDK_FILE_READ_ERR, nullptr, 0, "conditional directive without #if, line 1 of"},
      {"conditional block not closed", "#if 1\nstruct A {\n  int a;\n};\n", nullptr, nullptr,
       SDK_FILE_READ_ERR, nullptr, 0, "conditional block not closed at the end of path:"},
      {"fixed enumeration type the harness does not know", "enum E : my_int {\n  X\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "enumeration type not laid out, line 1 of"},
      {"fixed enumeration type that is no type", "enum E : long short {\n  X\n};\n", nullptr,
       nullptr, SDK_FILE_READ_ERR, nullptr, 0, "enumeration type not laid out, line 1 of"},
      {"packed after the closing brace",
       "struct A {\n  char c;\n  int i;\n} __attribute__((packed));\n", nullptr, nullptr,
       SDK_FILE_READ_ERR, nullptr, 0, "attribute not laid out, line 4 of"},
      {"aligned after the closing brace of a typedef",
       "typedef struct {\n  char c;\n} __attribute__((aligned(16))) A;\n", nullptr, nullptr,
       SDK_FILE_READ_ERR, nullptr, 0, "attribute not laid out, line 3 of"},
      {"function-like macro", "struct A {\n  int a;\n  RESERVED(1);\n  int b;\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "macro not laid out, line 3 of"},
      {"function-like macro without its ';'", "struct A {\n  int a;\n  RESERVED(1)\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "macro not laid out, line 3 of"},
      {"pointer to member function", "struct A {\n  int a;\n  void (A::*pm)(int);\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE,
       "pointer to member function not laid out, line 3 of"},
      {"reference in parentheses", "struct A {\n  int a;\n  void (&r)(int);\n};\n", nullptr,
       nullptr, SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "reference member not laid out, line 3 of"},
      {"two declarations on a one-line record", "struct A { int a; int b; };\n", nullptr, nullptr,
       SDK_SUCCESS, "A", SDK_TYPE_NOT_DEFINE, "more than one declaration on a line, line 1 of"},
      {"nesting that doubles at every level", doublingLevels(14), nullptr, nullptr, SDK_SUCCESS,
       "L13", SDK_OUT_OF_MEMORY_ERR, "more than 4096"},
  };
  // Each case gets its own inner scope, so the folder and harness are destroyed before the block
  // count below is checked.
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      HeaderFolder folder;
      if (!c.text.empty()) folder.add("defs.h", c.text);
      if (c.prepare) c.prepare(folder);
      // The three-way choice follows the path field: nullptr gives folder.path(), a non-empty
      // suffix is appended to it, and an empty string gives the directory's own path.
      const std::string path = c.path == nullptr ? folder.path()
                               : *c.path         ? folder.path() + c.path
                                                 : folder.dir().path();
      standin::LogCapture cap;
      Harness h;
      // ASSERT_EQ returns from the whole test, so the first case whose read status differs ends
      // the remaining cases as well.
      ASSERT_EQ(h.initStructInfo(path.c_str()), c.readStatus);
      // A failed parse must unwind everything it built: the root, the member records and the
      // flattened lines.
      if (c.parseName != nullptr) {
        EXPECT_EQ(h.getStructInfo(c.parseName), c.parseStatus);
        EXPECT_EQ(h.mRootNode, nullptr);
        EXPECT_TRUE(h.mDataInfo.empty());
        EXPECT_TRUE(h.mStructInfo.lines.empty());
      }
      // Only lines that begin with "[ERROR]" count. The same text inside a warning or info line
      // would not satisfy the case.
      bool found = false;
      for (const auto& line : cap.lines())
        if (line.text.find("[ERROR]") == 0 && line.text.find(c.message) != std::string::npos)
          found = true;
      EXPECT_TRUE(found) << c.message;
      // The definition count must stay within MAX_STRUCT_NUM even when the read stopped because
      // there were too many.
      EXPECT_LE(h.mFileStruct.numStruct, MAX_STRUCT_NUM);
    }
    // Checked after h's destructor has run, so any block still counted was left by the failed read
    // or parse.
    EXPECT_EQ(harnessBlocks(), 0);
  }
}

// The limits themselves are accepted.
TEST_F(HarnessTest, LimitsThemselvesAreAccepted) {
  // Each row gives defs.h's text, how many .h files the folder holds, and how many definitions the
  // read must record.
  struct {
    const char* what;
    std::string text;
    int files;
    int numStruct;
  } cases[] = {
      {"100 definitions", manyDefinitions(100), 1, 100},
      {"five names", "typedef struct tagA {\n  int a;\n} A, B, C, D;\n", 1, 1},
      {"line of 999 characters with its line end",
       "struct A {\n  int a; //" + std::string(987, 'x') + "\n};\n", 1, 1},
      {"last line of 999 characters without a line end",
       "struct A {\n  int a;\n};\n" + std::string(999, 'x'), 1, 1},
      {"ten files", "struct A {\n  int a;\n};\n", 10, 1},
  };
  // Each row is one limit met exactly; every row must read with SDK_SUCCESS.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderFolder folder(c.text);
    // Adds more1.h up to more(files-1).h, each holding only a comment. Together with defs.h there
    // are exactly files headers, ten for "ten files".
    for (int i = 1; i < c.files; ++i) folder.add("more" + std::to_string(i) + ".h", "// none\n");
    // Each extra file holds 200 definitions, twice the limit. The read still succeeds and
    // numStruct matches the .h files alone, so files ending .hpp or .c are not read.
    folder.add("notes.hpp", manyDefinitions(200)).add("impl.c", manyDefinitions(200));
    Harness h;
    EXPECT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
    // In "five names" the tag plus A, B, C and D make five names for a single definition, so
    // numStruct is 1. The six-names case adds E and fails.
    EXPECT_EQ(h.mFileStruct.numStruct, c.numStruct);
  }
}

}  // namespace
