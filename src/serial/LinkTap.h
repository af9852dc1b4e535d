#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "serial/SerialLink.h"

// Told of everything that crosses a link, on the thread that uses the link (the GUI thread),
// with the link's speed at that moment. error is 0 for a call that succeeded.
class ILinkObserver {
public:
    virtual ~ILinkObserver() = default;
    virtual void OnOpen(const std::string& name, DWORD speed, DWORD error) = 0;
    virtual void OnWrite(std::span<const std::uint8_t> bytes, DWORD speed, DWORD error) = 0;
    virtual void OnRead(std::span<const std::uint8_t> bytes, DWORD speed) = 0;
    // What the purge threw away unread (empty unless the tap keeps purged bytes).
    virtual void OnPurge(std::span<const std::uint8_t> discarded, DWORD speed, DWORD error) = 0;
    virtual void OnSpeed(DWORD from, DWORD to, DWORD error) = 0;
    virtual void OnClose(DWORD speed) = 0;
};

// Opens links through another factory (null: the one the name calls for) and hands each of them out
// wrapped, so the observer sees every byte each way. With keepPurged the bytes a purge would
// drop are read out first, so they reach the observer too; the link ends in the same state.
class CLinkTapFactory final : public ISerialLinkFactory {
public:
    CLinkTapFactory(ISerialLinkFactory* inner, ILinkObserver& observer, bool keepPurged);
    ~CLinkTapFactory() override;
    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override;
    std::string GetRefusal() const override { return m_refusal; }
    // For links opened from now on.
    void SetKeepPurged(bool keep) { m_keepPurged = keep; }

private:
    ISerialLinkFactory* m_inner;
    std::unique_ptr<ISerialLinkFactory> m_default;
    ILinkObserver& m_observer;
    bool m_keepPurged;
    std::string m_refusal;
};
