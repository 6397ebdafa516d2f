/*
 * Computes enumerator values the way a C++ compiler does on an LP64 platform, carrying each value
 * in a 128-bit integer together with its type's width and signedness. evaluateEnumerators walks
 * the list in order. An implicit enumerator adds one to the previous value, and an explicit one is
 * handed to Parser, a recursive-descent evaluator whose methods descend by operator precedence
 * from bitOr to primary and literal. Parser sees only the enumerators already evaluated, so a
 * later name is unknown to an earlier expression. fixedTypeSize and enumerationSize turn a fixed
 * type's spelling, or a set of values, into a size in bytes.
 */
#include "EnumeratorValues.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "HeaderCode.h"

namespace usecase {

namespace {

// Wide enough for any 64-bit pattern and for the product of two 64-bit unsigned operands, which
// can reach 2^128 and so would overflow the signed 128-bit EnumValue.
__extension__ typedef unsigned __int128 Bits;

// A value with its C++ type: int, unsigned int, long or unsigned long (LP64).
struct Typed {
  EnumValue v = 0;
  // v is kept within the range of the type that bits and isUnsigned describe.
  int bits = 32;
  bool isUnsigned = false;
};

EnumValue lowest(int bits, bool isUnsigned) {
  // For example, lowest(32, false) is -2147483648 and highest(32, true) is 4294967295.
  return isUnsigned ? 0 : -(static_cast<EnumValue>(1) << (bits - 1));
}
EnumValue highest(int bits, bool isUnsigned) {
  return (static_cast<EnumValue>(1) << (isUnsigned ? bits : bits - 1)) - 1;
}
bool holds(int bits, bool isUnsigned, EnumValue v) {
  return v >= lowest(bits, isUnsigned) && v <= highest(bits, isUnsigned);
}

// The value modulo 2^bits as the type's bit pattern, and back.
Bits pattern(EnumValue v, int bits) {
  // pattern(-1, 32) is 0xFFFFFFFF.
  const Bits mask = (static_cast<Bits>(1) << bits) - 1;
  return static_cast<Bits>(v) & mask;
}
EnumValue fromPattern(Bits p, int bits, bool isUnsigned) {
  // Patterns at or above 2^(bits-1) read as negative for a signed type, so 0xFFFFFFFF with bits 32
  // and isUnsigned false gives -1 again.
  if (isUnsigned || p < (static_cast<Bits>(1) << (bits - 1))) return static_cast<EnumValue>(p);
  return static_cast<EnumValue>(p) - (static_cast<EnumValue>(1) << bits);
}

// The usual arithmetic conversions of two operands of int rank or above.
std::pair<int, bool> commonType(const Typed& a, const Typed& b) {
  // int with unsigned int gives unsigned int. long with unsigned int gives long, because the
  // signed type is wider and holds every unsigned int.
  if (a.isUnsigned == b.isUnsigned) return {a.bits > b.bits ? a.bits : b.bits, a.isUnsigned};
  const Typed& u = a.isUnsigned ? a : b;
  const Typed& s = a.isUnsigned ? b : a;
  if (u.bits >= s.bits) return {u.bits, true};
  return {s.bits, false};
}

Typed convert(const Typed& t, int bits, bool isUnsigned) {
  Typed out;
  out.bits = bits;
  out.isUnsigned = isUnsigned;
  // A signed target is chosen only when it can hold the operand, so the value needs no change. An
  // unsigned target takes the bit pattern, turning -1 into 4294967295 for unsigned int.
  out.v = isUnsigned ? static_cast<EnumValue>(pattern(t.v, bits)) : t.v;
  return out;
}

// A result in type (bits, isUnsigned): unsigned wraps, signed must fit.
bool result(EnumValue v, int bits, bool isUnsigned, Typed& out) {
  out.bits = bits;
  out.isUnsigned = isUnsigned;
  if (isUnsigned) {
    out.v = static_cast<EnumValue>(pattern(v, bits));
    return true;
  }
  out.v = v;
  // Signed overflow makes the expression no constant: 2147483647 + 1 in int gives 2147483648,
  // which is above highest(32, false).
  return holds(bits, false, v);
}

class Parser {
 public:
  Parser(const std::string& text, const std::vector<std::pair<std::string, Typed>>& names)
      : mText(text), mNames(names) {}

