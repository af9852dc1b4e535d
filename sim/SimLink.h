#pragma once
#include <memory>
#include <string>

#include "serial/SerialLink.h"
#include "sim/SimDevice.h"

// In-process serial backend: a port named `portName` with the simulated unit on the other end.
// Open succeeds only for that name (ENOENT otherwise) and only once at a time (EBUSY); the link
// opens at 38400 bit/s. The device outlives every link: the utility reopens its port often.
// Once the unit has hung up, Open and every operation of an open link answer EIO.
class CSimLinkFactory final : public ISerialLinkFactory {
public:
    explicit CSimLinkFactory(CJ3Device& device, std::string portName = "sim0");
    ~CSimLinkFactory() override;

    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override;

    const std::string& PortName() const { return m_portName; }
    bool IsOpen() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::string m_portName;
};
