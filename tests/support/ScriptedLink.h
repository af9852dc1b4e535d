#pragma once
#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "serial/SerialLink.h"

// A serial link whose far end is a script: each write is recorded and may be answered by
// `respond`, whose bytes arrive as one serial event. For precise engine tests; the
// simulated unit is the peer for behaviour tests.
class CScriptedLink final : public ISerialLink {
public:
    DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) override {
        bytesRead = 0;
        if (failReads) return EIO;
        if (failNextReads > 0) {
            --failNextReads;
            return readError;
        }
        while (bytesRead < buffer.size() && !incoming.empty()) {
            buffer[bytesRead++] = incoming.front();
            incoming.pop_front();
        }
        return 0;
    }
    DWORD Write(std::span<const std::uint8_t> data) override {
        if (failWrites) return writeError;
        writes.emplace_back(data.begin(), data.end());
        if (respond) Deliver(respond(writes.back()));
        return 0;
    }
    DWORD PurgeReceive() override {
        ++purges;
        incoming.clear();
        return 0;
    }
    DWORD CancelIo() override { return 0; }
    DWORD SetSpeed(DWORD bps) override {
        speed = bps;
        speeds.push_back(bps);
        return 0;
    }
    DWORD GetSpeed() const override { return speed; }
    void SetNotify(LinkNotify n) override { notify = std::move(n); }
    bool StopReader(DWORD) override { return true; }
    bool HasReader() const override { return true; }

    // Bytes from the far end, announced with one serial event.
    void Deliver(const std::string& bytes) {
        if (bytes.empty()) return;
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        if (notify) notify();
    }

    std::function<std::string(const std::string&)> respond;
    std::vector<std::string> writes;
    std::vector<DWORD> speeds;
    std::deque<char> incoming;
    DWORD speed = 38400;
    LinkNotify notify;
    int purges = 0;
    bool failReads = false;
    int failNextReads = 0;     // this many reads fail with readError, then reading works again
    DWORD writeError = EIO;    // what a failed write returns: EIO is the device gone
    DWORD readError = EPROTO;  // a line error that leaves the device usable
    bool failWrites = false;
};

// A link's notice as the model makes it: a serial event posted to window.
inline LinkNotify PostSerialEventsTo(HWND window) {
    return [window] { PostMessage(window, WM_SERIAL_EVENT, EV_RXCHAR, 0); };
}

// Hands out one scripted link per open; the test keeps a pointer to the current one.
class CScriptedLinkFactory final : public ISerialLinkFactory {
public:
    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override {
        opened.push_back(name);
        if (openError != 0) {
            error = openError;
            return nullptr;
        }
        auto link = std::make_unique<CScriptedLink>();
        link->notify = std::move(notify);
        link->respond = respond;
        current = link.get();
        return link;
    }
    std::function<std::string(const std::string&)> respond;
    std::vector<std::string> opened;
    CScriptedLink* current = nullptr;
    DWORD openError = 0;
};
