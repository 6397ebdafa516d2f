#include "MemberDeclaration.h"

#include <cctype>
#include <vector>

#include "HeaderCode.h"
#include "LayoutDirectives.h"

namespace usecase {

namespace {

// The identifier words of the text, in order.
std::vector<std::string> identifiers(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text + " ") {
    if (isIdentifierChar(ch)) {
      word += ch;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (word == w) return true;
  return false;
}

// A '(' outside template arguments that opens a parameter list, not a
// declarator such as (*fn) or a decltype.
bool hasParameterList(const std::string& text) {
  int angles = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '<') ++angles;
    if (ch == '>' && angles > 0) --angles;
    if (ch != '(' || angles > 0) continue;
    const size_t next = text.find_first_not_of(" \t\r\n", i + 1);
    if (next != std::string::npos && (text[next] == '*' || text[next] == '&' || text[next] == '^'))
      return false;
    // The word just before the '('.
    size_t end = i;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    size_t begin = end;
    while (begin > 0 && isIdentifierChar(text[begin - 1])) --begin;
    const std::string before = text.substr(begin, end - begin);
    return !isOneOf(before, {"decltype", "typeof", "__typeof__", "sizeof", "alignof"});
  }
  return false;
}

}  // namespace

Storage storageOf(const std::string& declaration) {
  const std::string text = withoutAlignas(declaration);
  const std::vector<std::string> words = identifiers(text);
  // An attribute's parentheses are no parameter list: the member stays for
  // the parser to refuse.
  if (words.empty() || hasAttribute(text)) return Storage::Data;
  for (const std::string& w : words)
    if (w == "virtual") return Storage::Virtual;
  if (isOneOf(words[0], {"typedef", "using", "friend", "template", "static_assert"}))
    return Storage::None;
  // A type declared, no member: struct Node;
  if (words.size() == 2 && isOneOf(words[0], {"struct", "class", "union", "enum"}) &&
      text.find('{') == std::string::npos)
    return Storage::None;
  for (const std::string& w : words)
    if (w == "static" || w == "operator") return Storage::None;
  return hasParameterList(text) ? Storage::None : Storage::Data;
}

bool opensFunctionBody(const std::string& declaration) {
  const std::vector<std::string> words = identifiers(declaration);
  if (!words.empty() && isOneOf(words[0], {"struct", "class", "union", "enum"})) return false;
  return storageOf(declaration) == Storage::None;
}

const char* declaratorNotLaidOut(const std::string& declaration) {
  int depth = 0;
  for (size_t i = 0; i < declaration.size(); ++i) {
    const char ch = declaration[i];
    if (ch == '<' || ch == '(' || ch == '[' || ch == '{') ++depth;
    if ((ch == '>' || ch == ')' || ch == ']' || ch == '}') && depth > 0) --depth;
    if (ch == ',' && depth == 0) return "more than one declarator";
    if (ch == ':') {
      if (i + 1 < declaration.size() && declaration[i + 1] == ':') {
        ++i;
        continue;
      }
      return "bit-field not laid out";
    }
  }
  return nullptr;
}

}  // namespace usecase
