#pragma once
// Process-wide values through which the entry points, the request road, the
// tile pipeline, the inference operator and the face loop coordinate a cancel
// and a shut-down. Shared between threads without a lock, hence atomics.
#include <atomic>
#include <cstdint>

namespace CancelSignal {
// Requests in flight. Raised and lowered only by the requests themselves.
inline std::atomic<int32_t> process_num{0};
// Cancel request: set repeatedly by the cancel entry while requests run.
inline std::atomic<bool> cancel{false};
// An initialisation is under way (stays set after a failed one).
inline std::atomic<bool> intialing{false};

// What a cancel point tests: the cancel request, or the cancel that a
// handle's shut-down raised for that handle's own requests (null: none).
inline bool raised(const std::atomic<bool>* handleCancel) {
    return cancel.load() || (handleCancel && handleCancel->load());
}
}  // namespace CancelSignal
