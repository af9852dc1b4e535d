/*
 * A ring described by its oldest index and its byte count, so full and empty stay distinct without
 * a spare slot. Every access to the changing state holds m_lock, and the generation ties a Push to
 * the Clear calls before it.
 */
#include "serial/ReceiveQueue.h"

#include <algorithm>

// At least one slot, because Push takes a remainder by the ring size.
CReceiveQueue::CReceiveQueue(size_t capacity) : m_ring(std::max<size_t>(capacity, 1)) {}

size_t CReceiveQueue::Size() const {
    std::lock_guard guard(m_lock);
    return m_size;
}

size_t CReceiveQueue::Free() const {
    std::lock_guard guard(m_lock);
    return m_ring.size() - m_size;
}

std::uint64_t CReceiveQueue::Generation() const {
    std::lock_guard guard(m_lock);
    return m_generation;
}

size_t CReceiveQueue::Push(std::span<const std::uint8_t> data, std::uint64_t generation) {
    std::lock_guard guard(m_lock);
    if (generation != m_generation) return 0;
    const size_t n = std::min(data.size(), m_ring.size() - m_size);
    // With 8 slots, head 6 and size 3, the next free slot is 9 % 8 = 1.
    size_t tail = (m_head + m_size) % m_ring.size();
    for (size_t i = 0; i < n; ++i) {
        m_ring[tail] = data[i];
        tail = tail + 1 == m_ring.size() ? 0 : tail + 1;
    }
    m_size += n;
    return n;
}

// wasFull is taken before any byte leaves, since afterwards the full state could no longer be
// seen.
size_t CReceiveQueue::Pop(std::span<std::uint8_t> buffer, bool& wasFull) {
    std::lock_guard guard(m_lock);
    wasFull = m_size == m_ring.size();
    const size_t n = std::min(buffer.size(), m_size);
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = m_ring[m_head];
        m_head = m_head + 1 == m_ring.size() ? 0 : m_head + 1;
    }
    m_size -= n;
    if (m_size == 0) m_head = 0;
    return n;
}

void CReceiveQueue::Clear(bool& wasFull) {
    std::lock_guard guard(m_lock);
    wasFull = m_size == m_ring.size();
    m_head = 0;
    m_size = 0;
    // Makes a Push that still carries the older generation append nothing.
    ++m_generation;
}
