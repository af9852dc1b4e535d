#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "platform/Types.h"
#include "platform/Window.h"

// A change event: the windows subscribed to it, in subscription order, and the message each of
// them is sent when the event fires. Subscribing to a bare event only adds the window.
class CEventSource {
public:
    explicit CEventSource(UINT message) : m_message(message) {}
    virtual ~CEventSource() = default;
    CEventSource(const CEventSource&) = delete;
    CEventSource& operator=(const CEventSource&) = delete;

    virtual BOOL Subscribe(HWND hWnd) { return Add(hWnd); }
    void Unsubscribe(HWND hWnd) {
        m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), hWnd), m_subscribers.end());
    }
    bool IsSubscribed(HWND hWnd) const {
        return std::find(m_subscribers.begin(), m_subscribers.end(), hWnd) != m_subscribers.end();
    }

    // Sends to every subscriber in order, each handled to its end before the next. Returns the
    // last send's result.
    LRESULT Fire(WPARAM wParam = 0, LPARAM lParam = 0) {
        // A copy, so a receiver that subscribes or unsubscribes cannot invalidate the loop.
        const std::vector<HWND> receivers = m_subscribers;
        LRESULT result = 0;
        for (HWND hWnd : receivers) result = SendMessage(hWnd, m_message, wParam, lParam);
        return result;
    }

    UINT m_message;
    std::vector<HWND> m_subscribers;

protected:
    BOOL Add(HWND hWnd) {
        if (IsSubscribed(hWnd)) return TRUE;
        try {
            m_subscribers.push_back(hWnd);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        return TRUE;
    }
    // Values: a new subscriber is told at once, so it shows the current value.
    BOOL AddAndNotify(HWND hWnd) {
        if (!Add(hWnd)) return FALSE;
        SendMessage(hWnd, m_message, 0, 0);
        return TRUE;
    }
};

template <class T>
class CObservableValue : public CEventSource {
public:
    explicit CObservableValue(UINT message, T initial = T{}) : CEventSource(message), m_value(std::move(initial)) {}
    BOOL Subscribe(HWND hWnd) override { return AddAndNotify(hWnd); }

    // The one way to change the value: stores it and tells every subscriber, also when it is
    // the value it was (a page that is told shows what is there).
    void Set(T value) {
        m_value = std::move(value);
        Fire(0, 0);
    }
    const T& Get() const { return m_value; }

protected:
    // For a value that loads itself: takes what was stored without telling anyone.
    void Restore(T value) { m_value = std::move(value); }

private:
    // A test may build a state no setter allows (tests/support/ObservableTestAccess.h).
    friend struct CObservableTestAccess;
    T m_value;
};

// Fires once per changed element with the element's index as wParam.
template <class T, size_t N>
class CObservableArray : public CEventSource {
public:
    explicit CObservableArray(UINT message) : CEventSource(message), m_values{} {}
    BOOL Subscribe(HWND hWnd) override { return AddAndNotify(hWnd); }

    // Stores element `index` and fires with that index.
    void Set(size_t index, T value) {
        m_values.at(index) = std::move(value);
        Fire(index, 0);
    }
    // Every element becomes `value`; fires once per index, in order.
    void SetAll(const T& value) {
        for (size_t i = 0; i < N; ++i) Set(i, value);
    }
    const T& Get(size_t index) const { return m_values.at(index); }
    const std::array<T, N>& Values() const { return m_values; }
    void FireAll() {
        for (size_t i = 0; i < N; ++i) Fire(i, 0);
    }
    static constexpr size_t size() { return N; }

protected:
    // For an array that loads itself: takes what was stored without telling anyone.
    void Restore(size_t index, T value) { m_values.at(index) = std::move(value); }

private:
    std::array<T, N> m_values;
};

// The unit's firmware status. Nothing runs on a unit behind a closed port, so the value is 0
// then whatever was asked; the event fires only when the stored value changes.
template <class TOwner, class TStatus>
class CFirmwareStatusValue : public CObservableValue<TStatus> {
public:
    CFirmwareStatusValue(UINT message, TOwner* owner) : CObservableValue<TStatus>(message), m_owner(owner) {}

    void Set(TStatus value) {
        if (!m_owner->m_port.IsOpen()) value = TStatus{};
        if (value == this->Get()) return;
        CObservableValue<TStatus>::Set(value);
    }

    TOwner* m_owner;
};

// The serial port's current speed, read from the owner's port; fired whenever it is changed.
template <class TOwner>
class CSerialPortSpeedValue : public CEventSource {
public:
    CSerialPortSpeedValue(UINT message, TOwner* owner) : CEventSource(message), m_owner(owner) {}
    BOOL Subscribe(HWND hWnd) override { return AddAndNotify(hWnd); }
    DWORD GetValue() const { return m_owner->m_port.GetSpeed(); }

    TOwner* m_owner;
};
