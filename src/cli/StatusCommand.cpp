#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "frontend/ContactOutcome.h"
#include "frontend/UnitSerial.h"

namespace {

struct StatusReport {
    std::string port, device, firmware, status;
    int deviceId = 0, firmwareStatus = 0;
    DWORD speed = 0;
    std::string mcu, svga, fpga[5];
    WORD serial = SERIAL_NUMBER_UNKNOWN;  // as --unit-serial gave it
};

StatusReport Collect(CModel& model, const std::string& statusLine) {
    StatusReport r;
    r.port = model.m_port.IsOpen() ? model.m_port.GetPortName() : model.Port.Get();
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
    r.serial = model.SerialNumber.Get();
    return r;
}

// With --json one object on every way out: what is known of the unit, and for a failure the exit
// code and the message that told it.
void PrintJson(const StatusReport& r, int exitCode, const std::string& error, const std::string& historyFault) {
    const std::vector<std::string> fpga(std::begin(r.fpga), std::end(r.fpga));
    CJsonObject o;
    o.Add("port", r.port)
        .Add("device", r.device)
        .Add("deviceId", r.deviceId)
        .Add("serialNumber", JsonSerialNumber(r.serial))
        .Add("firmwareStatus", r.firmwareStatus)
        .Add("firmware", r.firmware)
        .Add("speed", unsigned{r.speed})
        .Add("mcu", r.mcu)
        .Add("svga", r.svga)
        .Add("fpga", fpga)
        .Add("status", r.status)
        .Add("ok", exitCode == kExitOk);
    if (!historyFault.empty()) o.Add("historyError", historyFault);
    if (exitCode != kExitOk) o.Add("exitCode", exitCode).Add("error", error);
    std::printf("%s\n", o.Text().c_str());
}

void Print(const StatusReport& r) {
    std::printf("Port:            %s\n", r.port.c_str());
    std::printf("Device:          %s\n", r.device.empty() ? "none" : r.device.c_str());
    if (r.serial != SERIAL_NUMBER_UNKNOWN) std::printf("Serial number:   %s\n", FormatUnitSerial(r.serial).c_str());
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
    const std::optional<int> refused = session.Prepare();
    // A record that --require-history needs and that could not be written fails the status too.
    const int code = ExitCodeWithFaults(refused ? *refused : session.Contact());
    const StatusReport report = Collect(session.Model(), GetFirmwareStatusLine(session.Model()));
    if (session.Options().Has("--json")) {
        // The line that told the failure: the command's own, else the status line that said it.
        std::string error = LastCliError();
        if (error.empty()) error = CCliFrame::ForTerminal(session.Frame().LastStatus());
        PrintJson(report, code, error, session.HistoryFault());
    } else if (code == kExitOk || code == kExitUnexpectedDevice || code == kExitFailed) {
        // What the unit told is worth showing even when it is not all or not a J3.
        Print(report);
    }
    return code;
}
