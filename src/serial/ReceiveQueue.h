#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// The receive buffer between the link's reader thread (the only producer) and the GUI thread
// (the only consumer). Fixed capacity, like the driver buffer it stands in for: when it is full
// the reader stops reading and the bytes wait in the kernel instead of being dropped.
class CReceiveQueue {
public:
    explicit CReceiveQueue(size_t capacity = 4096);

    size_t Capacity() const { return m_ring.size(); }
    size_t Size() const;
    size_t Free() const;
    // Bumped by every Clear. The reader notes it before reading from the device and pushes
    // with it, so bytes that were read before a purge cannot land after it.
    std::uint64_t Generation() const;
    // Appends as much of data as fits, unless the queue was cleared since `generation`;
    // returns how much was appended.
    size_t Push(std::span<const std::uint8_t> data, std::uint64_t generation);
    // Takes up to buffer.size() bytes in arrival order. wasFull tells the consumer to wake a
    // reader that is waiting for room.
    size_t Pop(std::span<std::uint8_t> buffer, bool& wasFull);
    void Clear(bool& wasFull);

private:
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_ring;
    size_t m_head = 0;  // index of the oldest byte
    size_t m_size = 0;
    std::uint64_t m_generation = 0;
};
