/*
 * Chooses between two link factories by the port's name at each open, then answers questions about
 * a failure from the one chosen.
 */
#include "serial/PortLinkFactory.h"

#include "serial/NetworkPortName.h"
#include "serial/Rfc2217Link.h"
#include "serial/TermiosLink.h"

CPortLinkFactory::CPortLinkFactory()
    : m_termios(std::make_unique<CTermiosLinkFactory>()), m_network(std::make_unique<CRfc2217LinkFactory>()) {}

CPortLinkFactory::~CPortLinkFactory() = default;

std::unique_ptr<ISerialLink> CPortLinkFactory::Open(const std::string& name, LinkNotify notify, DWORD& error) {
    // Stored before the attempt, so a failed open is also explained by the factory that made it.
    m_last = IsNetworkPortName(name) ? m_network.get() : m_termios.get();
    return m_last->Open(name, std::move(notify), error);
}

// Before the first Open there is no factory to ask, hence 0.
UINT CPortLinkFactory::GetFailedStep() const { return m_last ? m_last->GetFailedStep() : 0; }

std::string CPortLinkFactory::GetRefusal() const { return m_last ? m_last->GetRefusal() : std::string(); }
