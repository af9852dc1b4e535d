#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Types.h"

// The window timers of a message loop, on the loop's own millisecond clock (real or virtual).
// One timer per window and id; the earliest due fires first, and timers due at the same time
// fire in the order they were set or last fired. Timers are periodic, as on the desktop: the
// handler kills its timer when it wants one shot. Belongs to the loop's thread.
class CTimerTable {
public:
    struct Due {
        HWND hWnd;
        UINT_PTR id;
    };

    void Set(HWND hWnd, UINT_PTR id, UINT periodMs, std::uint64_t now);
    bool Kill(HWND hWnd, UINT_PTR id);
    void Forget(HWND hWnd);
    bool Has(HWND hWnd, UINT_PTR id) const;
    // When the next timer is due; none while no timer is set.
    std::optional<std::uint64_t> NextDue() const;
    // The timer to fire at `now`, if one is due by then; it is rearmed one period after `now`.
    std::optional<Due> TakeDue(std::uint64_t now);

private:
    struct Timer {
        HWND hWnd;
        UINT_PTR id;
        UINT period;
        std::uint64_t due;
        std::uint64_t order;
        static bool Earlier(const Timer& a, const Timer& b);
    };

    std::vector<Timer> m_timers;
    std::uint64_t m_order = 0;
};
