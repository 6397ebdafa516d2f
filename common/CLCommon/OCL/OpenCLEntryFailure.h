// What an OpenCL entry answers when it fails without reaching a library: a
// status entry the code itself; an entry that makes an object or a pointer
// null, with the code stored through its error-code pointer (always its last
// parameter) when it has one; clSVMFree nothing.
#pragma once

#include <tuple>
#include <type_traits>

#include "OpenCLApi.h"

namespace MurelOCL {

template <typename R, typename... A>
R failedEntryResult(cl_int code, A... args) {
  ((void)args, ...);
  if constexpr (std::is_void_v<R>) {
    (void)code;
  } else if constexpr (std::is_pointer_v<R>) {
    constexpr size_t kLast = sizeof...(A) - 1;
    if constexpr (std::is_same_v<std::tuple_element_t<kLast, std::tuple<A...>>, cl_int*>) {
      cl_int* errcode = std::get<kLast>(std::forward_as_tuple(args...));
      if (errcode != nullptr) *errcode = code;
    }
    return nullptr;
  } else {
    return code;
  }
}

}  // namespace MurelOCL
