// Type codes, random values within their bounds, enumerator values, and the
// copies out of the member records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;
using Strings = std::vector<std::string>;

// Frees the one record getDataValue filled.
struct OneRecord {
  // Holds the harness by reference, so the harness must outlive it. The destructor returns the
  // block, using the record's type, only when getDataValue allocated one.
  explicit OneRecord(Harness& h) : harness(h) {}
  ~OneRecord() {
    if (record.value) harness.releaseVoidPoint(record.value, record.type);
  }
  Harness& harness;
  // Default-constructed. getDataValue fills in its type, typeSize and value.
  StructBaseDataInfo record;
};

// The folder's one enumeration lets the word Color resolve as an enumeration type. Every other row
// is classified without it.
TEST_F(HarnessTest, TypeCodesFromTheDeclarationWords) {
  HeaderFolder folder("enum Color {\n  RED\n};\n");
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  // words is a declaration already split into words, with the member name last. storage says
  // whether getDataValue allocates a value block. The rows expect a word that begins with a type
  // keyword to take that keyword's code: longitude as long, charset as char, boolean as bool. An
  // unknown word such as Point gets a 4-byte INT32, pointers, void and std::string get a code but
  // no block, and a lone unsigned gets no type at all.
  const struct {
    Strings words;
    int type;
    int size;
    bool storage;
  } cases[] = {
      {{"unsigned", "char", "c"}, DATA_TYPE_UINT8, 1, true},
      {{"signed", "char", "c"}, DATA_TYPE_INT8, 1, true},
      {{"unsigned", "short", "s"}, DATA_TYPE_UINT16, 2, true},
      {{"const", "unsigned", "int", "n"}, DATA_TYPE_UINT32, 4, true},
      {{"unsigned", "long", "long", "n"}, DATA_TYPE_INT64, 8, true},  // the word before is long
      {{"unsigned", "long", "n"}, DATA_TYPE_UINT64, 8, true},
      {{"uint8", "v"}, DATA_TYPE_INT8, 1, true},  // no word before the type word
      {{"const", "uint8", "v"}, DATA_TYPE_INT8, 1, true},
      {{"x", "uint16", "v"}, DATA_TYPE_INT16, 2, true},
      {{"uint32", "uint32_t", "v"}, DATA_TYPE_UINT32, 4, true},
      {{"int64_t", "v"}, DATA_TYPE_INT64, 8, true},
      {{"Point", "p"}, DATA_TYPE_INT32, 4, true},
      {{"longitude", "x"}, DATA_TYPE_INT64, 8, true},
      {{"boolean", "b"}, DATA_TYPE_BOOL, 1, true},
      {{"charset", "c"}, DATA_TYPE_INT8, 1, true},
      {{"float", "f"}, DATA_TYPE_FLOAT, 4, true},
      {{"double", "d"}, DATA_TYPE_DOUBLE, 8, true},
      {{"char*", "p"}, DATA_TYPE_POINTER, 8, false},
      {{"void", "v"}, DATA_TYPE_POINTER, 0, false},
      {{"std::string", "s"}, DATA_TYPE_STRING, 24, false},
      {{"Color", "k"}, DATA_TYPE_ENUM_BASE, 4, true},
      {{"unsigned", "n"}, DATA_TYPE_NONE, 0, false},
      {{"n"}, DATA_TYPE_NONE, 0, false},
  };
  // A new OneRecord per case frees the previous block before the next classification.
  for (const auto& c : cases) {
    // The trace names the member and the first word, for example "n of unsigned".
    SCOPED_TRACE(c.words.back() + " of " + c.words[0]);
    OneRecord one(h);
    // getDataValue sets type and typeSize from the words and allocates and fills a block only for
    // the kinds that have storage.
    h.getDataValue(c.words, &one.record);
    EXPECT_EQ(one.record.type, c.type);
    EXPECT_EQ(one.record.typeSize, c.size);
    EXPECT_EQ(one.record.value != nullptr, c.storage);
  }
}

// lo and hi are the inclusive interval every drawn value must fall in, after the harness has
// fitted the bounds to the member's type.
struct Range {
  const char* type;
  int64_t maxValue;
  int64_t minValue;
  double lo;
  double hi;
};

