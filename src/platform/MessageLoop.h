#pragma once
#include <functional>

#include "platform/Types.h"

// The loop that delivers posted messages and timers to windows of the GUI thread. Three
// implementations: the Qt loop (desktop), a real-time thread loop (CLI, integration tests)
// and a virtual-time loop (machine tests) that jumps its clock to the next timer when idle.
class IMessageLoop {
public:
    virtual ~IMessageLoop() = default;
    virtual void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;  // any thread
    virtual void SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) = 0;
    virtual bool KillTimer(HWND hWnd, UINT_PTR id) = 0;
    virtual void ForgetWindow(HWND hWnd) = 0;  // drops its timers
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD ms) = 0;
    // Runs messages and timers until done() holds or timeoutMs of the loop's clock pass.
    // May be nested (a modal dialog inside a message handler). Returns done().
    virtual bool RunUntil(const std::function<bool()>& done, DWORD timeoutMs = 0xFFFFFFFF) = 0;

    // A loop that can wait on a descriptor itself, beside its messages and timers, saves the
    // owner of a device a thread of its own and the handover from it: ready(revents) is then
    // called on the loop's thread whenever fd has input or a hang-up. False when this loop
    // cannot; the owner keeps its own thread then. Owner's thread only.
    virtual bool WatchDescriptor(int /*fd*/, std::function<void(short revents)> /*ready*/) { return false; }
    // Leaves a watched fd alone for ms (kHoldUntilReleased: until held again with 0), as its
    // owner asks when it has no room for more or lets a stream gather.
    static constexpr DWORD kHoldUntilReleased = 0xFFFFFFFF;
    virtual void HoldDescriptor(int /*fd*/, DWORD /*ms*/) {}
    virtual void UnwatchDescriptor(int /*fd*/) {}
};

// The loop the free functions of Window.h use. Installed by its owner for its lifetime.
IMessageLoop* GetMessageLoop();
void SetMessageLoop(IMessageLoop* loop);

class CMessageLoopScope {
public:
    explicit CMessageLoopScope(IMessageLoop& loop) : m_previous(GetMessageLoop()) { SetMessageLoop(&loop); }
    ~CMessageLoopScope() { SetMessageLoop(m_previous); }
    CMessageLoopScope(const CMessageLoopScope&) = delete;
    CMessageLoopScope& operator=(const CMessageLoopScope&) = delete;

private:
    IMessageLoop* m_previous;
};

// Delivers one message through the window registry; used by every loop implementation.
void DispatchToWindow(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
