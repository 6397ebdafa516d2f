/*
 * Tracks, line by line, which conditional branch of one header file the harness is in. apply trims
 * each line, treats backslash continuations as part of the directive before, lets settleGuard
 * confirm or demote a pending include guard, then pushes, advances or pops a block on a stack.
 * Each block's Branch says whether its current branch is read, skipped or not evaluated, and
 * skipped and undecided examine the whole stack.
 */
#include "ConditionalBlocks.h"

#include "HeaderCode.h"

namespace usecase {

namespace {

// The directive's name after '#' and the text after the name; false for a
// line that is no directive.
bool directiveOf(const std::string& text, std::string& name, std::string& rest) {
  if (text.empty() || text[0] != '#') return false;
  size_t i = text.find_first_not_of(" \t", 1);
  // A bare "#" yields an empty name and empty rest.
  if (i == std::string::npos) i = text.size();
  const size_t end = identifierEnd(text, i);
  name = text.substr(i, end - i);
  rest = trimmed(text.substr(end));
  return true;
}

// The first word of a directive's text: the macro of #ifndef or #define.
std::string firstWord(const std::string& rest) { return rest.substr(0, identifierEnd(rest, 0)); }

bool isConditional(const std::string& name) {
  for (const char* n : {"if", "ifdef", "ifndef", "elif", "elifdef", "elifndef", "else", "endif"})
    if (name == n) return true;
  return false;
}

}  // namespace

ConditionalBlocks::Line ConditionalBlocks::apply(const std::string& code) {
  const std::string text = trimmed(code);
  // A continuation line only updates whether the directive goes on further.
  if (mContinued) {
    mContinued = !text.empty() && text.back() == '\\';
    return Line::Directive;
  }
  if (text.empty()) return Line::Code;
  std::string name;
  std::string rest;
  const bool directive = directiveOf(text, name, rest);
  // This must run before open: the line after a guard's #ifndef must be its #define, or the Guard
  // block turns Undecided. Blank lines have already returned, so they may sit between the two.
  settleGuard(directive ? name : std::string(), rest);
  if (!directive || !isConditional(name)) {
    if (!directive || name != "pragma") mCodeSeen = true;
    return Line::Code;
  }
  mContinued = text.back() == '\\';
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    open(name, rest);
    return Line::Directive;
  }
  if (mBlocks.empty()) return Line::Unmatched;
  if (name == "endif")
    mBlocks.pop_back();
  else
    next(name, rest);
  return Line::Directive;
}

void ConditionalBlocks::open(const std::string& name, const std::string& rest) {
  if (skipped()) {
    // Inside a skipped branch every branch is skipped.
    mBlocks.push_back({Branch::Dead, true, false, ""});
    return;
  }
  // Setting mCodeSeen means a second top-level #ifndef is not taken as a guard.
  if (name == "ifndef" && mBlocks.empty() && !mCodeSeen && !mContinued) {
    mBlocks.push_back({Branch::Guard, false, false, firstWord(rest)});
    mCodeSeen = true;
    return;
  }
  if (name == "if" && !mContinued && (rest == "0" || rest == "1")) {
    const bool live = rest == "1";
    mBlocks.push_back({live ? Branch::Live : Branch::Dead, live, false, ""});
    return;
  }
  // uncertain is true, so every later #elif or #else of this block also stays Undecided.
  mBlocks.push_back({Branch::Undecided, false, true, ""});
}

void ConditionalBlocks::next(const std::string& name, const std::string& rest) {
  Block& block = mBlocks.back();
  // The condition of this branch: 0 or 1 when it is a bare one, else -1.
  int condition = -1;
  if (name == "else") condition = 1;
  if (name == "elif" && !mContinued && (rest == "0" || rest == "1")) condition = rest == "1";
  // For example, with #if 1 followed by #else, taken is already true, so the #else branch is Dead.
  if (block.taken || condition == 0) {
    block.branch = Branch::Dead;
  } else if (block.uncertain || condition < 0) {
    block.branch = Branch::Undecided;
    block.uncertain = true;
  } else {
    block.branch = Branch::Live;
    block.taken = true;
  }
}

void ConditionalBlocks::settleGuard(const std::string& name, const std::string& rest) {
  if (mBlocks.empty() || mBlocks.back().branch != Branch::Guard) return;
  Block& block = mBlocks.back();
  // A guard already in the shared set is Undecided: its file's contents depend on whether the
  // earlier file was read.
  if (name == "define" && firstWord(rest) == block.guard && !block.guard.empty() &&
      mGuards.insert(block.guard).second) {
    block.branch = Branch::Live;
    block.taken = true;
  } else {
    block.branch = Branch::Undecided;
    block.uncertain = true;
  }
}

bool ConditionalBlocks::skipped() const {
  for (const Block& b : mBlocks)
    if (b.branch == Branch::Dead) return true;
  return false;
}

bool ConditionalBlocks::undecided() const {
  // A dead block anywhere in the stack outranks undecided ones.
  if (skipped()) return false;
  for (const Block& b : mBlocks)
    if (b.branch == Branch::Undecided || b.branch == Branch::Guard) return true;
  return false;
}

}  // namespace usecase
