// What a header says about a layout besides the member types: #pragma pack,
// alignas, and the attributes the harness does not lay out.
#pragma once

#include <string>
#include <vector>

namespace usecase {

// The packing of #pragma pack as the compiler keeps it through one file.
class PackState {
 public:
  enum class Line { None, Applied, Refused };
  // Applies the pack pragma the line holds: None for any other line,
  // Refused for a form the harness does not lay out (a name, show, a value
  // other than 1, 2, 4, 8 or 16, a pop without a push).
  Line apply(const std::string& code);
  int current() const { return mCurrent; }  // 0: natural alignment
  bool atDefault() const { return mCurrent == 0 && mStack.empty(); }

 private:
  int mCurrent = 0;
  std::vector<int> mStack;
};

// The alignment the alignas specifiers of a text ask for: the largest, 0
// when there is none, -1 when one is not a power-of-two number.
int alignasOf(const std::string& code);
// The text with its alignas specifiers taken out.
std::string withoutAlignas(const std::string& code);
// The text holds an attribute (__attribute__, __declspec, [[ ]]).
bool hasAttribute(const std::string& code);

}  // namespace usecase