  bool evaluate(Typed& out) {
    if (!bitOr(out)) return false;
    skipBlanks();
    // The whole text must be consumed, so leftover text such as the 2 in "1 2" fails.
    return mPos == mText.size();
  }

 private:
  void skipBlanks() {
    while (mPos < mText.size() && std::isspace(static_cast<unsigned char>(mText[mPos]))) ++mPos;
  }
  // The operator at the current position, taken when it is op and not the
  // start of a longer one (<< in <<=, & in &&).
  bool take(const char* op) {
    skipBlanks();
    const std::string o = op;
    if (mText.compare(mPos, o.size(), o) != 0) return false;
    const size_t next = mPos + o.size();
    const char after = next < mText.size() ? mText[next] : '\0';
    // Refusing a following '=' keeps compound assignments out. Refusing a doubled character keeps
    // &&, ||, ++ and -- from being read as two single operators, so such text makes evaluate fail.
    if (after == '=' && o != "(" && o != ")") return false;
    if (o.size() == 1 && after == o[0] && std::string("<>&|+-").find(o[0]) != std::string::npos)
      return false;
    mPos = next;
    return true;
  }

  bool binary(Typed& a, const Typed& b, char op) {
    const std::pair<int, bool> type = commonType(a, b);
    const Typed x = convert(a, type.first, type.second);
    const Typed y = convert(b, type.first, type.second);
    switch (op) {
      case '+':
        return result(x.v + y.v, type.first, type.second, a);
      case '-':
        return result(x.v - y.v, type.first, type.second, a);
      case '*':
        // Unsigned products are formed in Bits and masked to the width. Signed operands are below
        // 2^63 in magnitude, so their product fits in EnumValue and result checks it.
        if (type.second) {
          a = x;
          a.v = static_cast<EnumValue>((static_cast<Bits>(x.v) * static_cast<Bits>(y.v)) &
                                       ((static_cast<Bits>(1) << type.first) - 1));
          return true;
        }
        return result(x.v * y.v, type.first, false, a);
      case '/':
      case '%':
        // Division by zero is no constant. The 128-bit operators truncate toward zero as C++ does,
        // and -2147483648 / -1 in int yields 2147483648, which result refuses.
        if (y.v == 0) return false;
        return result(op == '/' ? x.v / y.v : x.v % y.v, type.first, type.second, a);
      case '&':
      case '^':
      case '|': {
        // -1 & 0xFF in int works on 0xFFFFFFFF & 0xFF and gives 255; fromPattern restores the sign
        // of signed results.
        const Bits p = pattern(x.v, type.first);
        const Bits q = pattern(y.v, type.first);
        const Bits r = op == '&' ? (p & q) : op == '^' ? (p ^ q) : (p | q);
        a.bits = type.first;
        a.isUnsigned = type.second;
        a.v = fromPattern(r, type.first, type.second);
        return true;
      }
    }
    return false;
  }

  // C++17 shifts: the type of the left operand; a count outside the type,
  // a negative left operand or bits shifted out of a signed one are not
  // constants.
  bool shift(Typed& a, const Typed& b, bool left) {
    // The result keeps the left operand's type, with no common type, so 1 << 32 with an int on the
    // left fails here.
    if (b.v < 0 || b.v >= a.bits) return false;
    const int n = static_cast<int>(b.v);
    if (!left) {
      // Rounds toward negative infinity like an arithmetic shift without shifting a negative
      // value: -5 >> 1 gives -((4) >> 1) - 1 = -3.
      a.v = a.v < 0 ? -((-a.v - 1) >> n) - 1 : a.v >> n;
      return true;
    }
    if (a.isUnsigned) {
      a.v = static_cast<EnumValue>(pattern(a.v << n, a.bits));
      return true;
    }
    if (a.v < 0) return false;
    const EnumValue shifted = a.v << n;
    // A signed result may fill the range of the unsigned counterpart and then reads as negative: 1
    // << 31 in int is 2147483648, within 4294967295, and becomes -2147483648.
    if (shifted > highest(a.bits, true)) return false;
    a.v = fromPattern(static_cast<Bits>(shifted), a.bits, false);
    return true;
  }

