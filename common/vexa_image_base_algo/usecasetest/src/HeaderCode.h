// Header text as the compiler sees it before any structure is decided: every
// comment becomes one blank, string and character literals stay whole (a
// comment marker inside one is no comment), and a block comment may run
// over several lines. Also the small text tests every reader of it shares.
#pragma once

#include <string>

namespace usecase {

class CommentFilter {
 public:
  // The code of the next line of a file: its comments replaced by a blank,
  // its line end kept.
  std::string code(const std::string& line);
  // A block comment is open at the end of the last line.
  bool insideComment() const { return mInsideComment; }

 private:
  bool mInsideComment = false;
  bool mLineCommentGoesOn = false;
};

// The same text with the characters inside literals replaced by '_', so
// that braces, semicolons and keywords in them decide nothing.
std::string literalsBlanked(const std::string& code);

// The text without the blanks, tabs and line ends around it.
std::string trimmed(const std::string& text);

bool isIdentifierChar(char ch);

// Where the identifier that begins at `from` ends (from itself when none does).
size_t identifierEnd(const std::string& text, size_t from);

}  // namespace usecase