// Widens the stored value to double according to the type code. Any other code, including the
// enumeration codes, is read as four signed bytes, so it suits only 4-byte enumerations.
double read(const StructBaseDataInfo& r) {
  switch (r.type) {
    case DATA_TYPE_INT8:
      return *static_cast<int8_t*>(r.value);
    case DATA_TYPE_UINT8:
      return *static_cast<uint8_t*>(r.value);
    case DATA_TYPE_INT16:
      return *static_cast<int16_t*>(r.value);
    case DATA_TYPE_UINT16:
      return *static_cast<uint16_t*>(r.value);
    case DATA_TYPE_INT32:
      return *static_cast<int32_t*>(r.value);
    case DATA_TYPE_UINT32:
      return *static_cast<uint32_t*>(r.value);
    case DATA_TYPE_INT64:
      return static_cast<double>(*static_cast<int64_t*>(r.value));
    case DATA_TYPE_UINT64:
      return static_cast<double>(*static_cast<uint64_t*>(r.value));
    case DATA_TYPE_FLOAT:
      return *static_cast<float*>(r.value);
    case DATA_TYPE_DOUBLE:
      return *static_cast<double*>(r.value);
    case DATA_TYPE_BOOL:
      return *static_cast<uint8_t*>(r.value);
    default:
      return *static_cast<int32_t*>(r.value);
  }
}

// Values stay within the bounds, the bounds within the member's type; the
// 8-bit types ignore the bounds. Fresh values spread over the range.
TEST_F(HarnessTest, ValuesStayWithinTheBoundsAndTheType) {
  // The type limits held as int64_t, matching the Range bounds, so the extreme rows can pass them
  // straight to setMaxMin.
  constexpr int64_t i32max = std::numeric_limits<int32_t>::max();
  constexpr int64_t i32min = std::numeric_limits<int32_t>::min();
  constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
  constexpr int64_t i64min = std::numeric_limits<int64_t>::min();
  // short with bounds 0 and 99999 is clamped to 0..32767. int with max -5 and min 5 still gives
  // -5..5, so reversed bounds are tolerated. int given the int64 extremes is clamped to the int32
  // range, and unsigned types with min -5 start at 0. short with -70000..-40000 lies wholly below
  // the type and collapses to -32768.
  const Range cases[] = {
      {"int", 99999, 0, 0, 99999},
      {"short", 99999, 0, 0, 32767},
      {"unsigned short", 99999, 0, 0, 65535},
      {"char", 5, 5, -128, 127},
      {"unsigned char", 5, 5, 0, 255},
      {"int", -5, 5, -5, 5},
      {"int", i32max, i32min, static_cast<double>(i32min), static_cast<double>(i32max)},
      {"int", i64max, i64min, static_cast<double>(i32min), static_cast<double>(i32max)},
      {"unsigned int", 10, -5, 0, 10},
      {"unsigned long", 10, -5, 0, 10},
      {"long", i64max, i64min, static_cast<double>(i64min), static_cast<double>(i64max)},
      {"short", -40000, -70000, -32768, -32768},
      {"float", 99999, 0, 0, 99999},
      {"double", 99999, -3, -3, 99999},
      {"bool", 0, 0, 1, 1},  // 0 only for a fraction of exactly 0
  };
  Harness h;
  for (const Range& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.maxValue) + " " +
                 std::to_string(c.minValue));
    h.setMaxMin(c.maxValue, c.minValue);
    Strings words;
    // Splitting "unsigned short v" on spaces gives {"unsigned", "short", "v"}, the word list
    // getDataValue takes.
    splitString(std::string(c.type) + " v", words, " ");
    OneRecord one(h);
    h.getDataValue(words, &one.record);
    ASSERT_NE(one.record.value, nullptr);
    std::set<double> seen;
    // Each pass reads the current value, then redraws it into the same block with the two-argument
    // getDataValue.
    for (int i = 0; i < 64; ++i) {
      const double v = read(one.record);
      EXPECT_GE(v, c.lo);
      EXPECT_LE(v, c.hi);
      seen.insert(v);
      h.getDataValue(one.record.value, one.record.type);
    }
    // Rows whose interval is a single value, such as the collapsed short and bool, skip the spread
    // check.
    if (c.lo < c.hi) {
      EXPECT_GT(seen.size(), 1u);
    }
  }
}

