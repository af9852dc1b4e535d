#pragma once
#include <memory>
#include <string>

#include "serial/SerialLink.h"

// The link for a port's name: RFC 2217 over TCP for rfc2217://host:port, termios for every
// other name. What a port opens when no other factory is given, so nothing above the link
// knows which one it talks through.
class CPortLinkFactory final : public ISerialLinkFactory {
public:
    CPortLinkFactory();
    ~CPortLinkFactory() override;
    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override;
    UINT GetFailedStep() const override;
    std::string GetRefusal() const override;

private:
    std::unique_ptr<ISerialLinkFactory> m_termios;
    std::unique_ptr<ISerialLinkFactory> m_network;
    ISerialLinkFactory* m_last = nullptr;  // the one that opened last: its failed step and refusal
};
