/*
 * Tests the property_get family over the system property store. setProp clears the test key and
 * optionally sets it, so each case starts from a known value. Each case then checks the length or
 * number returned, the bytes left in the buffer and any log lines. The cases cover defaults,
 * truncation of a long default, boolean words, 32- and 64-bit integer parsing at their limits,
 * errno, and a set-and-list round trip.
 */
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cstring>
#include <map>
#include <string>

#include "BaseTestSupport.h"
#include "Properties.h"

namespace {

using basetest::BaseTest;

constexpr const char* kKey = "lumivane.test.prop";

// A null value leaves the key absent, which is how the tables say "not set".
void setProp(const char* value) {
  standin_property_clear(kKey);
  if (value) {
    ASSERT_EQ(__system_property_set(kKey, value), 0);
  }
}

TEST_F(BaseTest, PropertyGetTakesTheDefaultWhenAbsent) {
  char buf[PROPERTY_VALUE_MAX];
  std::memset(buf, 'Q', sizeof(buf));
  // An absent key copies the default and returns its length.
  EXPECT_EQ(property_get(kKey, buf, "0"), 1);
  EXPECT_STREQ(buf, "0");

  std::memset(buf, 'Q', sizeof(buf));
  // A null default returns 0 with an empty string.
  EXPECT_EQ(property_get(kKey, buf, nullptr), 0);
  EXPECT_EQ(buf[0], '\0');  // as the system call left it

  setProp("value");
  EXPECT_EQ(property_get(kKey, buf, "dflt"), 5);
  EXPECT_STREQ(buf, "value");
}

TEST_F(BaseTest, PropertyGetCutsALongDefault) {
  const std::string longDefault(200, 'd');
  char buf[PROPERTY_VALUE_MAX + 8];
  std::memset(buf, 'Q', sizeof(buf));
  // A 200-character default comes back as 91 characters and a terminator, and the byte at index 92
  // of the 8-byte-larger buffer is untouched.
  EXPECT_EQ(property_get(kKey, buf, longDefault.c_str()), 91);
  EXPECT_EQ(std::string(buf), longDefault.substr(0, 91));
  EXPECT_EQ(buf[92], 'Q');  // nothing past the 92-byte value
  // A null buffer returns -1.
  EXPECT_EQ(property_get(kKey, nullptr, "x"), -1);
}

struct BoolCase {
  const char* value;
  int8_t def;
  int8_t expected;
};

TEST_F(BaseTest, PropertyGetBoolTable) {
  // Only the lowercase words shown and the single characters 0, 1, n and y count. Capitals, a
  // trailing space, extra letters, "2" or an empty value give the default unchanged, which may lie
  // outside 0 and 1 (7, -1).
  const BoolCase cases[] = {
      {nullptr, 7, 7}, {"", 7, 7},       {"0", 7, 0},     {"n", 7, 0},      {"1", 7, 1},
      {"y", 7, 1},     {"Y", 7, 7},      {"2", 7, 7},     {"no", 7, 0},     {"false", 7, 0},
      {"off", 7, 0},   {"yes", 7, 1},    {"true", 7, 1},  {"on", 7, 1},     {"TRUE", 7, 7},
      {"1 ", 7, 7},    {"offx", 7, 7},   {"yes ", 7, 7},  {"No", 7, 7},     {"on", -1, 1},
  };
  for (const auto& c : cases) {
    setProp(c.value);
    EXPECT_EQ(property_get_bool(kKey, c.def), c.expected) << (c.value ? c.value : "(absent)");
  }
  // A null key returns the default.
  EXPECT_EQ(property_get_bool(nullptr, 5), 5);
}

struct IntCase {
  const char* value;
  int64_t expected;
  const char* logged;  // INFO message suffix, nullptr: no line
};

TEST_F(BaseTest, PropertyGetInt32Table) {
  // The base follows the prefix: "0x10" reads 16 and "010" reads octal 8. Leading spaces are
  // skipped and trailing text is ignored, so "12abc" gives 12. Any failure returns the default -5
  // with exactly one priority-4 line naming its cause.
  const IntCase cases[] = {
      {nullptr, -5, nullptr},
      {"42", 42, nullptr},
      {"-17", -17, nullptr},
      {"0x10", 16, nullptr},
      {"010", 8, nullptr},
      {"12abc", 12, nullptr},
      {"  9", 9, nullptr},
      {"2147483647", 2147483647, nullptr},
      {"-2147483648", INT32_MIN, nullptr},
      {"2147483648", -5, " - out of range"},
      {"-2147483649", -5, " - out of range"},
      {"abc", -5, " - numeric conversion failed"},
      {"99999999999999999999", -5, " - overflow"},
      {"-99999999999999999999", -5, " - overflow"},
  };
  for (const auto& c : cases) {
    setProp(c.value);
    standin::LogCapture cap;
    EXPECT_EQ(property_get_int32(kKey, -5), c.expected) << (c.value ? c.value : "(absent)");
    if (c.logged) {
      EXPECT_TRUE(basetest::hasMessage(
          cap, std::string("property_get_imax(lumivane.test.prop,-5)") + c.logged))
          << c.value;
      ASSERT_EQ(cap.lines().size(), 1u);
      EXPECT_EQ(cap.lines()[0].prio, 4);
    } else {
      EXPECT_TRUE(cap.lines().empty()) << c.value;
    }
  }
}

TEST_F(BaseTest, PropertyGetInt64Table) {
  // At the 64-bit limits, one past INT64_MAX overflows to the default, while 2147483648, out of
  // range for int32, is accepted here. An empty value gives the default.
  const IntCase cases[] = {
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"9223372036854775808", 3, " - overflow"},
      {"0x7fffffffffffffff", INT64_MAX, nullptr},
      {"2147483648", 2147483648LL, nullptr},
      {"", 3, nullptr},
  };
  for (const auto& c : cases) {
    setProp(c.value);
    standin::LogCapture cap;
    EXPECT_EQ(property_get_int64(kKey, 3), c.expected) << c.value;
    if (c.logged) {
      EXPECT_TRUE(basetest::hasMessage(
          cap, std::string("property_get_imax(lumivane.test.prop,3)") + c.logged));
    }
  }
}

TEST_F(BaseTest, IntegerParsingRestoresErrno) {
  // The overflowing parse changes errno internally, and the caller's errno must come back
  // unchanged.
  setProp("99999999999999999999");
  errno = 1234;
  property_get_int64(kKey, 0);
  EXPECT_EQ(errno, 1234);
}

TEST_F(BaseTest, PropertySetAndListRoundTrip) {
  EXPECT_EQ(property_set("lumivane.a", "1"), 0);
  EXPECT_EQ(property_set("lumivane.b", "two"), 0);
  std::map<std::string, std::string> seen;
  int cookieTag = 0;
  struct Ctx {
    std::map<std::string, std::string>* seen;
    int* tag;
  } ctx{&seen, &cookieTag};
  // The callback receives the cookie untouched. Counting calls against distinct keys shows no key
  // is visited twice.
  EXPECT_EQ(property_list(
                [](const char* k, const char* v, void* cookie) {
                  auto* c = static_cast<Ctx*>(cookie);
                  (*c->seen)[k] = v;
                  ++*c->tag;
                },
                &ctx),
            0);
  EXPECT_EQ(seen["lumivane.a"], "1");
  EXPECT_EQ(seen["lumivane.b"], "two");
  EXPECT_EQ(cookieTag, static_cast<int>(seen.size()));
  // A 92-character value is refused with a non-zero return.
  EXPECT_NE(property_set("lumivane.c", std::string(92, 'v').c_str()), 0);
}

}  // namespace