// The header mixes line and block comments, a blank line, two enumerators on one line and an
// enumeration holding only a comment. None of these may count as an enumerator.
TEST_F(HarnessTest, EnumeratorValuesCountEnumerators) {
  HeaderFolder folder(
      "enum Color {\n"
      "  RED = 1,\n"
      "  // a note\n"
      "\n"
      "  GREEN,\n"
      "  /* two\n"
      "     lines */\n"
      "  BLUE = 10, CYAN,  /* last */\n"
      "  MAGENTA\n"
      "};\n"
      "enum Plain {\n  A,\n  // between\n  B,\n  C\n};\n"
      "enum Nothing {\n  // none\n};\n");
  Harness h;
  ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
  // Color: RED is 1 and GREEN follows as 2. BLUE is 10, then CYAN and MAGENTA follow as 11 and 12.
  // Plain counts from 0, skipping its comment line.
  const struct {
    const char* name;
    std::vector<int> values;
  } cases[] = {{"Color", {1, 2, 10, 11, 12}}, {"Plain", {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // indexOf finds the parsed enumeration by name in mFileStruct.structInfo.
    StructInfo& e = h.mFileStruct.structInfo[h.indexOf(c.name)];
    std::vector<int> values;
    for (size_t i = 0; i < c.values.size(); ++i)
      values.push_back(h.getEnumValue(e, static_cast<int>(i)));
    EXPECT_EQ(values, c.values);
    standin::LogCapture cap;
    // Asking for an index equal to the count, for example 5 for Color, returns the index itself
    // and logs "current index:5 size:5".
    const int past = static_cast<int>(c.values.size());
    EXPECT_EQ(h.getEnumValue(e, past), past);
    EXPECT_TRUE(basetest::hasMessage(
        cap, "current index:" + std::to_string(past) + " size:" + std::to_string(past)));

    // Drawn values are always enumerators of the type.
    OneRecord one(h);
    // Values drawn for an enumeration member must be among its enumerator values. read takes its
    // default four-byte branch for them.
    h.getDataValue(Strings{c.name, "k"}, &one.record);
    for (int i = 0; i < 32; ++i) {
      EXPECT_NE(std::find(c.values.begin(), c.values.end(), read(one.record)), c.values.end());
      h.getDataValue(one.record.value, one.record.type);
    }
  }
  OneRecord empty(h);
  // An enumeration with no enumerators draws 0.
  h.getDataValue(Strings{"Nothing", "k"}, &empty.record);
  EXPECT_EQ(read(empty.record), 0);

  // value starts at 42 so a failed parse shows the output was left alone. The rows expect the
  // following: non-decimal text after '=' (0x10, FOO + 1) succeeds with 0, and a trailing comment
  // or \r is ignored. A number beyond int clamps to INT_MAX, and a line without '=' fails.
  const struct {
    const char* line;
    int status;
    int value;
  } lines[] = {
      {"  A = 0x10,\n", SDK_SUCCESS, 0},
      {"  B = FOO + 1,\n", SDK_SUCCESS, 0},
      {"  C = -3,\n", SDK_SUCCESS, -3},
      {"  D = 4 // four\n", SDK_SUCCESS, 4},
      {"  E = 7\n", SDK_SUCCESS, 7},
      {"  E = 7\r\n", SDK_SUCCESS, 7},
      {"  F = 99999999999,\n", SDK_SUCCESS, std::numeric_limits<int>::max()},
      {"  G,\n", SDK_FAILURE, 42},
  };
  for (const auto& c : lines) {
    int value = 42;
    EXPECT_EQ(h.getEnumLineValue(c.line, value), c.status) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// Enumerations compiled here and given to the harness as the same text: its
// width is the compiler's, and every value it draws is one of the
// enumerators, bit for bit.
#define COMPILED_ENUM(name, values, ...)                                                          \
  enum name { __VA_ARGS__ };                                                                      \
  const name kValues_##name[] = {ENUM_LIST values};                                               \
  const EnumCase kCase_##name = {"enum " #name " {\n" #__VA_ARGS__ "\n};\n", #name, sizeof(name), \
                                 kValues_##name, sizeof(kValues_##name) / sizeof(name)};
// Like COMPILED_ENUM, but the fixed underlying type is spelled into the text as ": type", so the
// harness reads the same declaration the compiler built. In both macros, #__VA_ARGS__ turns the
// enumerator list into the header text. values is a parenthesised list so its commas reach
// ENUM_LIST as one argument.
#define COMPILED_ENUM_OF(name, type, values, ...)                                               \
  enum name : type { __VA_ARGS__ };                                                             \
  const name kValues_##name[] = {ENUM_LIST values};                                             \
  const EnumCase kCase_##name = {"enum " #name " : " #type " {\n" #__VA_ARGS__ "\n};\n", #name, \
                                 sizeof(name), kValues_##name,                                  \
                                 sizeof(kValues_##name) / sizeof(name)};
// Removes the parentheses: ENUM_LIST (EM_A, EM_B) expands to EM_A, EM_B inside the array
// initialiser.
#define ENUM_LIST(...) __VA_ARGS__

// count is the number of listed enumerators. Their byte patterns must all differ, because the test
// expects exactly count distinct draws.
struct EnumCase {
  const char* text;  // the definition as the compiler read it
  const char* name;
  size_t size;
  const void* values;  // its enumerators, each size bytes
  size_t count;
};

// sizeof records whatever width the compiler chose, which the harness must reach from the text
// alone. Worked values: ERounding gives -5/2 = -2, -5%2 = -1, -8>>1 = -4 and ~(-4)*3 = 9. EDerived
// gives 0xFFFFFFFFFF, 0xFFFFF and 0xFFFFC. ESpelled gives 1000000, 5 and 15.
COMPILED_ENUM(EIntMax, (EIM_A), EIM_A = 0x7fffffff)
COMPILED_ENUM(EUnsigned, (EU_A), EU_A = 0xffffffff)
COMPILED_ENUM(EMixed, (EM_A, EM_B), EM_A = -1, EM_B = 0xffffffff)
COMPILED_ENUM(EWide, (EW_A, EW_B), EW_A, EW_B = 0x100000000)
COMPILED_ENUM(ETop, (ET_A), ET_A = 1ULL << 63)
COMPILED_ENUM(ENegatedHex, (ENH_A), ENH_A = -0x80000000)
COMPILED_ENUM(ELongLow, (ELL_A, ELL_B), ELL_A = -0x80000000LL, ELL_B = 0x7fffffff)
COMPILED_ENUM(ESignBit, (ESB_A, ESB_B), ESB_A = 1 << 31, ESB_B = -1)
COMPILED_ENUM(ENotZero, (ENZ_A, ENZ_B), ENZ_A = ~0u, ENZ_B = -1)
COMPILED_ENUM(EStep, (ES_A, ES_B), ES_A = 2147483647, ES_B)
COMPILED_ENUM(EBoth, (EB_A, EB_B), EB_A = -2147483647 - 1, EB_B = 0x80000000)
COMPILED_ENUM(ESpelled, (ESP_A, ESP_B, ESP_C), ESP_A = 1'000'000, ESP_B = 0b101, ESP_C = 017)
COMPILED_ENUM(EDerived, (ED_A, ED_B, ED_C), ED_A = (1ULL << 40) - 1, ED_B = ED_A >> 20,
              ED_C = ED_B ^ 0x3)
COMPILED_ENUM(ERounding, (ER_A, ER_B, ER_C, ER_D), ER_A = -5 / 2, ER_B = -5 % 2, ER_C = -8 >> 1,
              ER_D = ~ER_C * 3)
COMPILED_ENUM_OF(EByte, uint8_t, (EBY_A, EBY_B), EBY_A = 1, EBY_B = 0xff)
COMPILED_ENUM_OF(EShort, int16_t, (ESH_A, ESH_B), ESH_A = -2, ESH_B)
COMPILED_ENUM_OF(ELong, uint64_t, (ELO_A, ELO_B), ELO_A, ELO_B = 7)
// A fixed type of several words, or one whose key word gives another size.
COMPILED_ENUM_OF(EShortInt, short int, (ESI_A, ESI_B), ESI_A = -2, ESI_B)
COMPILED_ENUM_OF(EUShortInt, unsigned short int, (EUSI_A), EUSI_A = 0xfffe)
COMPILED_ENUM_OF(ELongInt, long int, (ELI_A), ELI_A = -3)
COMPILED_ENUM_OF(EULongInt, unsigned long int, (EULI_A), EULI_A = 1)
COMPILED_ENUM_OF(ELongLongInt, long long int, (ELLI_A), ELLI_A = -1)
COMPILED_ENUM_OF(EIntUnsigned, int unsigned, (EIU_A), EIU_A = 5)
COMPILED_ENUM_OF(ESignedChar, signed char, (ESC_A), ESC_A = -7)
COMPILED_ENUM_OF(EWideChar, wchar_t, (EWC_A), EWC_A = 65)
COMPILED_ENUM_OF(EChar16, char16_t, (EC16_A), EC16_A = 0x263a)
COMPILED_ENUM_OF(EChar32, char32_t, (EC32_A), EC32_A = 0x1f600)
COMPILED_ENUM_OF(ELeast8, uint_least8_t, (EL8_A), EL8_A = 200)
COMPILED_ENUM_OF(EFast8, uint_fast8_t, (EF8_A), EF8_A = 3)
COMPILED_ENUM_OF(EFast16, int_fast16_t, (EF16_A), EF16_A = -300)
COMPILED_ENUM_OF(EIntPtr, intptr_t, (EIP_A), EIP_A = 9)
COMPILED_ENUM_OF(EStdWord, std::uint16_t, (ESW_A), ESW_A = 0x1234)
COMPILED_ENUM_OF(ESize, std::size_t, (ESZ_A), ESZ_A = 4)

TEST_F(HarnessTest, EnumerationWidthsAndValuesAreTheCompilers) {
  const EnumCase* cases[] = {
      &kCase_EIntMax,   &kCase_EUnsigned,    &kCase_EMixed,       &kCase_EWide,
      &kCase_ETop,      &kCase_ENegatedHex,  &kCase_ELongLow,     &kCase_ESignBit,
      &kCase_ENotZero,  &kCase_EStep,        &kCase_EBoth,        &kCase_ESpelled,
      &kCase_EDerived,  &kCase_ERounding,    &kCase_EByte,        &kCase_EShort,
      &kCase_ELong,     &kCase_EShortInt,    &kCase_EUShortInt,   &kCase_ELongInt,
      &kCase_EULongInt, &kCase_ELongLongInt, &kCase_EIntUnsigned, &kCase_ESignedChar,
      &kCase_EWideChar, &kCase_EChar16,      &kCase_EChar32,      &kCase_ELeast8,
      &kCase_EFast8,    &kCase_EFast16,      &kCase_EIntPtr,      &kCase_EStdWord,
      &kCase_ESize};
  // Each case gets its own folder and harness, so only that one enumeration is known.
  for (const EnumCase* c : cases) {
    SCOPED_TRACE(c->text);
    HeaderFolder folder(c->text);
    Harness h;
    ASSERT_EQ(h.initStructInfo(folder.path().c_str()), SDK_SUCCESS);
    OneRecord one(h);
    h.getDataValue(Strings{c->name, "e"}, &one.record);
    // Both the drawn record and getStatementDataInfoSize on a one-line declaration must report the
    // compiler's width.
    ASSERT_EQ(one.record.typeSize, static_cast<int>(c->size));
    ASSERT_EQ(h.getStatementDataInfoSize(std::string(c->name) + " e;"), static_cast<int>(c->size));
    std::set<std::string> drawn;
    for (int i = 0; i < 64; ++i) {
      // Values are compared as raw bytes of that width, so sign and width must match bit for bit,
      // not after a conversion.
      const std::string bytes(static_cast<const char*>(one.record.value), c->size);
      drawn.insert(bytes);
      bool isEnumerator = false;
      for (size_t k = 0; k < c->count; ++k)
        isEnumerator =
            isEnumerator ||
            bytes == std::string(static_cast<const char*>(c->values) + k * c->size, c->size);
      EXPECT_TRUE(isEnumerator) << i;
      // Prints every drawn value of every width. The output is not checked here.
      printfStructBaseDataInfo(&one.record);
      h.getDataValue(one.record.value, one.record.type);
    }
    // With at most four enumerators per case, the 64 draws must reach every one.
    EXPECT_EQ(drawn.size(), c->count) << "every enumerator is drawn";
  }
}

// The harness flattens Size into width and height. That gives tag at 0, name at 8, width at 16,
// height at 20, mode at 24, gain padded to 32 and a total of 40.
const char kRecord[] =
    "enum Mode {\n  NEG = -3\n};\n"
    "struct Size {\n  int width;\n  int height;\n};\n"
    "struct Frame {\n"
    "  char tag;\n"
    "  char* name;\n"
    "  Size s;\n"
    "  Mode mode;\n"
    "  double gain;\n"
    "};\n";

TEST_F(HarnessTest, CopiesIntoTheRecordAndOutByName) {
  HeaderFolder folder(kRecord);
  Harness h;
  h.setMaxMin(100, 0);
  // Bounds are set before parsing because the values are drawn when the record is parsed.
  ASSERT_EQ(harnesstest::parse(h, folder, "Frame"), SDK_SUCCESS);
  ASSERT_EQ(h.offsets(), (std::vector<int>{0, 8, 16, 20, 24, 32}));
  ASSERT_EQ(h.size(), 40);
  std::vector<StructBaseDataInfo*> records;
  ASSERT_EQ(h.getDataInfo(records), SDK_SUCCESS);
  ASSERT_EQ(records.size(), 6u);

  // Eight bytes beyond the 40-byte record, all preset to 0xA5, reveal any write past the end or
  // into a skipped member.
  unsigned char image[48];
  std::memset(image, 0xA5, sizeof(image));
  EXPECT_EQ(h.copyDataInfoToStruct(nullptr, 40, records), SDK_INPUT_BUFFER_NULL_ERR);
  // One byte short: refused whole, nothing written.
  EXPECT_EQ(h.copyDataInfoToStruct(image, 39, records), SDK_INDEX_OUT_OF_BOUNDS_ERR);
  for (unsigned char b : image) ASSERT_EQ(b, 0xA5);

  standin::LogCapture cap;
  // The pointer member name has no value, so it is logged and its bytes 8 to 15 keep 0xA5. Mode's
  // only enumerator makes the enum log line show -3.
  ASSERT_EQ(h.copyDataInfoToStruct(image, 40, records), SDK_SUCCESS);
  EXPECT_TRUE(basetest::hasMessage(cap, "no copy dataInfo name:name"));
  for (const StructBaseDataInfo* r : records) {
    if (r->value == nullptr) continue;
    // Each stored value must sit at its harness offset in the image.
    EXPECT_EQ(std::memcmp(image + r->offset, r->value, r->typeSize), 0) << r->name;
  }
  for (int i = 8; i < 16; ++i) EXPECT_EQ(image[i], 0xA5) << "pointer bytes untouched";
  for (int i = 40; i < 48; ++i) EXPECT_EQ(image[i], 0xA5) << "past the record";
  EXPECT_TRUE(basetest::hasMessage(cap, "enum name mode:-3"));

  // Values are 0 to 100, so 12345 marks an untouched output.
  const struct {
    const char* name;
    int length;
    const char* member;  // null: nothing copied
  } lookups[] = {{"width", 4, "width"},
                 {"s.height", 4, "height"},
                 {"p->height", 4, "height"},
                 {"width", 8, nullptr},
                 {"missing", 4, nullptr}};
  // A name is matched by its last component, so s.height and p->height both find height. A length
  // unlike the member's (8 for width) or an unknown name copies nothing yet still returns success.
  for (const auto& c : lookups) {
    int64_t out = 12345;
    EXPECT_EQ(h.getElementValue(&out, c.name, c.length, records), SDK_SUCCESS) << c.name;
    const int64_t expected =
        c.member ? *static_cast<const int32_t*>(h.member(c.member)->value) : 12345;
    // Only the low four bytes are compared, since out is wider than the int32 member.
    EXPECT_EQ(static_cast<int32_t>(out), expected) << c.name;
  }
  int32_t out = 0;
  // An empty record list or a null output is refused as an argument error.
  EXPECT_EQ(h.getElementValue(&out, "width", 4, {}), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(h.getElementValue(nullptr, "width", 4, records), SDK_INPUT_ARGUMENT_ERR);
}

// A refresh keeps each block and draws with the bounds of the moment; the
// kinds without storage report it on every refresh.
TEST_F(HarnessTest, RefreshUsesTheBoundsOfTheMoment) {
  // No bounds are set before parse, so the first draw uses the harness defaults.
  HeaderFolder folder(kRecord);
  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "Frame"), SDK_SUCCESS);
  const StructBaseDataInfo* width = h.member("width");
  const void* block = width->value;
  const int32_t drawn = *static_cast<const int32_t*>(block);
  // Setting bounds alone does not redraw, so the stored value stays the earlier one.
  h.setMaxMin(-7, -7);
  EXPECT_EQ(*static_cast<const int32_t*>(block), drawn);
  standin::LogCapture cap;
  // getDataInfo redraws every member in its existing block with the -7 bounds and returns
  // mDataInfo itself. The pointer member logs "value (nil)".
  std::vector<StructBaseDataInfo*>* all = h.getDataInfo();
  EXPECT_EQ(all, &h.mDataInfo);
  EXPECT_EQ(width->value, block);
  EXPECT_EQ(*static_cast<const int32_t*>(block), -7);
  EXPECT_EQ(*static_cast<const double*>(h.member("gain")->value), -7.0);
  EXPECT_TRUE(basetest::hasMessage(cap, "value (nil)"));

  // The type code is passed by pointer and rewritten: a string code comes back as the pointer
  // code.
  int32_t code = DATA_TYPE_STRING;
  int32_t storage = 0;
  h.getDataValue(&storage, code);
  EXPECT_EQ(code, DATA_TYPE_POINTER);
}

// Each dump line is "type N, name m:value". Signed and unsigned codes print their value, and float
// prints six decimals.
TEST_F(HarnessTest, RecordDumpLines) {
  int8_t i8 = -5;
  uint16_t u16 = 65000;
  uint32_t u32 = 3000000000u;
  int64_t i64 = -9000000000;
  float f = 1.5f;
  int32_t e = -3;
  uint8_t flag = 1;
  // The uint32 row expects the same 32 bits read as signed: 3000000000 - 4294967296 = -1294967296.
  // Type 13 and DATA_TYPE_NONE print no value. Any code from DATA_TYPE_ENUM_BASE up prints as an
  // "enum name" line.
  const struct {
    int type;
    void* value;
    const char* line;
  } cases[] = {
      {DATA_TYPE_INT8, &i8, "type 1, name m:-5"},
      {DATA_TYPE_UINT16, &u16, "type 4, name m:65000"},
      {DATA_TYPE_UINT32, &u32, "type 6, name m:-1294967296"},
      {DATA_TYPE_INT64, &i64, "type 7, name m:-9000000000"},
      {DATA_TYPE_FLOAT, &f, "type 9, name m:1.500000"},
      {DATA_TYPE_POINTER, nullptr, "type 12, name m: (nil)"},
      {DATA_TYPE_BOOL, &flag, "type 14, name m:1"},
      {DATA_TYPE_ENUM_BASE + 2, &e, "enum name m:-3"},
      {DATA_TYPE_NONE, nullptr, "type 0, name m"},
      {13, &e, "type 13, name m"},
  };
  for (const auto& c : cases) {
    // Built by hand with only type, name and value set, which is all the dump reads for these
    // rows.
    StructBaseDataInfo r;
    r.type = c.type;
    r.name = "m";
    r.value = c.value;
    standin::LogCapture cap;
    printfStructBaseDataInfo(&r);
    EXPECT_EQ(basetest::messages(cap), Strings{c.line});
  }
  // An enumeration wider than 32 bits shows all of its value.
  int64_t wide = -9000000000;
  // typeSize 8 makes the enumeration print as a 64-bit value. A null record prints "info is null".
  StructBaseDataInfo r;
  r.type = DATA_TYPE_ENUM_BASE;
  r.typeSize = 8;
  r.name = "m";
  r.value = &wide;
  standin::LogCapture cap;
  printfStructBaseDataInfo(&r);
  printfStructBaseDataInfo(nullptr);
  EXPECT_EQ(basetest::messages(cap), (Strings{"enum name m:-9000000000", "info is null"}));
}

}  // namespace
