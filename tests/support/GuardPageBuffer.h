// Test memory whose last byte sits right before an inaccessible page: a read
// or write one byte past the end faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

class GuardPageBuffer {
public:
    // The mapping is the body rounded up to whole pages plus one guard page. With a 4096-byte page
    // and bytes = 5000, body = 8192 and mMapped = 12288.
    explicit GuardPageBuffer(size_t bytes) : mBytes(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (bytes + page - 1) / page * page;
        mMapped = body + page;
        void* p = mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("GuardPageBuffer: mmap");
        mBase = static_cast<uint8_t*>(p);
        // The destructor does not run when the constructor throws, so the mapping is released here
        // before throwing.
        if (mprotect(mBase + body, page, PROT_NONE) != 0) {
            munmap(mBase, mMapped);
            throw std::runtime_error("GuardPageBuffer: mprotect");
        }
        // The data is placed so that its last byte is the body's last byte. In the example, mData
        // = base + 3192. With bytes = 0, mData points at the guard page itself.
        mData = mBase + body - bytes;
    }
    ~GuardPageBuffer() {
        if (mBase) munmap(mBase, mMapped);
    }
    // Swapping with the default members leaves the source with a null mBase, so its destructor
    // unmaps nothing.
    GuardPageBuffer(GuardPageBuffer&& o) noexcept { swap(o); }
    // The previous mapping moves into o and is unmapped when o is destroyed.
    GuardPageBuffer& operator=(GuardPageBuffer&& o) noexcept {
        swap(o);
        return *this;
    }
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;

    uint8_t* data() { return mData; }
    const uint8_t* data() const { return mData; }
    size_t size() const { return mBytes; }

private:
    void swap(GuardPageBuffer& o) noexcept {
        std::swap(mBytes, o.mBytes);
        std::swap(mMapped, o.mMapped);
        std::swap(mBase, o.mBase);
        std::swap(mData, o.mData);
    }

    size_t mBytes = 0;
    size_t mMapped = 0;
    uint8_t* mBase = nullptr;
    uint8_t* mData = nullptr;
};
