#pragma once
#include "platform/Types.h"

// A window is an object registered under a handle. Messages reach it through the registry,
// so a message to a window that no longer exists is dropped instead of touching freed memory.
class CWindow {
public:
    CWindow();
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    HWND GetHwnd() const { return m_hWnd; }
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND m_hWnd;
};

// Synchronous delivery on the calling (GUI) thread; returns 0 when the window is gone.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Thread-safe: queues the message on the installed loop. FALSE without a loop or window.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);

// Parent links stand in for the window tree, used to find the top-level window.
void SetParent(HWND child, HWND parent);
HWND GetParent(HWND hWnd);
HWND GetTopLevelWindow(HWND hWnd);

// Periodic until killed; setting an id again replaces its timer.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(HWND hWnd, UINT_PTR id);
// Milliseconds of the installed loop's clock (virtual in tests).
DWORD GetTickCount();
// Blocks the caller; under the virtual loop it only moves the clock on.
void Sleep(DWORD ms);
