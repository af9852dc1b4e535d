/*
 * Maps window handles to live objects and forwards the free window functions to the installed
 * loop. The constructor enters a window in the registry and the destructor removes it; every
 * delivery looks the handle up again, so late messages find nothing. A mutex guards the registry
 * and an atomic pointer holds the loop, since posting may happen on other threads.
 */
#include "platform/Window.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/MessageLoop.h"

namespace {

struct Entry {
    CWindow* window;
    HWND parent;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, Entry> windows;
    // Starts at 1 because 0 means no window.
    HWND nextHandle = 1;
};

Registry& TheRegistry() {
    // Created on first use, so it is ready even for a window constructed during static
    // initialization.
    static Registry registry;
    return registry;
}

std::atomic<IMessageLoop*> g_loop{nullptr};

// The lock is released before the caller uses the pointer, so OnMessage can create, destroy or
// look up windows without deadlock. The pointer itself is good only as long as the window is not
// destroyed, so deliver on the thread that destroys windows.
CWindow* Find(HWND hWnd) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(hWnd);
    return it == r.windows.end() ? nullptr : it->second.window;
}

}  // namespace

IMessageLoop* GetMessageLoop() { return g_loop.load(); }
void SetMessageLoop(IMessageLoop* loop) { g_loop.store(loop); }

CWindow::CWindow() {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    m_hWnd = r.nextHandle++;
    r.windows.emplace(m_hWnd, Entry{this, 0});
}

CWindow::~CWindow() {
    {
        // The handle goes first, so no new lookup can find the window while its timers and
        // messages are dropped. The inner scope frees the registry lock before the loop takes its
        // own.
        Registry& r = TheRegistry();
        std::lock_guard guard(r.lock);
        r.windows.erase(m_hWnd);
    }
    if (IMessageLoop* loop = GetMessageLoop()) loop->ForgetWindow(m_hWnd);
}

void DispatchToWindow(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (CWindow* w = Find(hWnd)) w->OnMessage(msg, wParam, lParam);
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindow* w = Find(hWnd);
    return w ? w->OnMessage(msg, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    IMessageLoop* loop = GetMessageLoop();
    if (loop == nullptr || hWnd == 0) return FALSE;
    loop->Post(hWnd, msg, wParam, lParam);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

void SetParent(HWND child, HWND parent) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(child);
    // An unknown child is ignored. The parent is stored unchecked and stays after that window is
    // destroyed, which is why GetTopLevelWindow tests it with IsWindow.
    if (it != r.windows.end()) it->second.parent = parent;
}

HWND GetParent(HWND hWnd) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(hWnd);
    return it == r.windows.end() ? 0 : it->second.parent;
}

HWND GetTopLevelWindow(HWND hWnd) {
    // Bounded walk: a parent cycle must not hang the caller.
    for (int depth = 0; depth < 64; ++depth) {
        HWND parent = GetParent(hWnd);
        // With 3 under 2 and 2 under 1, handle 3 yields 1; once window 1 is destroyed, it yields
        // 2.
        if (parent == 0 || !IsWindow(parent)) return hWnd;
        hWnd = parent;
    }
    return hWnd;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) {
    IMessageLoop* loop = GetMessageLoop();
    if (loop == nullptr) return 0;
    loop->SetTimer(hWnd, id, elapseMs);
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
    IMessageLoop* loop = GetMessageLoop();
    return loop != nullptr && loop->KillTimer(hWnd, id);
}

DWORD GetTickCount() {
    if (IMessageLoop* loop = GetMessageLoop()) return loop->GetTickCount();
    using namespace std::chrono;
    // The 32-bit count wraps after about 49.7 days, so measure intervals by unsigned subtraction
    // rather than by comparing two ticks.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) {
    if (IMessageLoop* loop = GetMessageLoop()) {
        loop->Sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
