#include "HeaderCode.h"

#include <algorithm>
#include <cctype>

namespace usecase {

namespace {

bool isLineEnd(char ch) { return ch == '\n' || ch == '\r'; }

// End of the literal that opens at text[start]: one past its closing quote
// (closed), or the line end when the line ends first.
size_t literalEnd(const std::string& text, size_t start, bool& closed) {
  const char quote = text[start];
  size_t i = start + 1;
  closed = false;
  while (i < text.size() && !isLineEnd(text[i])) {
    if (text[i] == '\\') {
      if (i + 1 < text.size() && isLineEnd(text[i + 1])) return i + 1;
      i += 2;
      continue;
    }
    if (text[i++] == quote) {
      closed = true;
      return i;
    }
  }
  return std::min(i, text.size());
}

// A quote opens a literal unless it separates the digits of a number
// (1'000'000, 0xFF'FF); u8'a' is a literal.
bool opensLiteral(const std::string& text, size_t i) {
  if (text[i] == '"') return true;
  if (text[i] != '\'' || i == 0) return text[i] == '\'';
  const char before = text[i - 1];
  if (before == '8' && i >= 2 && text[i - 2] == 'u') return true;
  return !std::isxdigit(static_cast<unsigned char>(before));
}

}  // namespace

std::string CommentFilter::code(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  // A line comment whose line ends in a backslash takes the next line too.
  bool inLineComment = mLineCommentGoesOn;
  if (inLineComment) out += ' ';
  size_t i = 0;
  while (i < line.size()) {
    const char ch = line[i];
    if (isLineEnd(ch)) {
      out += ch;
      ++i;
    } else if (inLineComment) {
      ++i;
    } else if (mInsideComment) {
      if (line.compare(i, 2, "*/") == 0) {
        mInsideComment = false;
        out += ' ';
        i += 2;
      } else {
        ++i;
      }
    } else if (line.compare(i, 2, "//") == 0) {
      out += ' ';
      inLineComment = true;
      i += 2;
    } else if (line.compare(i, 2, "/*") == 0) {
      mInsideComment = true;
      i += 2;
    } else if (opensLiteral(line, i)) {
      bool closed = false;
      const size_t end = literalEnd(line, i, closed);
      out.append(line, i, end - i);
      i = end;
    } else {
      out += ch;
      ++i;
    }
  }
  const size_t last = line.find_last_not_of("\r\n");
  mLineCommentGoesOn = inLineComment && last != std::string::npos && line[last] == '\\';
  return out;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isIdentifierChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

size_t identifierEnd(const std::string& text, size_t from) {
  while (from < text.size() && isIdentifierChar(text[from])) ++from;
  return from;
}

std::string literalsBlanked(const std::string& code) {
  std::string out = code;
  size_t i = 0;
  while (i < out.size()) {
    if (!opensLiteral(out, i)) {
      ++i;
      continue;
    }
    bool closed = false;
    const size_t end = literalEnd(out, i, closed);
    // The quotes stay: the text keeps its words.
    for (size_t k = i + 1; k < (closed ? end - 1 : end); ++k) out[k] = '_';
    i = end;
  }
  return out;
}

}  // namespace usecase
