// The conditional blocks of one header file as far as the harness can tell
// what the compiler reads: a condition of a bare 0 or 1 is evaluated, and so
// is an include guard (#ifndef X and #define X before any other code, X not
// guarding an earlier file); what any other condition holds may be read or
// skipped, which only the macros of a real build decide.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace usecase {

class ConditionalBlocks {
 public:
  // The guards of the files read so far, shared by the files of one read.
  explicit ConditionalBlocks(std::set<std::string>& guards) : mGuards(guards) {}

  enum class Line { Code, Directive, Unmatched };
  // Reads the code of the next line. Directive: a conditional directive, or
  // a line a backslash joins to one; Unmatched: an #elif, #else or #endif
  // without its #if.
  Line apply(const std::string& code);
  // The line just read is in a branch the compiler skips.
  bool skipped() const;
  // It is in a branch whose condition the harness does not evaluate.
  bool undecided() const;
  bool closed() const { return mBlocks.empty(); }

 private:
  enum class Branch { Live, Dead, Undecided, Guard };
  struct Block {
    Branch branch;
    bool taken;      // a branch before was live: the rest are dead
    bool uncertain;  // a branch before was undecided: so are the rest
    std::string guard;
  };
  void open(const std::string& name, const std::string& rest);
  void next(const std::string& name, const std::string& rest);
  // A guard's #ifndef not followed by its #define is an undecided block.
  void settleGuard(const std::string& name, const std::string& rest);

  std::set<std::string>& mGuards;
  std::vector<Block> mBlocks;
  bool mContinued = false;  // the directive before ended in a backslash
  bool mCodeSeen = false;   // a line other than a blank, a pragma or a directive
};

}  // namespace usecase
