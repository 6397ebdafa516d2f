/*
 * Tests the property store and the log routing through their public calls. The first test reads
 * values from the file named in the test's environment. It must run before the others, because
 * they clear or overwrite the store. The log tests install a capture sink with
 * standin::LogCapture, or, when none is installed, capture stderr.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "standin/log_sink.h"
#include "standin/properties.h"

namespace {

// Values loaded at first use from the file that the test's ENVIRONMENT names
// in LUMIVANE_PROPERTIES. Declared first: later tests clear the store.
TEST(StandinProperties, FileIsLoadedAtFirstUse) {
  // Expected values depend on the file named in the environment; a key that is not a valid
  // property name is expected to read back empty with length 0.
  const struct {
    const char* key;
    std::string value;
  } cases[] = {
      {"lumivane.file.plain", "hello"},
      {"lumivane.file.spaced", "padded value"},
      {"lumivane.file.long", std::string(91, 'L')},
      {"lumivane.file.empty", ""},
      {"not a property line", ""},
  };
  for (const auto& c : cases) {
    char buf[PROP_VALUE_MAX + 16];
    // Filling with '#' shows whether a get wrote past its limit.
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(__system_property_get(c.key, buf), static_cast<int>(c.value.size())) << c.key;
    EXPECT_EQ(std::string(buf), c.value) << c.key;
    // The longest value is 91 characters, so the terminator lands at index 91 and index
    // PROP_VALUE_MAX must keep its fill byte.
    EXPECT_EQ(buf[PROP_VALUE_MAX], '#') << c.key;  // 92 bytes at most, terminator included
  }
  EXPECT_NE(__system_property_find("lumivane.file.plain"), nullptr);
  // Comment lines of the file are skipped, so no key "#" exists.
  EXPECT_EQ(__system_property_find("#"), nullptr);
}

TEST(StandinProperties, GetSetClear) {
  char buf[PROP_VALUE_MAX];
  std::memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(__system_property_get("standin.absent", buf), 0);
  // A miss still writes the terminator.
  EXPECT_EQ(buf[0], '\0');

  EXPECT_EQ(__system_property_set("standin.k", "v1"), 0);
  EXPECT_EQ(__system_property_get("standin.k", buf), 2);
  EXPECT_STREQ(buf, "v1");
  // 91 characters plus terminator is exactly PROP_VALUE_MAX, so this is accepted; 92 is not.
  EXPECT_EQ(__system_property_set("standin.k", std::string(91, 'm').c_str()), 0);
  EXPECT_EQ(__system_property_get("standin.k", buf), 91);
  EXPECT_NE(__system_property_set("standin.k", std::string(92, 'm').c_str()), 0);
  EXPECT_EQ(__system_property_get("standin.k", buf), 91);  // unchanged
  EXPECT_NE(__system_property_set(nullptr, "v"), 0);
  EXPECT_NE(__system_property_set("standin.k", nullptr), 0);

  EXPECT_EQ(standin_property_clear("standin.k"), 0);
  EXPECT_EQ(__system_property_get("standin.k", buf), 0);
  // A second clear of the same key finds nothing and returns -1.
  EXPECT_EQ(standin_property_clear("standin.k"), -1);
  EXPECT_EQ(__system_property_get(nullptr, buf), 0);
  EXPECT_EQ(__system_property_get("standin.k", nullptr), 0);
}

TEST(StandinProperties, ForeachAndReadCallback) {
  // Empties the store so foreach sees only the two keys set next.
  standin_property_clear(nullptr);
  __system_property_set("a.one", "1");
  __system_property_set("a.two", "2");
  std::map<std::string, std::string> seen;
  EXPECT_EQ(__system_property_foreach(
                [](const prop_info* pi, void* cookie) {
                  __system_property_read_callback(
                      pi,
                      [](void* c, const char* name, const char* value, uint32_t serial) {
                        // Each key was set once, so its serial is at least 1.
                        EXPECT_GE(serial, 1u);
                        (*static_cast<std::map<std::string, std::string>*>(c))[name] = value;
                      },
                      cookie);
                },
                &seen),
            0);
  // The read callback runs inside the foreach callback, which works because foreach releases the
  // lock before calling back.
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"a.one", "1"}, {"a.two", "2"}}));
  EXPECT_NE(__system_property_foreach(nullptr, nullptr), 0);
  __system_property_read_callback(nullptr, nullptr, nullptr);  // ignored
}

TEST(StandinLog, SinkReceivesPriorityTagAndText) {
  standin::LogCapture cap;
  __android_log_write(ANDROID_LOG_WARN, "Tag", "text");
  __android_log_print(ANDROID_LOG_ERROR, "Other", "n=%d", 5);
  // Null tag and text are logged as empty strings rather than skipped.
  __android_log_write(ANDROID_LOG_INFO, nullptr, nullptr);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_WARN);
  EXPECT_EQ(lines[0].tag, "Tag");
  EXPECT_EQ(lines[0].text, "text");
  EXPECT_EQ(lines[1].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[1].text, "n=5");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_TRUE(cap.contains("n=5"));
  const std::string big(3000, 'q');
  __android_log_print(ANDROID_LOG_INFO, "T", "%s", big.c_str());
  // 3000 characters pass through the 1024-byte format buffer, so 1023 remain.
  EXPECT_EQ(cap.lines().back().text.size(), 1023u);
}

TEST(StandinLog, WithoutASinkLinesGoToStderr) {
  ::testing::internal::CaptureStderr();
  __android_log_write(ANDROID_LOG_ERROR, "Lumivane", "to stderr");
  // Priority ERROR prints as "E", followed by the tag, a colon and the text.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "E Lumivane: to stderr\n");
}

}  // namespace
