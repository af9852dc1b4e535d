#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Frames as the host sends them, built here from the protocol's layout so the tests do not
// borrow the unit's own code.
using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t TestChecksum(const Bytes& covered) {
    unsigned sum = 0;
    for (std::uint8_t b : covered) sum += b;
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

inline Bytes WithChecksum(Bytes covered) {
    covered.push_back(TestChecksum(covered));
    return covered;
}

inline Bytes McuPacket(std::uint32_t address, const Bytes& data128) {
    Bytes b = {std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
               std::uint8_t(address)};
    b.insert(b.end(), data128.begin(), data128.end());
    return WithChecksum(b);
}

inline Bytes FpgaBlock(unsigned number, const Bytes& data528) {
    Bytes b = {std::uint8_t(number), std::uint8_t(number >> 8)};
    b.insert(b.end(), data528.begin(), data528.end());
    return WithChecksum(b);
}

inline Bytes SvgaBlock(std::uint32_t address, const Bytes& data512) {
    Bytes b = {std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
               std::uint8_t(address >> 24)};
    b.insert(b.end(), data512.begin(), data512.end());
    return WithChecksum(b);
}

// The fixed final frames, written out byte for byte as the host sends them.
inline Bytes McuFinal() {
    Bytes b = {0xFF, 0xFF, 0xFF, 0xF5};
    b.insert(b.end(), 128, 0xFF);
    b.push_back(0x8E);
    return b;
}
inline Bytes FpgaFinal() {
    Bytes b = {0xFF, 0xFF};
    b.insert(b.end(), 528, 0x00);
    b.push_back(0x02);
    return b;
}
inline Bytes SvgaFinal() {
    Bytes b = {0xFF, 0xFF, 0xFF, 0x8F};
    b.insert(b.end(), 512, 0xFF);
    b.push_back(0x74);
    return b;
}

// Data of `size` bytes holding `text` at `at`, the rest `fill`.
inline Bytes DataWith(std::size_t size, const std::string& text, std::size_t at = 0, std::uint8_t fill = 0x00) {
    Bytes b(size, fill);
    for (std::size_t i = 0; i < text.size() && at + i < size; ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
    return b;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain Intel HEX reader for the fixtures (data, extended linear and segment address, end of
// file), copying into a window pre-filled with a repeating 32-bit fill word.
inline Bytes HexWindow(const std::string& path, std::uint32_t low, std::uint32_t high, std::uint32_t fillWord) {
    Bytes window(high - low);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = std::uint8_t(fillWord >> (8 * (i % 4)));
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    std::string line;
    std::uint32_t base = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != ':') continue;
        Bytes rec;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2)
            rec.push_back(std::uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        if (rec.size() < 5 || TestChecksum(Bytes(rec.begin(), rec.end() - 1)) != rec.back())
            throw std::runtime_error("bad record in " + path + ": " + line);
        const unsigned count = rec[0];
        const std::uint32_t offset = (rec[1] << 8) | rec[2];
        switch (rec[3]) {
            case 0x00: {
                const std::uint32_t address = base + offset;
                if (address < low || address >= high) break;
                for (unsigned i = 0; i < count && address + i < high; ++i) window[address - low + i] = rec[4 + i];
                break;
            }
            case 0x01:
                return window;
            case 0x02:
                base = ((rec[4] << 8) | rec[5]) << 4;
                break;
            case 0x04:
                base = std::uint32_t((rec[4] << 8) | rec[5]) << 16;
                break;
            default:
                break;
        }
    }
    throw std::runtime_error("no end-of-file record in " + path);
}

// Makes the window's 32-bit little-endian words sum to 0 in their low 24 bits by storing the
// complement in the word at offset 0 when that word is 0, as the host does before a load.
inline void Reconcile24(Bytes& window) {
    auto word = [&](std::size_t i) {
        return std::uint32_t(window[i]) | std::uint32_t(window[i + 1]) << 8 | std::uint32_t(window[i + 2]) << 16 |
               std::uint32_t(window[i + 3]) << 24;
    };
    if (word(0) != 0) return;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 3 < window.size(); i += 4) sum += word(i);
    const std::uint32_t fix = (0u - sum) & 0x00FFFFFF;
    for (int k = 0; k < 4; ++k) window[k] = std::uint8_t(fix >> (8 * k));
}