  // Each loop folds its operators left to right, so 8 - 2 - 1 is 5. No method here parses
  // comparisons, logical operators or the conditional operator.
  bool bitOr(Typed& out) {
    if (!bitXor(out)) return false;
    while (take("|")) {
      Typed b;
      if (!bitXor(b) || !binary(out, b, '|')) return false;
    }
    return true;
  }
  bool bitXor(Typed& out) {
    if (!bitAnd(out)) return false;
    while (take("^")) {
      Typed b;
      if (!bitAnd(b) || !binary(out, b, '^')) return false;
    }
    return true;
  }
  bool bitAnd(Typed& out) {
    if (!shifts(out)) return false;
    while (take("&")) {
      Typed b;
      if (!shifts(b) || !binary(out, b, '&')) return false;
    }
    return true;
  }
  bool shifts(Typed& out) {
    if (!additive(out)) return false;
    while (true) {
      const bool left = take("<<");
      if (!left && !take(">>")) return true;
      Typed b;
      if (!additive(b) || !shift(out, b, left)) return false;
    }
  }
  bool additive(Typed& out) {
    if (!multiplicative(out)) return false;
    while (true) {
      const char op = take("+") ? '+' : take("-") ? '-' : '\0';
      if (op == '\0') return true;
      Typed b;
      if (!multiplicative(b) || !binary(out, b, op)) return false;
    }
  }
  bool multiplicative(Typed& out) {
    if (!unary(out)) return false;
    while (true) {
      const char op = take("*") ? '*' : take("/") ? '/' : take("%") ? '%' : '\0';
      if (op == '\0') return true;
      Typed b;
      if (!unary(b) || !binary(out, b, op)) return false;
    }
  }
  bool unary(Typed& out) {
    if (take("+")) return unary(out);
    if (take("-")) {
      if (!unary(out)) return false;
      // Unsigned negation wraps, so -1u is 4294967295. Signed negation must fit: -2147483648 works
      // because its literal 2147483648 is a long.
      return result(-out.v, out.bits, out.isUnsigned, out);
    }
    if (take("~")) {
      if (!unary(out)) return false;
      // The complement is masked to the type's width before the sign is restored.
      out.v =
          fromPattern(~pattern(out.v, out.bits) & pattern(-1, out.bits), out.bits, out.isUnsigned);
      return true;
    }
    if (take("!")) {
      if (!unary(out)) return false;
      // The result is an int 0 or 1, whatever the operand's type.
      out.v = out.v == 0 ? 1 : 0;
      out.bits = 32;
      out.isUnsigned = false;
      return true;
    }
    return primary(out);
  }
  bool primary(Typed& out) {
    skipBlanks();
    if (mPos >= mText.size()) return false;
    if (take("(")) {
      if (!bitOr(out)) return false;
      return take(")");
    }
    const char ch = mText[mPos];
    if (std::isdigit(static_cast<unsigned char>(ch))) return literal(out);
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      const size_t start = mPos;
      while (mPos < mText.size() &&
             (std::isalnum(static_cast<unsigned char>(mText[mPos])) || mText[mPos] == '_'))
        ++mPos;
      const std::string name = mText.substr(start, mPos - start);
      // The first enumerator with the name wins. A name not among the earlier enumerators, or a
      // word such as sizeof, makes the expression fail.
      for (const auto& known : mNames) {
        if (known.first == name) {
          out = known.second;
          return true;
        }
      }
    }
    return false;
  }

