#pragma once
// Test observer of the request road and of shut-down: the points where a test
// must act to put requests, cancels and frees of several handles into an
// exact order. Compiled in only with LUMIVANE_GALLERY_OBSERVER (a test build
// of these sources); the product library has none.
#if defined(LUMIVANE_GALLERY_OBSERVER)
#include <atomic>

enum class GalleryEvent {
    RequestQueued,       // a request is counted and about to wait for the request lock
    ShutDownCancelling,  // shut-down is about to cancel its handle's running request
    ShutDownCancelled,   // and has just raised that cancel
    ShutDownFreeing,     // shut-down is about to take the request lock and free the handle
};

// Called on the thread that reaches the point, with the handle concerned.
using GalleryObserverFn = void (*)(GalleryEvent event, const void* handle);
inline std::atomic<GalleryObserverFn> galleryObserver{nullptr};

#define LMVE_GALLERY_OBSERVE(event, handle)                       \
    do {                                                          \
        if (GalleryObserverFn observe_ = galleryObserver.load())  \
            observe_(GalleryEvent::event, handle);                \
    } while (0)
#else
#define LMVE_GALLERY_OBSERVE(event, handle) ((void)0)
#endif
