/*
 * Computes a SHA-256 digest from bytes that arrive in pieces of any size. Add cuts the input into
 * 64-byte blocks and passes each full one to Compress, which mixes it into m_state; an incomplete
 * rest waits in m_block. Finish sends the padding through the same Add and then writes the state
 * as text. How the input is split over calls does not change the digest.
 */
#include "text/Sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// One constant per round, taken by the same index as the schedule word; one wrong digit gives
// digests that no longer match other SHA-256 tools.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Bytes 01 02 03 04 give 0x01020304 on any host. Each byte is widened before its shift, so a high
// first byte cannot reach a sign bit.
std::uint32_t BigEndianWord(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

}  // namespace

CSha256::CSha256() : m_state(kInitial) {}

// Reads exactly 64 bytes at `block`, which may lie in m_block or in the caller's own memory.
void CSha256::Compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) w[i] = BigEndianWord(block + 4 * i);
    // Each new word needs those 2, 7, 15 and 16 places back, so the loop must run upwards.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies because the old state is added to their result at the end.
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choose + kRound[i] + w[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void CSha256::Add(std::span<const std::uint8_t> bytes) {
    m_totalBytes += bytes.size();
    while (!bytes.empty()) {
        // Whole blocks skip the buffer only while it is empty, or bytes would be hashed out of
        // order. Of 150 bytes added first, 128 go straight through and 22 stay in m_block.
        if (m_blockUsed == 0 && bytes.size() >= m_block.size()) {
            Compress(bytes.data());
            bytes = bytes.subspan(m_block.size());
            continue;
        }
        const std::size_t n = std::min(bytes.size(), m_block.size() - m_blockUsed);
        std::memcpy(m_block.data() + m_blockUsed, bytes.data(), n);
        m_blockUsed += n;
        bytes = bytes.subspan(n);
        if (m_blockUsed == m_block.size()) {
            Compress(m_block.data());
            m_blockUsed = 0;
        }
    }
}

void CSha256::Add(std::string_view text) {
    Add(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string CSha256::Finish() {
    // The padding: a one bit, zeros up to 56 bytes of the last block, the length in bits.
    const std::uint64_t bits = m_totalBytes * 8;
    // 72 bytes cover the longest tail: 64 up to the length field and 8 for it.
    std::array<std::uint8_t, 72> tail{};
    tail[0] = 0x80;
    // Counts the 0x80 byte too. With 3 bytes waiting it is 53, and 3 + 53 + 8 fills one block;
    // with 60 it is also 60, and 128 bytes fill two.
    const std::size_t zeros = (m_blockUsed < 56 ? 56 : 120) - m_blockUsed;
    for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Add(std::span<const std::uint8_t>(tail.data(), zeros + 8));
    std::string hex;
    hex.reserve(64);
    for (const std::uint32_t word : m_state) {
        for (int shift = 28; shift >= 0; shift -= 4) hex.push_back("0123456789abcdef"[(word >> shift) & 0x0F]);
    }
    return hex;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    CSha256 hash;
    hash.Add(bytes);
    return hash.Finish();
}
