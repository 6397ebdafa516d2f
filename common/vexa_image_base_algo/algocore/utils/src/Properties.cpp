/*
 * Wraps the Android system property calls behind a C interface. property_get fills a caller buffer
 * and falls back to a default. The typed getters read with an empty default and parse the text,
 * and both integer getters share one strtoimax path that range-checks against the target type.
 * property_list adapts a plain key/value callback to the system iteration, which visits each
 * property info and then reads its name and value.
 */
#include "Properties.h"

#include <sys/system_properties.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "LogPrintf.h"

// Callers size buffers with PROPERTY_VALUE_MAX while the system writes up to PROP_VALUE_MAX bytes,
// so the two must agree.
static_assert(PROPERTY_VALUE_MAX == PROP_VALUE_MAX, "property buffers follow the system limit");

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) return -1;
  int len = __system_property_get(key, value);
  // The default is copied only when the system reports no value. It is cut to fit the buffer with
  // its terminator, and its length becomes the return value. With a null default, the system's
  // result is returned unchanged.
  if (len <= 0 && default_value != nullptr) {
    size_t n = std::strlen(default_value);
    if (n > PROPERTY_VALUE_MAX - 1) n = PROPERTY_VALUE_MAX - 1;
    std::memcpy(value, default_value, n);
    value[n] = '\0';
    len = static_cast<int>(n);
  }
  return len;
}

extern "C" int8_t property_get_bool(const char* key, int8_t default_value) {
  if (key == nullptr) return default_value;
  char buf[PROPERTY_VALUE_MAX] = {0};
  // The empty default makes an unset key and an empty value both fall back to default_value.
  if (property_get(key, buf, "") <= 0 || buf[0] == '\0') return default_value;
  // One-character values accept only 0/n and 1/y. Longer ones must match a whole word exactly, so
  // "Yes" gives default_value.
  if (buf[1] == '\0') {
    if (buf[0] == '0' || buf[0] == 'n') return 0;
    if (buf[0] == '1' || buf[0] == 'y') return 1;
    return default_value;
  }
  if (!std::strcmp(buf, "no") || !std::strcmp(buf, "false") || !std::strcmp(buf, "off")) return 0;
  if (!std::strcmp(buf, "yes") || !std::strcmp(buf, "true") || !std::strcmp(buf, "on")) return 1;
  return default_value;
}

static intmax_t property_get_imax(const char* key, intmax_t lower, intmax_t upper,
                                  intmax_t default_value) {
  if (key == nullptr) return default_value;
  char buf[PROPERTY_VALUE_MAX] = {0};
  if (property_get(key, buf, "") <= 0 || buf[0] == '\0') return default_value;

  // errno is cleared so that an ERANGE can only come from this parse, then restored so the
  // caller's errno is left as it was.
  const int savedErrno = errno;
  errno = 0;
  char* end = nullptr;
  const intmax_t result = std::strtoimax(buf, &end, 0);
  const int parseErrno = errno;
  errno = savedErrno;

  // strtoimax clamps on overflow, so the clamped value alone is not enough; a stored INTMAX_MAX
  // without ERANGE passes.
  if ((result == INTMAX_MAX || result == INTMAX_MIN) && parseErrno == ERANGE) {
    LMVE_LOG(lmve::LOG_LEVEL_INFO, "%s(%s,%jd) - overflow", __func__, key, default_value);
    return default_value;
  }
  // The bounds are the target type's limits, so "3000000000" read as int32 exceeds INT32_MAX and
  // yields the default.
  if (result < lower || result > upper) {
    LMVE_LOG(lmve::LOG_LEVEL_INFO, "%s(%s,%jd) - out of range", __func__, key, default_value);
    return default_value;
  }
  // Nothing was parsed, as for "abc", which strtoimax returns as 0. Trailing text is not checked,
  // so "12abc" gives 12.
  if (end == buf) {
    LMVE_LOG(lmve::LOG_LEVEL_INFO, "%s(%s,%jd) - numeric conversion failed", __func__, key,
             default_value);
    return default_value;
  }
  return result;
}

extern "C" int64_t property_get_int64(const char* key, int64_t default_value) {
  return static_cast<int64_t>(property_get_imax(key, INT64_MIN, INT64_MAX, default_value));
}

// The default is widened and the result narrowed back; the range check keeps the narrowing exact.
extern "C" int32_t property_get_int32(const char* key, int32_t default_value) {
  return static_cast<int32_t>(
      property_get_imax(key, INT32_MIN, INT32_MAX, static_cast<int64_t>(default_value)));
}

extern "C" int property_set(const char* key, const char* value) {
  return __system_property_set(key, value);
}

namespace {

struct PropertyListCookie {
  void (*propfn)(const char* key, const char* value, void* cookie);
  void* cookie;
};

// Bridges the system callback's argument order (cookie first, serial ignored) to the caller's key,
// value, cookie.
void propertyListValue(void* cookie, const char* name, const char* value, uint32_t /*serial*/) {
  auto* list = static_cast<PropertyListCookie*>(cookie);
  list->propfn(name, value, list->cookie);
}

void propertyListEntry(const prop_info* pi, void* cookie) {
  __system_property_read_callback(pi, propertyListValue, cookie);
}

}  // namespace

extern "C" int property_list(void (*propfn)(const char* key, const char* value, void* cookie),
                             void* cookie) {
  if (propfn == nullptr) return -1;
  PropertyListCookie list{propfn, cookie};
  // The wrapper lives on this stack frame, which works because the foreach runs its callbacks
  // before returning.
  return __system_property_foreach(propertyListEntry, &list);
}
