/*
 * Puts an observer between a serial link and its user. The factory opens the real link through
 * another factory, reports the attempt and returns a wrapper that owns the link. The wrapper
 * forwards reads, writes, purges and speed changes first and reports them afterwards, with their
 * result; the remaining calls pass unreported. The observer is held by reference and told even
 * from the wrapper's destructor, so it must outlive the factory and its links.
 */
#include "serial/LinkTap.h"

#include <vector>

#include "serial/PortLinkFactory.h"

namespace {

class CTappedLink final : public ISerialLink {
public:
    CTappedLink(std::unique_ptr<ISerialLink> link, ILinkObserver& observer, bool keepPurged)
        : m_link(std::move(link)), m_observer(observer), m_keepPurged(keepPurged) {}
    // Members are destroyed after this body, so the link can still be asked for its speed.
    ~CTappedLink() override { m_observer.OnClose(m_link->GetSpeed()); }

    DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) override {
        const DWORD error = m_link->Read(buffer, bytesRead);
        // Bytes that came along with an error are reported too; an empty read is not.
        if (bytesRead > 0) m_observer.OnRead(buffer.first(bytesRead), m_link->GetSpeed());
        return error;
    }
    DWORD Write(std::span<const std::uint8_t> data) override {
        const DWORD error = m_link->Write(data);
        m_observer.OnWrite(data, m_link->GetSpeed(), error);
        return error;
    }
    DWORD PurgeReceive() override {
        std::vector<std::uint8_t> discarded;
        if (m_keepPurged) {
            std::uint8_t chunk[512];
            for (;;) {
                size_t got = 0;
                // Ends at the first error or empty read. The real purge still follows, and its
                // error is the one returned.
                if (m_link->Read(chunk, got) != 0 || got == 0) break;
                discarded.insert(discarded.end(), chunk, chunk + got);
            }
        }
        const DWORD error = m_link->PurgeReceive();
        m_observer.OnPurge(discarded, m_link->GetSpeed(), error);
        return error;
    }
    DWORD CancelIo() override { return m_link->CancelIo(); }
    DWORD SetSpeed(DWORD bitsPerSecond) override {
        // Read before the change, since a successful SetSpeed replaces it.
        const DWORD from = m_link->GetSpeed();
        const DWORD error = m_link->SetSpeed(bitsPerSecond);
        m_observer.OnSpeed(from, bitsPerSecond, error);
        return error;
    }
    DWORD GetSpeed() const override { return m_link->GetSpeed(); }
    void SetNotify(LinkNotify notify) override { m_link->SetNotify(std::move(notify)); }
    bool StopReader(DWORD timeoutMs) override { return m_link->StopReader(timeoutMs); }
    bool HasReader() const override { return m_link->HasReader(); }
    DWORD GetDeviceGoneError() const override { return m_link->GetDeviceGoneError(); }

private:
    std::unique_ptr<ISerialLink> m_link;
    ILinkObserver& m_observer;
    bool m_keepPurged;
};

}  // namespace

CLinkTapFactory::CLinkTapFactory(ISerialLinkFactory* inner, ILinkObserver& observer, bool keepPurged)
    : m_inner(inner), m_observer(observer), m_keepPurged(keepPurged) {}

CLinkTapFactory::~CLinkTapFactory() = default;

std::unique_ptr<ISerialLink> CLinkTapFactory::Open(const std::string& name, LinkNotify notify, DWORD& error) {
    ISerialLinkFactory* factory = m_inner;
    if (factory == nullptr) {
        // Made at the first Open that needs it, then kept for later ones.
        if (!m_default) m_default = std::make_unique<CPortLinkFactory>();
        factory = m_default.get();
    }
    error = 0;
    std::unique_ptr<ISerialLink> link = factory->Open(name, std::move(notify), error);
    // Describes the latest Open only: a success clears the refusal of an earlier failure.
    m_refusal = link ? std::string() : factory->GetRefusal();
    if (!link) {
        // To the observer 0 means success, so a failure without a code is reported as EIO.
        m_observer.OnOpen(name, 0, error != 0 ? error : EIO);
        return nullptr;
    }
    m_observer.OnOpen(name, link->GetSpeed(), 0);
    return std::make_unique<CTappedLink>(std::move(link), m_observer, m_keepPurged);
}
