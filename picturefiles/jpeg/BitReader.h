#pragma once

#include <cstdint>
#include <cstring>

// The reading of entropy-coded data, shared by the scan index (which decodes it) and the
// scan writer (which copies it): the data as the index keeps it, stuffed bytes and restart
// markers taken out and zero bytes after the end, so that a reader may look up to eight
// bytes past any bit it reads. A reader points into data it does not own; any thread.
namespace tessarin::jpeg {

inline std::uint64_t bigEndian64(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return __builtin_bswap64(x);
}

// Reads bits in order through a 64-bit buffer that is topped up before every code, so
// that the next code and its magnitude bits always lie in its top 32 bits.
struct BitReader {
    const unsigned char* data;
    const unsigned char* next;
    std::uint64_t buffer = 0; // count valid bits, most significant first
    int count = 0;

    BitReader(const unsigned char* bytes, std::uint64_t bit)
        : data(bytes), next(bytes + (bit >> 3)) {
        refill();
        consume(int(bit & 7));
    }
    // Loads whole bytes until at least 56 bits are held; the bits below them are the
    // following bytes' own, so loading them again changes nothing.
    void refill() {
        buffer |= bigEndian64(next) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    std::uint32_t window() const { return std::uint32_t(buffer >> 32); }
    void consume(int n) {
        buffer <<= n;
        count -= n;
    }
    std::uint64_t pos() const { return std::uint64_t(next - data) * 8 - unsigned(count); }
};

} // namespace tessarin::jpeg
