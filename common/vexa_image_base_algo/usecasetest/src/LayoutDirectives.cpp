#include "LayoutDirectives.h"

#include <cctype>
#include <cstdlib>

#include "HeaderCode.h"

namespace usecase {

namespace {

// A plain decimal number, -1 for anything else.
long number(const std::string& text) {
  const std::string t = trimmed(text);
  // At most 9 digits keeps strtol within even a 32-bit long. Signs and inner blanks give -1.
  if (t.empty() || t.size() > 9) return -1;
  for (char ch : t)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
  return std::strtol(t.c_str(), nullptr, 10);
}

// Position of the next alignas or _Alignas word at or after from, and the
// position of its '(' in open; npos when there is none.
size_t nextAlignas(const std::string& code, size_t from, size_t& open) {
  for (size_t at = from; at < code.size(); ++at) {
    size_t length = 0;
    if (code.compare(at, 7, "alignas") == 0) length = 7;
    if (code.compare(at, 8, "_Alignas") == 0) length = 8;
    // The word must not continue an identifier on its left, as in my_alignas.
    if (length == 0 || (at > 0 && isIdentifierChar(code[at - 1]))) continue;
    size_t i = at + length;
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) ++i;
    if (i < code.size() && isIdentifierChar(code[i])) continue;  // a longer name
    open = i;
    return at;
  }
  return std::string::npos;
}

// One past the ')' that closes the '(' at open, npos when the text ends
// first.
size_t closingParenthesis(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t i = open; i < code.size(); ++i) {
    if (code[i] == '(') ++depth;
    // Nested parentheses are counted, so alignas((8)) closes after its last ')'.
    if (code[i] == ')' && --depth == 0) return i + 1;
  }
  return std::string::npos;
}

bool isPackValue(long n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }

}  // namespace

PackState::Line PackState::apply(const std::string& code) {
  const std::string t = trimmed(code);
  if (t.empty() || t[0] != '#') return Line::None;
  size_t i = t.find_first_not_of(" \t", 1);
  if (i == std::string::npos || t.compare(i, 6, "pragma") != 0) return Line::None;
  i = t.find_first_not_of(" \t", i + 6);
  if (i == std::string::npos || t.compare(i, 4, "pack") != 0 ||
      (i + 4 < t.size() && isIdentifierChar(t[i + 4])))
    return Line::None;
  i = t.find_first_not_of(" \t", i + 4);
  if (i == std::string::npos || t[i] != '(' || t.back() != ')') return Line::Refused;
  std::vector<std::string> args;
  std::string arg;
  for (size_t k = i + 1; k + 1 < t.size(); ++k) {
    if (t[k] == ',') {
      args.push_back(trimmed(arg));
      arg.clear();
    } else {
      arg += t[k];
    }
  }
  args.push_back(trimmed(arg));

  // pack() restores natural alignment without touching the stack.
  if (args.size() == 1 && args[0].empty()) {
    mCurrent = 0;
    return Line::Applied;
  }
  if (args.size() == 1 && isPackValue(number(args[0]))) {
    mCurrent = static_cast<int>(number(args[0]));
    return Line::Applied;
  }
  // pack(push, 2) saves the current value and sets 2; a name as the second argument is refused.
  if (args[0] == "push" && args.size() <= 2) {
    if (args.size() == 2 && !isPackValue(number(args[1]))) return Line::Refused;
    mStack.push_back(mCurrent);
    if (args.size() == 2) mCurrent = static_cast<int>(number(args[1]));
    return Line::Applied;
  }
  // pop with arguments, or with an empty stack, falls through to Refused.
  if (args.size() == 1 && args[0] == "pop" && !mStack.empty()) {
    mCurrent = mStack.back();
    mStack.pop_back();
    return Line::Applied;
  }
  return Line::Refused;
}

int alignasOf(const std::string& code) {
  int alignment = 0;
  size_t open = 0;
  for (size_t at = nextAlignas(code, 0, open); at != std::string::npos;
       at = nextAlignas(code, at + 1, open)) {
    if (open >= code.size() || code[open] != '(') return -1;
    const size_t end = closingParenthesis(code, open);
    if (end == std::string::npos) return -1;
    // The text strictly between the parentheses: alignas(16) at the start has open 7 and end 11,
    // giving the 2 characters "16". A type argument such as double, or (8), fails number and gives
    // -1.
    const long n = number(code.substr(open + 1, end - open - 2));
    // alignas(0) asks for nothing.
    if (n < 0 || (n & (n - 1)) != 0 || n > (1L << 20)) return -1;
    if (n > alignment) alignment = static_cast<int>(n);
  }
  return alignment;
}

std::string withoutAlignas(const std::string& code) {
  std::string out;
  size_t from = 0;
  size_t open = 0;
  for (size_t at = nextAlignas(code, 0, open); at != std::string::npos;
       at = nextAlignas(code, from, open)) {
    const size_t end = open < code.size() && code[open] == '(' ? closingParenthesis(code, open)
                                                               : std::string::npos;
    // A specifier without a closed '(' stops the removal: it and the rest of the text stay as they
    // are.
    if (end == std::string::npos) break;
    out.append(code, from, at - from);
    out += ' ';
    from = end;
  }
  out.append(code, from, std::string::npos);
  return out;
}

bool hasAttribute(const std::string& code) {
  // A plain substring search, so these spellings count anywhere in the text.
  return code.find("__attribute__") != std::string::npos ||
         code.find("__declspec") != std::string::npos || code.find("[[") != std::string::npos;
}

}  // namespace usecase
