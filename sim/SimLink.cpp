#include "sim/SimLink.h"

#include <cerrno>
#include <deque>

#include "platform/Window.h"
#include "sim/Uart.h"

// What the factory and its open link share; the device's callbacks point here, so a link or a
// factory that is gone never leaves the device calling into freed memory.
struct CSimLinkFactory::Shared {
    // Hears, once the reader's handling of an event is over, whether a partial read left
    // bytes queued, and then announces them again.
    class CFollowUp final : public CWindow {
    public:
        explicit CFollowUp(Shared& shared) : m_shared(shared) {}
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
            if (msg != WM_SERIAL_EVENT) return 0;
            m_shared.followUpPending = false;
            if (!m_shared.received.empty()) m_shared.Announce();
            return 0;
        }

    private:
        Shared& m_shared;
    };

    Shared() : followUp(*this) {}

    CJ3Device* device = nullptr;
    bool open = false;
    bool hungUp = false;
    bool reader = false;
    LinkNotify notify;
    DWORD speed = 38400;
    std::deque<std::uint8_t> received;  // the "driver buffer"
    CFollowUp followUp;
    bool followUpPending = false;

    void Announce() {
        if (open && reader && notify) notify();
    }

    void OnDeviceOutput(std::span<const std::uint8_t> bytes) {
        if (!open) return;
        received.insert(received.end(), bytes.begin(), bytes.end());
        Announce();
    }

    // The unit's answer is queued whole, but on a line it is still arriving: a reader that took
    // only part of it hears of the rest, as it would from a driver still receiving it.
    void AfterRead() {
        if (received.empty() || followUpPending) return;
        followUpPending = PostMessage(followUp.GetHwnd(), WM_SERIAL_EVENT, EV_RXCHAR, 0) != FALSE;
    }
};

namespace {

class CSimLink final : public ISerialLink {
public:
    CSimLink(std::shared_ptr<CSimLinkFactory::Shared> shared) : m_shared(std::move(shared)) {}
    ~CSimLink() override {
        m_shared->open = false;
        m_shared->reader = false;
        m_shared->received.clear();
        if (m_shared->device && !m_shared->hungUp) m_shared->device->SetHostSpeed(0);
    }

    DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) override {
        bytesRead = 0;
        if (m_shared->hungUp) return EIO;
        auto& queue = m_shared->received;
        while (bytesRead < buffer.size() && !queue.empty()) {
            buffer[bytesRead++] = queue.front();
            queue.pop_front();
        }
        if (bytesRead > 0) m_shared->AfterRead();
        return 0;
    }

    DWORD Write(std::span<const std::uint8_t> data) override {
        if (m_shared->hungUp) return EIO;
        if (m_shared->device) m_shared->device->Receive(data);
        // The unit may have hung up on these very bytes.
        return m_shared->hungUp ? EIO : 0;
    }

    DWORD PurgeReceive() override {
        if (m_shared->hungUp) return EIO;
        m_shared->received.clear();
        return 0;
    }

    DWORD CancelIo() override { return m_shared->hungUp ? EIO : 0; }

    DWORD SetSpeed(DWORD bitsPerSecond) override {
        if (m_shared->hungUp) return EIO;
        if (!IsUnitSpeed(bitsPerSecond)) return EINVAL;
        m_shared->speed = bitsPerSecond;
        if (m_shared->device) m_shared->device->SetHostSpeed(bitsPerSecond);
        return 0;
    }

    DWORD GetSpeed() const override { return m_shared->speed; }

    void SetNotify(LinkNotify notify) override { m_shared->notify = std::move(notify); }

    bool StopReader(DWORD) override {
        m_shared->reader = false;
        return true;
    }

    bool HasReader() const override { return m_shared->reader; }
    DWORD GetDeviceGoneError() const override { return m_shared->hungUp ? EIO : 0; }

private:
    std::shared_ptr<CSimLinkFactory::Shared> m_shared;
};

}  // namespace

CSimLinkFactory::CSimLinkFactory(CJ3Device& device, std::string portName)
    : m_shared(std::make_shared<Shared>()), m_portName(std::move(portName)) {
    m_shared->device = &device;
    m_shared->hungUp = device.IsHungUp();
    std::weak_ptr<Shared> weak = m_shared;
    device.SetOutput([weak](std::span<const std::uint8_t> bytes) {
        if (auto shared = weak.lock()) shared->OnDeviceOutput(bytes);
    });
    device.SetHangUpHandler([weak] {
        if (auto shared = weak.lock()) {
            shared->hungUp = true;
            shared->received.clear();
            // Wake the reader's owner so it notices the line has gone.
            if (shared->open && shared->reader && shared->notify) shared->notify();
        }
    });
}

CSimLinkFactory::~CSimLinkFactory() {
    if (m_shared->device) {
        m_shared->device->SetOutput({});
        m_shared->device->SetHangUpHandler({});
        m_shared->device->SetHostSpeed(0);
    }
    // A link that outlives the factory no longer reaches the device.
    m_shared->device = nullptr;
}

bool CSimLinkFactory::IsOpen() const { return m_shared->open; }

std::unique_ptr<ISerialLink> CSimLinkFactory::Open(const std::string& name, LinkNotify notify, DWORD& error) {
    if (name != m_portName) {
        error = ENOENT;
        return nullptr;
    }
    if (m_shared->hungUp) {
        error = EIO;
        return nullptr;
    }
    if (m_shared->open) {
        error = EBUSY;
        return nullptr;
    }
    error = 0;
    m_shared->open = true;
    m_shared->reader = true;
    m_shared->notify = std::move(notify);
    m_shared->speed = 38400;
    m_shared->received.clear();
    m_shared->followUpPending = false;  // one lost with an earlier loop must not silence this link
    if (m_shared->device) m_shared->device->SetHostSpeed(38400);
    return std::make_unique<CSimLink>(m_shared);
}
