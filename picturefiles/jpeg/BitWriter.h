#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QByteArray>

#include "picturefiles/jpeg/BitReader.h"
#include "picturefiles/jpeg/ScanLayout.h"

// The writing of entropy-coded data, shared by the scan writer and the turn of a stream:
// a writer into the stream's bytes (stuffing a zero after every 0xFF), a plain bit buffer
// for data whose place in the stream is not known yet (no stuffing; its bits go over with
// copyBits), and the symbols that code one block. A writer owns nothing but its state;
// any thread, one writer to a thread.
namespace tessarin::jpeg {

inline int bitLength(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// Writes bits most significant first into a byte buffer, with a zero byte after every
// 0xFF as the entropy-coded data needs.
class BitWriter {
public:
    explicit BitWriter(QByteArray& out) : m_out(out), m_size(std::size_t(out.size())) {
        m_data = reinterpret_cast<unsigned char*>(m_out.data());
    }
    ~BitWriter() { m_out.resize(qsizetype(m_size)); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // Room for bytes more bytes of data (stuffing counted).
    void reserve(std::size_t bytes) {
        if (std::size_t(m_out.size()) - m_size < bytes + 16) {
            m_out.resize(qsizetype(std::max(std::size_t(m_out.size()) * 2, m_size + bytes + 16)));
            m_data = reinterpret_cast<unsigned char*>(m_out.data());
        }
    }
    // n bits of v (1 <= n <= 32); room reserved.
    void put(std::uint32_t v, int n) {
        m_acc = (m_acc << n) | v;
        m_count += n;
        emitBytes();
    }
    // n bits of v (1 <= n <= 56); room reserved. The whole bytes go out eight at a time
    // when none of them needs a stuffed zero.
    void putWide(std::uint64_t v, int n) {
        m_acc = (m_acc << n) | v;
        m_count += n;
        const int bytes = m_count / 8;
        // The whole bytes at the top. A zero byte of their inverse is a 0xFF to stuff; the
        // bytes below are made ones there, so that none of them looks like one.
        const std::uint64_t top = m_acc << (64 - m_count);
        const std::uint64_t inverted = ~top | (~std::uint64_t(0) >> (8 * bytes));
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
            const std::uint64_t big = __builtin_bswap64(top);
            std::memcpy(m_data + m_size, &big, sizeof big);
            m_size += std::size_t(bytes);
            m_count -= 8 * bytes;
            return;
        }
        emitBytes();
    }
    // Pads the last byte with ones, as the encoders do.
    void padToByte() {
        if (m_count)
            put((1u << (8 - m_count)) - 1, 8 - m_count);
    }
    // Where the next bit goes: the byte of the output it begins (not written yet) and how
    // many bits held before it go there first.
    std::size_t byte() const { return m_size; }
    int held() const { return m_count; }
    void marker(unsigned char code) {
        reserve(2);
        m_data[m_size++] = 0xFF;
        m_data[m_size++] = code;
    }

private:
    // The whole bytes held go out, a zero after each 0xFF.
    void emitBytes() {
        while (m_count >= 8) {
            m_count -= 8;
            const unsigned char byte = static_cast<unsigned char>(m_acc >> m_count);
            m_data[m_size++] = byte;
            if (byte == 0xFF)
                m_data[m_size++] = 0;
        }
    }

    QByteArray& m_out;
    unsigned char* m_data = nullptr;
    std::size_t m_size;
    std::uint64_t m_acc = 0;
    int m_count = 0;
};

// Bits most significant first, as they are, into a buffer of its own: data to be placed in
// a stream later (copyBits). The buffer ends in zero bytes, so that a BitReader may read
// it to its last bit (finish()).
class PlainBits {
public:
    // Room for bytes more bytes (not filled in advance: each page is touched once, when the
    // bits reach it).
    void reserve(std::size_t bytes) {
        if (m_capacity - m_size < bytes + 8) {
            const std::size_t capacity = std::max(m_capacity * 2, m_size + bytes + 8);
            std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity]);
            if (m_size)
                std::memcpy(grown.get(), m_bytes.get(), m_size);
            m_bytes = std::move(grown);
            m_capacity = capacity;
        }
    }
    // n bits of v (1 <= n <= 32, v below 2^n); room reserved.
    void put(std::uint32_t v, int n) {
        m_acc = (m_acc << n) | v;
        m_count += n;
        if (m_count >= 32) {
            m_count -= 32;
            const std::uint32_t word = __builtin_bswap32(std::uint32_t(m_acc >> m_count));
            std::memcpy(m_bytes.get() + m_size, &word, sizeof word);
            m_size += 4;
        }
    }
    std::uint64_t bits() const { return std::uint64_t(m_size) * 8 + unsigned(m_count); }
    // The bits held go to the buffer, followed by the zero bytes a reader reads past them.
    // (A reader at the last bit loads up to eleven bytes past it.)
    void finish() {
        reserve(40);
        const std::uint64_t top = m_count ? m_acc << (64 - m_count) : 0;
        const std::uint64_t big = __builtin_bswap64(top);
        std::memcpy(m_bytes.get() + m_size, &big, sizeof big);
        std::memset(m_bytes.get() + m_size + 8, 0, 32);
    }
    const unsigned char* data() const { return m_bytes.get(); }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    std::uint64_t m_acc = 0;
    int m_count = 0;
};

