/*
 * Keeps timers in an unsorted vector and finds the next one by scanning for the smallest due time,
 * then the smallest order number. Setting and firing both draw a fresh number from m_order, which
 * puts that timer behind others due at the same moment.
 */
#include "platform/TimerTable.h"

#include <algorithm>

void CTimerTable::Set(HWND hWnd, UINT_PTR id, UINT periodMs, std::uint64_t now) {
    // Removing the old entry first keeps window and id unique, which lets Kill stop at its first
    // match.
    Kill(hWnd, id);
    m_timers.push_back({hWnd, id, periodMs, now + periodMs, m_order++});
}

bool CTimerTable::Kill(HWND hWnd, UINT_PTR id) {
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

void CTimerTable::Forget(HWND hWnd) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.hWnd == hWnd; });
}

bool CTimerTable::Has(HWND hWnd, UINT_PTR id) const {
    return std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == id; });
}

bool CTimerTable::Timer::Earlier(const Timer& a, const Timer& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
}

std::optional<std::uint64_t> CTimerTable::NextDue() const {
    const auto next = std::min_element(m_timers.begin(), m_timers.end(), &Timer::Earlier);
    if (next == m_timers.end()) return std::nullopt;
    return next->due;
}

// Hands out one timer per call. Rearming counts from now, so missed periods are not made up:
// period 100, due at 100 but taken at 250, is next due at 350.
std::optional<CTimerTable::Due> CTimerTable::TakeDue(std::uint64_t now) {
    const auto next = std::min_element(m_timers.begin(), m_timers.end(), &Timer::Earlier);
    if (next == m_timers.end() || next->due > now) return std::nullopt;
    // A zero period would fire without end in one instant.
    next->due = now + std::max<UINT>(next->period, 1);
    next->order = m_order++;
    return Due{next->hWnd, next->id};
}
