#pragma once
// No exception leaves a function of the library: each answers with a status.
// What can still throw underneath (the standard library's containers and
// strings, the image kernels' scratch, the runtime) runs through statusOf,
// which turns a failed allocation into the allocation failure and anything
// else into the calling function's own failure value, and names the
// operation in an error line when it is given one.
#include <exception>
#include <new>
#include <type_traits>

#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace lmve {

namespace detail {
template <typename T>
struct AnswerOf {  // keeps the failure values out of the type's deduction
    using type = T;
};
}  // namespace detail

// The answer's type is the body's.
template <typename Body, typename R = std::decay_t<std::invoke_result_t<Body&>>>
R statusOf(Body&& body, typename detail::AnswerOf<R>::type otherFailure = SDK_PROCESS_ERROR,
           typename detail::AnswerOf<R>::type allocFailure = SDK_MEMORY_ALLOCATE_ERR,
           const char* operation = nullptr) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        if (operation) LMVE_LOGE("%s failed: %s", operation, e.what());
        return dynamic_cast<const std::bad_alloc*>(&e) ? allocFailure : otherFailure;
    } catch (...) {
        if (operation) LMVE_LOGE("%s failed", operation);
        return otherFailure;
    }
}

}  // namespace lmve