  // An integer literal and the first type of its list that holds it.
  bool literal(Typed& out) {
    int base = 10;
    // A leading 0 alone selects octal, so 0 itself is read in base 8.
    if (mText.compare(mPos, 2, "0x") == 0 || mText.compare(mPos, 2, "0X") == 0) {
      base = 16;
      mPos += 2;
    } else if (mText.compare(mPos, 2, "0b") == 0 || mText.compare(mPos, 2, "0B") == 0) {
      base = 2;
      mPos += 2;
    } else if (mText[mPos] == '0') {
      base = 8;
    }
    Bits value = 0;
    int digits = 0;
    for (; mPos < mText.size(); ++mPos) {
      const char ch = mText[mPos];
      // A digit separator is skipped only after a digit.
      if (ch == '\'' && digits > 0) continue;
      int d = -1;
      if (std::isdigit(static_cast<unsigned char>(ch))) d = ch - '0';
      if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      // A digit too large for the base ends the digits, and the trailing check then refuses it: 09
      // stops at 9, which is alphanumeric.
      if (d < 0 || d >= base) break;
      value = value * static_cast<Bits>(base) + static_cast<Bits>(d);
      // Values above 2^64 - 1 fit no type and are refused before they grow further.
      if (value > static_cast<Bits>(UINT64_MAX)) return false;
      ++digits;
    }
    if (digits == 0) return false;
    bool isUnsigned = false;
    int longs = 0;
    while (mPos < mText.size()) {
      const char ch = mText[mPos];
      if ((ch == 'u' || ch == 'U') && !isUnsigned) {
        isUnsigned = true;
        ++mPos;
      } else if ((ch == 'l' || ch == 'L') && longs == 0) {
        // ll or LL counts as two. A mixed lL leaves a letter behind, which the trailing check
        // refuses.
        longs = mText.compare(mPos, 2, std::string(2, ch)) == 0 ? 2 : 1;
        mPos += static_cast<size_t>(longs);
      } else {
        break;
      }
    }
    if (mPos < mText.size() &&
        (std::isalnum(static_cast<unsigned char>(mText[mPos])) || mText[mPos] == '_'))
      return false;
    // The types a literal may take, in order ([lex.icon]).
    const bool decimal = base == 10;
    const std::pair<int, bool> all[] = {{32, false}, {32, true}, {64, false}, {64, true}};
    for (const auto& t : all) {
      // Under LP64, long and long long are both 64 bits, so any l suffix keeps only the 64-bit
      // types. Decimal literals without u skip the unsigned types: 4294967295 is a long, while
      // 0xFFFFFFFF is an unsigned int.
      if (longs > 0 && t.first < 64) continue;
      if (isUnsigned && !t.second) continue;
      if (decimal && !isUnsigned && t.second) continue;
      if (holds(t.first, t.second, static_cast<EnumValue>(value))) {
        out.v = static_cast<EnumValue>(value);
        out.bits = t.first;
        out.isUnsigned = t.second;
        return true;
      }
    }
    return false;
  }

  const std::string mText;
  // Refers to the caller's vector, which must outlive the parser.
  const std::vector<std::pair<std::string, Typed>>& mNames;
  size_t mPos = 0;
};

}  // namespace