// The bits of data (as BitReader.h reads it) from bit from to bit to, as they stand.
inline void copyBits(BitWriter& writer, const unsigned char* data, std::uint64_t from,
                     std::uint64_t to) {
    writer.reserve(std::size_t((to - from) / 8) * 2 + 8);
    BitReader reader(data, from);
    for (std::uint64_t left = to - from; left > 0;) {
        const int n = int(std::min<std::uint64_t>(left, 56));
        reader.refill();
        writer.putWide(reader.buffer >> (64 - n), n);
        reader.consume(n);
        left -= unsigned(n);
    }
}

// Calls take(dc, symbol, extra bits, their count) for every symbol that codes a block after
// the DC value prediction (which then holds the block's), in order: the block's coefficients
// in coding order (zigzag), bit k of nonzero set where the k-th is not zero (the bit of the DC
// value is not looked at). False as soon as take gives false, or for a value no symbol has (a
// DC difference or AC value of 16 bits).
template <typename Take>
bool zigzagSymbols(int& prediction, const std::int16_t* zigzag, std::uint64_t nonzero,
                   const Take& take) {
    const int diff = zigzag[0] - prediction;
    prediction = zigzag[0];
    int magnitude = diff < 0 ? -diff : diff;
    int bits = bitLength(unsigned(magnitude));
    if (bits > 15 || !take(true, unsigned(bits),
                           std::uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << bits) - 1), bits))
        return false;
    int last = 0; // the last coefficient coded
    for (nonzero &= ~std::uint64_t(1); nonzero; nonzero &= nonzero - 1) {
        const int k = __builtin_ctzll(nonzero);
        int run = k - last - 1;
        for (; run > 15; run -= 16)
            if (!take(false, 0xF0u, 0, 0))
                return false;
        const int value = zigzag[k];
        magnitude = value < 0 ? -value : value;
        bits = bitLength(unsigned(magnitude));
        if (bits > 15 ||
            !take(false, unsigned(run << 4 | bits),
                  std::uint32_t(value < 0 ? value - 1 : value) & ((1u << bits) - 1), bits))
            return false;
        last = k;
    }
    return last == 63 || take(false, 0u, 0, 0);
}

// The same for a block in natural order.
template <typename Take>
bool blockSymbols(int& prediction, const CoefficientBlock& block, const Take& take) {
    std::array<std::int16_t, 64> zigzag;
    std::uint64_t nonzero = 0;
    for (std::size_t k = 0; k < 64; ++k) {
        zigzag[k] = block[size_t(kZigzag[k])];
        nonzero |= std::uint64_t(zigzag[k] != 0) << k;
    }
    return zigzagSymbols(prediction, zigzag.data(), nonzero, take);
}

} // namespace tessarin::jpeg
