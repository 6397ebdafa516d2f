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

// Position of the first character of the text outside parentheses,
// brackets and braces, and outside template angles in the declarator (up to
// an initializer, where '<' may be a comparison), for which is(text, i)
// holds; npos when there is none.
template <typename F>
size_t firstAtTopLevel(const std::string& text, F is) {
  int nesting = 0;
  int angles = 0;
  bool initializer = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (nesting == 0 && angles == 0 && is(text, i)) return i;
    if (ch == '(' || ch == '[' || ch == '{') ++nesting;
    if ((ch == ')' || ch == ']' || ch == '}') && nesting > 0) --nesting;
    if (nesting > 0 || initializer) continue;
    if (ch == '<') ++angles;
    if (ch == '>' && angles > 0) --angles;
    if (angles == 0 && ch == '=') initializer = true;
  }
  return std::string::npos;
}

size_t initializerStart(const std::string& text) {
  return firstAtTopLevel(text,
                         [](const std::string& t, size_t i) { return t[i] == '=' || t[i] == '{'; });
}

// After the '(' at open: (*name), (&name), a block (^name) or a pointer to
// member (Class::*name), a declarator rather than parameters.
bool opensDeclarator(const std::string& text, size_t open) {
  size_t i = text.find_first_not_of(" \t\r\n", open + 1);
  while (i != std::string::npos && isIdentifierChar(text[i])) {
    const size_t end = identifierEnd(text, i);
    if (text.compare(end, 2, "::") != 0) return false;
    i = text.find_first_not_of(" \t\r\n", end + 2);
  }
  return i != std::string::npos && (text[i] == '*' || text[i] == '&' || text[i] == '^');
}

size_t firstParenthesis(const std::string& text) {
  return firstAtTopLevel(text, [](const std::string& t, size_t i) { return t[i] == '('; });
}

// The '(' that opens a parameter list, not a declarator such as (*fn) or a
// decltype, nor one inside an initializer or an array length; npos when
// there is none.
size_t parameterList(const std::string& text) {
  const std::string declaration = withoutInitializer(text);
  const size_t open = firstParenthesis(declaration);
  if (open == std::string::npos || opensDeclarator(declaration, open)) return std::string::npos;
  // The word just before the '('.
  size_t end = open;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  size_t begin = end;
  while (begin > 0 && isIdentifierChar(text[begin - 1])) --begin;
  const std::string before = text.substr(begin, end - begin);
  if (isOneOf(before, {"decltype", "typeof", "__typeof__", "sizeof", "alignof"}))
    return std::string::npos;
  return open;
}

// A call with no type before its name, NAME(...): a macro, unless it names
// the record (a constructor) or a destructor.
bool isMacroCall(const std::string& text, size_t open, const std::string& recordName) {
  const std::string head = text.substr(0, open);
  if (head.find('~') != std::string::npos) return false;
  std::vector<std::string> names;
  for (const std::string& w : identifiers(head))
    if (!isOneOf(w, {"explicit", "inline", "constexpr", "consteval"})) names.push_back(w);
  return names.size() == 1 && names[0] != recordName;
}

}  // namespace

Storage storageOf(const std::string& declaration, const std::string& recordName) {
  const std::string text = withoutAlignas(declaration);
  const std::vector<std::string> words = identifiers(text);
  // An attribute's parentheses are no parameter list: the member stays for
  // the parser to refuse.
  if (words.empty() || hasAttribute(text)) return Storage::Data;
  for (const std::string& w : words)
    if (w == "virtual") return Storage::Virtual;
  if (isOneOf(words[0], {"typedef", "using", "friend", "template", "static_assert"}))
    return Storage::None;
  // A type declared, no member: struct Node; or struct Node { ... }; with no
  // declarator after its body. Without a tag the body's members or its
  // declarator take room.
  if (isOneOf(words[0], {"struct", "class", "union", "enum"})) {
    const size_t body = text.find('{');
    if (body == std::string::npos ? words.size() == 2
                                  : identifiers(text.substr(0, body)).size() == 2 &&
                                        identifiers(text.substr(text.rfind('}') + 1)).empty())
      return Storage::None;
  }
  for (const std::string& w : words)
    if (w == "static" || w == "operator") return Storage::None;
  const size_t open = parameterList(text);
  if (open == std::string::npos) return Storage::Data;
  return isMacroCall(text, open, recordName) ? Storage::Macro : Storage::None;
}

bool opensFunctionBody(const std::string& declaration, const std::string& recordName) {
  const std::vector<std::string> words = identifiers(declaration);
  if (!words.empty() && isOneOf(words[0], {"struct", "class", "union", "enum"})) return false;
  return storageOf(declaration, recordName) == Storage::None;
}

const char* declaratorNotLaidOut(const std::string& declaration) {
  const size_t initializer = initializerStart(declaration);
  const size_t at = firstAtTopLevel(declaration, [initializer](const std::string& t, size_t i) {
    if (t[i] == ',') return true;
    // A lone ':' in the declarator; "::" qualifies a name.
    return i < initializer && t[i] == ':' && t.compare(i, 2, "::") != 0 && (i == 0 || t[i - 1] != ':');
  });
  if (at != std::string::npos)
    return declaration[at] == ',' ? "more than one declarator" : "bit-field not laid out";
  const size_t open = firstParenthesis(declaration.substr(0, initializer));
  if (open == std::string::npos || !opensDeclarator(declaration, open)) return nullptr;
  // (&name)(parameters), (&name)[4], (^name)(parameters): a reference or a
  // block, which no word of its declaration types.
  const size_t inner = declaration.find_first_not_of(" \t\r\n", open + 1);
  if (declaration[inner] == '&') return "reference member not laid out";
  if (declaration[inner] == '^') return "block member not laid out";
  // (Class::*name)(parameters) is two words wide, not a pointer's one.
  if (declaration.find("::", open) < declaration.find(')', open)) {
    const size_t close = declaration.find(')', open);
    const size_t after = declaration.find_first_not_of(" \t\r\n", close + 1);
    if (after != std::string::npos && declaration[after] == '(')
      return "pointer to member function not laid out";
  }
  return nullptr;
}

std::string withoutInitializer(const std::string& declaration) {
  return declaration.substr(0, initializerStart(declaration));
}

size_t functionPointerDeclarator(const std::string& declaration) {
  return firstAtTopLevel(declaration, [](const std::string& t, size_t i) {
    if (t[i] != '(') return false;
    const size_t next = t.find_first_not_of(" \t\r\n", i + 1);
    return next != std::string::npos && t[next] == '*';
  });
}

}  // namespace usecase