bool evaluateEnumerators(const std::vector<std::string>& enumerators,
                         std::vector<EnumValue>& values, size_t& failed) {
  values.clear();
  std::vector<std::pair<std::string, Typed>> names;
  Typed previous;
  // Starting at int -1 makes the first implicit enumerator 0 of type int.
  previous.v = -1;
  for (size_t k = 0; k < enumerators.size(); ++k) {
    // Set before each item, so on false it gives the item being evaluated.
    failed = k;
    const std::string& item = enumerators[k];
    const size_t equals = item.find('=');
    const std::string name = trimmed(item.substr(0, equals));
    Typed value;
    if (equals == std::string::npos) {
      // One more than the one before, in its type, or the first type of
      // int, unsigned int, long, unsigned long that holds it.
      value = previous;
      value.v = previous.v + 1;
      // 2147483647 + 1 no longer fits int and becomes unsigned int; one past the unsigned long
      // maximum fits nothing and fails.
      if (!holds(value.bits, value.isUnsigned, value.v)) {
        const std::pair<int, bool> wider[] = {{32, false}, {32, true}, {64, false}, {64, true}};
        bool found = false;
        for (const auto& t : wider) {
          if (!found && holds(t.first, t.second, value.v)) {
            value.bits = t.first;
            value.isUnsigned = t.second;
            found = true;
          }
        }
        if (!found) return false;
      }
    } else {
      // The enumerator is added to names only afterwards, so its own expression cannot refer to
      // it.
      Parser parser(item.substr(equals + 1), names);
      if (!parser.evaluate(value)) return false;
    }
    for (char ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return false;
    names.emplace_back(name, value);
    values.push_back(value.v);
    previous = value;
  }
  return true;
}

int fixedTypeSize(const std::string& type) {
  // The standard library's names may be written std::name or ::name.
  std::string text = " " + type;
  for (const char* prefix : {" std::", " ::"}) {
    const size_t at = text.find(prefix);
    // The leading blank lets a prefix at the start match. The erase keeps that blank and drops
    // only the first std:: or ::, so "const std::uint8_t" becomes " const uint8_t".
    if (at != std::string::npos) text.erase(at + 1, std::string(prefix).size() - 1);
  }
  std::vector<std::string> words;
  std::string word;
  for (char ch : text + " ") {
    if (isIdentifierChar(ch)) {
      word += ch;
      continue;
    }
    // Any other punctuation, such as * or <, means no integer type.
    if (!std::isspace(static_cast<unsigned char>(ch))) return 0;
    // const and volatile change no size and are dropped.
    if (!word.empty() && word != "const" && word != "volatile") words.push_back(word);
    word.clear();
  }
  if (words.size() == 1) {
    static const std::map<std::string, int> kAliases = {
        {"int8_t", sizeof(std::int8_t)},
        {"uint8_t", sizeof(std::uint8_t)},
        {"int16_t", sizeof(std::int16_t)},
        {"uint16_t", sizeof(std::uint16_t)},
        {"int32_t", sizeof(std::int32_t)},
        {"uint32_t", sizeof(std::uint32_t)},
        {"int64_t", sizeof(std::int64_t)},
        {"uint64_t", sizeof(std::uint64_t)},
        {"int_least8_t", sizeof(std::int_least8_t)},
        {"uint_least8_t", sizeof(std::uint_least8_t)},
        {"int_least16_t", sizeof(std::int_least16_t)},
        {"uint_least16_t", sizeof(std::uint_least16_t)},
        {"int_least32_t", sizeof(std::int_least32_t)},
        {"uint_least32_t", sizeof(std::uint_least32_t)},
        {"int_least64_t", sizeof(std::int_least64_t)},
        {"uint_least64_t", sizeof(std::uint_least64_t)},
        {"int_fast8_t", sizeof(std::int_fast8_t)},
        {"uint_fast8_t", sizeof(std::uint_fast8_t)},
        {"int_fast16_t", sizeof(std::int_fast16_t)},
        {"uint_fast16_t", sizeof(std::uint_fast16_t)},
        {"int_fast32_t", sizeof(std::int_fast32_t)},
        {"uint_fast32_t", sizeof(std::uint_fast32_t)},
        {"int_fast64_t", sizeof(std::int_fast64_t)},
        {"uint_fast64_t", sizeof(std::uint_fast64_t)},
        {"intptr_t", sizeof(std::intptr_t)},
        {"uintptr_t", sizeof(std::uintptr_t)},
        {"intmax_t", sizeof(std::intmax_t)},
        {"uintmax_t", sizeof(std::uintmax_t)},
        {"size_t", sizeof(std::size_t)},
        {"ptrdiff_t", sizeof(std::ptrdiff_t)},
        {"bool", sizeof(bool)},
        {"wchar_t", sizeof(wchar_t)},
        {"char16_t", sizeof(char16_t)},
        {"char32_t", sizeof(char32_t)},
        {"char8_t", 1},
    };
    const auto alias = kAliases.find(words[0]);
    if (alias != kAliases.end()) return alias->second;
  }
  // The integer types of the language, their words in any order.
  std::map<std::string, int> count;
  for (const std::string& w : words) ++count[w];
  int known = 0;
  for (const char* w : {"signed", "unsigned", "char", "short", "int", "long"}) known += count[w];
  // Every word must be one of the six keywords, so long double fails here.
  if (known != static_cast<int>(words.size()) || known == 0) return 0;
  if (count["signed"] + count["unsigned"] > 1 || count["char"] > 1 || count["short"] > 1 ||
      count["int"] > 1 || count["long"] > 2)
    return 0;
  if (count["char"] == 1)
    return count["short"] + count["int"] + count["long"] == 0 ? static_cast<int>(sizeof(char)) : 0;
  if (count["short"] == 1) return count["long"] == 0 ? static_cast<int>(sizeof(short)) : 0;
  if (count["long"] == 1) return static_cast<int>(sizeof(long));
  // unsigned long long int has long twice and gives sizeof(long long).
  if (count["long"] == 2) return static_cast<int>(sizeof(long long));
  // signed or unsigned alone, or with int, is int.
  return static_cast<int>(sizeof(int));
}

int enumerationSize(const std::vector<EnumValue>& values) {
  // An empty list passes the first test and gives 4. {-1, 3000000000} fits neither int nor
  // unsigned int and gives 8.
  const std::pair<int, bool> types[] = {{32, false}, {32, true}, {64, false}, {64, true}};
  for (const auto& t : types) {
    bool all = true;
    for (EnumValue v : values) all = all && holds(t.first, t.second, v);
    if (all) return t.first / 8;
  }
  return 0;
}

}  // namespace usecase
