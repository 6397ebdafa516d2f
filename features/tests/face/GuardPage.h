// A buffer whose last byte sits right before an inaccessible page, so reads
// or writes one byte too far fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class GuardPageBuffer {
public:
    explicit GuardPageBuffer(size_t bytes) : mBytes(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mMapped = ((bytes + page - 1) / page + 1) * page;
        void* p = mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        mBase = static_cast<uint8_t*>(p);
        mprotect(mBase + mMapped - page, page, PROT_NONE);
        mData = mBase + mMapped - page - bytes;
    }
    ~GuardPageBuffer() {
        if (mBase) munmap(mBase, mMapped);
    }
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;
    uint8_t* data() { return mData; }
    size_t size() const { return mBytes; }

private:
    size_t mBytes;
    size_t mMapped = 0;
    uint8_t* mBase = nullptr;
    uint8_t* mData = nullptr;
};
