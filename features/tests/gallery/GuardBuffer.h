/*
 * Maps whole pages for the bytes plus one more, protects that last page and offsets the data so
 * the bytes end at it. On a failed mmap, data() stays null; copying is deleted so only one object
 * unmaps the mapping.
 */
#pragma once
// A buffer whose last byte sits just before a PROT_NONE page, so a read past
// its end faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class GuardBuffer {
public:
    explicit GuardBuffer(size_t bytes) : mBytes(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // With 5000 bytes and 4096-byte pages: two pages plus one gives 12288, and the data starts
        // at 12288 - 4096 - 5000 = 3192.
        mMapBytes = ((bytes + page - 1) / page + 1) * page;
        void* m = mmap(nullptr, mMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        mMap = static_cast<uint8_t*>(m);
        mprotect(mMap + mMapBytes - page, page, PROT_NONE);
        mData = mMap + mMapBytes - page - bytes;
    }
    ~GuardBuffer() {
        if (mMap) munmap(mMap, mMapBytes);
    }
    GuardBuffer(const GuardBuffer&) = delete;
    GuardBuffer& operator=(const GuardBuffer&) = delete;
    uint8_t* data() { return mData; }
    size_t size() const { return mBytes; }

private:
    size_t mBytes;
    size_t mMapBytes = 0;
    uint8_t* mMap = nullptr;
    uint8_t* mData = nullptr;
};
