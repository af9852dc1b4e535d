#include <cstdio>
#include <iterator>
#include <string>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Session.h"
#include "frontend/ContactOutcome.h"

namespace {

struct StatusReport {
    std::string port, device, firmware, status;
    int deviceId = 0, firmwareStatus = 0;
    DWORD speed = 0;
    std::string mcu, svga, fpga[5];
};

StatusReport Collect(CModel& model, const std::string& statusLine) {
    StatusReport r;
    r.port = model.m_port.GetPortName();
    r.deviceId = static_cast<int>(model.Device.Get());
    r.device = GetDeviceModelName(model.Device.Get());
    r.firmwareStatus = static_cast<int>(model.FirmwareStatus.Get());
    r.firmware = model.FirmwareStatus.Get() == CModelBase::FIRMWARE_RUNNING       ? "running"
                 : model.FirmwareStatus.Get() == CModelBase::FIRMWARE_BOOT_LOADER ? "boot loader"
                                                                                  : "unknown";
    r.speed = model.PortOpen.Get() ? model.m_port.GetSpeed() : 0;
    r.mcu = FormatRevision(model.McuRevision.Get());
    r.svga = FormatRevision(model.SvgaRevision.Get());
    for (int i = 0; i < 5; ++i) r.fpga[i] = FormatRevision(model.FpgaRevisions.Get(i));
    r.status = statusLine;
    return r;
}

void Print(const StatusReport& r, bool json) {
    if (json) {
        const std::vector<std::string> fpga(std::begin(r.fpga), std::end(r.fpga));
        std::printf("%s\n", CJsonObject()
                                .Add("port", r.port)
                                .Add("device", r.device)
                                .Add("deviceId", r.deviceId)
                                .Add("firmwareStatus", r.firmwareStatus)
                                .Add("firmware", r.firmware)
                                .Add("speed", unsigned{r.speed})
                                .Add("mcu", r.mcu)
                                .Add("svga", r.svga)
                                .Add("fpga", fpga)
                                .Add("status", r.status)
                                .Text()
                                .c_str());
        return;
    }
    std::printf("Port:            %s\n", r.port.c_str());
    std::printf("Device:          %s\n", r.device.empty() ? "none" : r.device.c_str());
    std::printf("Firmware status: %s\n", r.firmware.c_str());
    std::printf("Line speed:      %u bit/s\n", r.speed);
    std::printf("MCU revision:    %s\n", r.mcu.c_str());
    std::printf("SVGA revision:   %s\n", r.svga.c_str());
    for (int i = 0; i < 5; ++i) std::printf("FPGA %d revision: %s\n", i, r.fpga[i].c_str());
    std::printf("Status:          %s\n", r.status.c_str());
}

}  // namespace

int RunStatusCommand(const std::vector<std::string>& args) {
    CCliSession session("status", args);
    if (auto code = session.Prepare()) return *code;
    const int code = session.Contact();
    // What the unit told is worth showing even when it is not all or not a J3.
    if (code == kExitOk || code == kExitUnexpectedDevice || code == kExitFailed)
        Print(Collect(session.Model(), GetFirmwareStatusLine(session.Model())), session.Options().Has("--json"));
    return code;
}
