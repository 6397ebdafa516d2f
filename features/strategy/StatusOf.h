#pragma once
// Every function of the library answers with a status and none lets an
// exception out to its caller. What can still throw underneath (the standard
// library's containers and strings, the image kernels' scratch, the runtime)
// runs through statusOf, which turns a failed allocation into the allocation
// status and anything else into the calling function's own failure status.
#include <new>

#include "SDKStatusCode.h"

template <typename Body>
int statusOf(Body&& body, int otherFailure = SDK_PROCESS_ERROR,
             int allocFailure = SDK_MEMORY_ALLOCATE_ERR) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return allocFailure;
    } catch (...) {
        return otherFailure;
    }
}
