/*
 * Puts a recording layer between a serial link factory and its user: Open asks the inner factory
 * for a link and hands it back wrapped, and the wrapper passes calls on while noting writes and
 * read counts in the factory. As the records live there, they run on across opens until a test
 * clears them. Wrapped links refer to this factory, and it refers to the inner one, so links must
 * go first and the inner factory last.
 */
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Window.h"
#include "serial/SerialLink.h"

// Wraps another link factory and records what the host wrote, with the loop's time, so a
// test can tell which commands reached the unit and when.
class CTappedLinkFactory final : public ISerialLinkFactory {
public:
    struct Written {
        std::string bytes;
        DWORD tick;
        DWORD speed;
    };

    explicit CTappedLinkFactory(ISerialLinkFactory& inner) : m_inner(inner) {}

    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override {
        // Noted before the inner factory is asked, so refused opens are listed too.
        opened.push_back(name);
        auto link = m_inner.Open(name, std::move(notify), error);
        if (!link) return nullptr;
        return std::make_unique<CTap>(std::move(link), *this);
    }

    UINT GetFailedStep() const override { return m_inner.GetFailedStep(); }
    std::string GetRefusal() const override { return m_inner.GetRefusal(); }

    // Matches whole writes: "ab" does not count a write of "abc", while CountPrefix("ab") does.
    int Count(const std::string& bytes) const {
        int n = 0;
        for (const Written& w : writes) n += w.bytes == bytes;
        return n;
    }
    int CountPrefix(const std::string& prefix) const {
        int n = 0;
        for (const Written& w : writes) n += w.bytes.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<Written> writes;
    std::vector<std::string> opened;
    // Reads the host made, and those that found nothing (each costs a call for no byte).
    int reads = 0, emptyReads = 0;

private:
    class CTap final : public ISerialLink {
    public:
        CTap(std::unique_ptr<ISerialLink> inner, CTappedLinkFactory& owner)
            : m_link(std::move(inner)), m_owner(owner) {}
        DWORD Read(std::span<std::uint8_t> b, size_t& n) override {
            const DWORD result = m_link->Read(b, n);
            ++m_owner.reads;
            // A failed read that leaves n at 0 counts as empty too.
            m_owner.emptyReads += n == 0;
            return result;
        }
        DWORD Write(std::span<const std::uint8_t> d) override {
            // Recorded before it is passed on, so failed writes are kept and an answer given
            // during the write finds its command already listed.
            m_owner.writes.push_back({std::string(d.begin(), d.end()), GetTickCount(), m_link->GetSpeed()});
            return m_link->Write(d);
        }
        DWORD PurgeReceive() override { return m_link->PurgeReceive(); }
        DWORD CancelIo() override { return m_link->CancelIo(); }
        DWORD SetSpeed(DWORD bps) override { return m_link->SetSpeed(bps); }
        DWORD GetSpeed() const override { return m_link->GetSpeed(); }
        void SetNotify(LinkNotify notify) override { m_link->SetNotify(std::move(notify)); }
        bool StopReader(DWORD t) override { return m_link->StopReader(t); }
        bool HasReader() const override { return m_link->HasReader(); }
        DWORD GetDeviceGoneError() const override { return m_link->GetDeviceGoneError(); }

    private:
        std::unique_ptr<ISerialLink> m_link;
        CTappedLinkFactory& m_owner;
    };

    ISerialLinkFactory& m_inner;
};
