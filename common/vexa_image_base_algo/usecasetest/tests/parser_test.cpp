// Flattening a definition: nested records in place of their members, the
// node that took each line, and the tree the parse leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;
using Strings = std::vector<std::string>;

// Only spaces and line ends are stripped, not tabs; a line made only of them gives "". For example
// "  int c;\n" becomes "int c;".
std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \n");
  const size_t last = line.find_last_not_of(" \n");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// A run of definitions shared by the parser tests. Leaves shows that a pointer and an enumeration
// stay as lines of the record holding them, while a union member is flattened into its own
// members.
const char kDefinitions[] =
    "struct B {\n  int x;\n  int y;\n};\n"
    "enum Color {\n  RED\n};\n"
    "union U {\n  char c;\n  double d;\n};\n"
    "struct A {\n  int a;\n  B b;\n  int c;\n};\n"
    "struct Last {\n  int a;\n  B b;\n};\n"
    "struct Twice {\n  B first;\n  int m;\n  B second;\n};\n"
    "struct Leaves {\n  B* p;\n  Color k;\n  U u;\n};\n"
    "struct Commented {\n"
    "  // a line comment\n"
    "\n"
    "  int a;  // after a member\n"
    "  /* over\n"
    "     three\n"
    "     lines */\n"
    "  int b;\n"
    "};\n"
    "struct Core {\n  int z;\n};\n"
    "struct Inner {\n  Core core;\n};\n"
    "struct Mid {\n  Inner inner;\n};\n"
    "struct Outer {\n  Mid mid;\n  int after;\n};\n"
    "struct TrailingComment {\n  B b;\n  // nothing after the member\n};\n"
    "struct OnlyComments {\n  // one\n  // two\n};\n";

// Each case checks three things: the flattened member lines, the node that took each line, and the
// order tranversalNode logs names in.
TEST_F(HarnessTest, NestedRecordsAreFlattenedInPlace) {
  HeaderFolder folder(kDefinitions);
  const struct {
    const char* name;
    Strings lines;
    Strings nodes;      // name of the node that took each line
    Strings traversal;  // tranversalNode order
  } cases[] = {
      {"A",
       {"int a;", "int x;", "int y;", "int c;"},
       {"A", "B", "B", "A"},
       {"B", "A", "A", "root"}},
      {"Last", {"int a;", "int x;", "int y;"}, {"Last", "B", "B"}, {"B", "Last", "root"}},
      {"Twice",
       {"int x;", "int y;", "int m;", "int x;", "int y;"},
       {"B", "B", "Twice", "B", "B"},
       {"B", "Twice", "B", "Twice", "root"}},
      {"Leaves",
       {"B* p;", "Color k;", "char c;", "double d;"},
       {"Leaves", "Leaves", "U", "U"},
       {"U", "Leaves", "root"}},
      // Comments are out before the lines are kept.
      {"Commented", {"int a;", "int b;"}, {"Commented", "Commented"}, {"Commented", "root"}},
      {"Outer",
       {"int z;", "int after;"},
       {"Core", "Outer"},
       {"Core", "Inner", "Mid", "Outer", "Outer", "root"}},
      {"TrailingComment",
       {"int x;", "int y;"},
       {"B", "B"},
       {"B", "TrailingComment", "TrailingComment", "root"}},
      {"OnlyComments", {}, {}, {"OnlyComments", "root"}},
  };
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  // One harness serves every case. The release at the end of each case lets the next getStructInfo
  // start from an empty tree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::LogCapture cap;
    ASSERT_EQ(h.getStructInfo(c.name), SDK_SUCCESS);
    Strings lines;
    Strings nodes;
    for (const std::string& l : h.mStructInfo.lines) lines.push_back(trimmed(l));
    for (const NodeList* n : h.mStructInfo.nodes) nodes.push_back(n->name);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(nodes, c.nodes);
    // After a parse, mStructIndex is the parsed definition's index and structName[0] its name.
    EXPECT_EQ(h.mStructIndex, h.indexOf(c.name));
    EXPECT_EQ(h.mStructInfo.structName[0], c.name);

    // The log is cleared so that only the traversal's messages are compared. For A the tree is
    // root, then the first A node with child B and continuation A. It logs B, A, A, root: child,
    // then node, then continuation, with root last.
    cap.clear();
    h.tranversalNode(h.mRootNode);
    EXPECT_EQ(basetest::messages(cap), c.traversal);
    h.release();
  }
}

// The example tree: a first node, its nested node and its continuation.
TEST_F(HarnessTest, TreeOfANestedMember) {
  HeaderFolder folder(kDefinitions);
  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "A"), SDK_SUCCESS);
  NodeList* root = h.mRootNode;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->structIndex, -1);
  // The root holds a single child, the first node, and has no sibling of its own.
  NodeList* first = root->child;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(root->next, nullptr);
  EXPECT_EQ(first->parent, root);
  EXPECT_EQ(first->lineIndex, 0);
  ASSERT_NE(first->child, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->child->structIndex, h.indexOf("B"));
  EXPECT_EQ(first->child->parent, first);
  EXPECT_EQ(first->next->structIndex, h.indexOf("A"));
  // lineIndex 2 is int c's place among A's own three member lines. Its place in the flattened list
  // would be 3.
  EXPECT_EQ(first->next->lineIndex, 2);
  EXPECT_EQ(first->next->lines, Strings{"  int c;\n"});
  EXPECT_TRUE(first->finished && first->next->finished && first->child->finished);

  // Given A's index, checkFatherNode answers true for the continuation and false for the first
  // node. A null node gives false.
  EXPECT_TRUE(h.checkFatherNode(first->next, h.indexOf("A")));
  EXPECT_FALSE(h.checkFatherNode(first, h.indexOf("A")));
  EXPECT_FALSE(h.checkFatherNode(nullptr, 0));

  // The ancestors' alignment is raised, never lowered; the node itself is
  // not looked at.
  const int a = h.indexOf("A");
  const int b = h.indexOf("B");
  // B starts at 4, from its two ints. Raising to 16 reaches A but leaves B's own value unchanged.
  EXPECT_EQ(h.updateParentInfo(first->child, 16), SDK_SUCCESS);
  EXPECT_EQ(h.mFileStruct.structInfo[a].maxElemSize, 16);
  EXPECT_EQ(h.mFileStruct.structInfo[b].maxElemSize, 4);
  EXPECT_EQ(h.updateParentInfo(first->child, 2), SDK_SUCCESS);
  EXPECT_EQ(h.mFileStruct.structInfo[a].maxElemSize, 16);
  // A null node is refused with SDK_INVALID_HANDLE_ERR and changes no value.
  EXPECT_EQ(h.updateParentInfo(nullptr, 2), SDK_INVALID_HANDLE_ERR);

  standin::LogCapture cap;
  // Traversing from a null node logs nothing at all.
  h.tranversalNode(nullptr);
  EXPECT_TRUE(cap.lines().empty());
}

// A parse is refused with SDK_INPUT_ARGUMENT_ERR when no definitions have been read yet, and also
// when the name is empty. Neither refusal builds a root or sets mStructIndex.
TEST_F(HarnessTest, ParseWithoutDefinitionsOrName) {
  Harness h;
  standin::LogCapture cap;
  EXPECT_EQ(h.getStructInfo("A"), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_TRUE(basetest::hasMessage(cap, "structName.length 1, numStruct:0"));
  HeaderFolder folder(kDefinitions);
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  EXPECT_EQ(h.getStructInfo(""), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(h.mRootNode, nullptr);
  EXPECT_EQ(h.mStructIndex, -1);
}

}  // namespace
