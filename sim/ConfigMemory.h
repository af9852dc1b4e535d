#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

// The unit's 4096-byte configuration memory, optionally kept in a file of exactly 4096 bytes.
class CSimConfigMemory {
public:
    static constexpr std::size_t kSize = 4096;

    // Fills the memory with its default content (see Default()).
    CSimConfigMemory();

    // Binds the memory to a file: reads it, or creates it with the default content when it does
    // not exist. False with a message naming the file and what to do when it cannot be used.
    bool Attach(const std::string& path, std::string& error);
    const std::string& Path() const { return m_path; }

    std::span<const std::uint8_t> Read(std::size_t address, std::size_t count) const;
    // Stores the bytes and writes the file back (temporary file, then rename). False with a
    // message when the file could not be written; the memory then keeps what it held.
    bool Write(std::size_t address, std::span<const std::uint8_t> bytes, std::string& error);

    // A recognisable pattern: "J3SIM CONFIG" then every byte its address's low byte.
    static std::array<std::uint8_t, kSize> Default();

private:
    bool Save(std::string& error) const;

    std::array<std::uint8_t, kSize> m_bytes;
    std::string m_path;
    unsigned m_mode = 0;  // permissions the file is written back with
};
