#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/QSettingsBackend.h"
#include "cli/Arguments.h"
#include "cli/CliFrame.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Session.h"
#include "machines/ContactStateMachine.h"
#include "machines/ContactStatusText.h"
#include "model/ErrorText.h"
#include "model/MessageTable.h"
#include "platform/MessageBox.h"
#include "platform/ThreadLoop.h"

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
    r.deviceId = static_cast<int>(model.Device.m_value);
    r.device = GetDeviceModelName(model.Device.m_value);
    r.firmwareStatus = static_cast<int>(model.FirmwareStatus.m_value);
    r.firmware = model.FirmwareStatus.m_value == CModelBase::FIRMWARE_RUNNING       ? "running"
                 : model.FirmwareStatus.m_value == CModelBase::FIRMWARE_BOOT_LOADER ? "boot loader"
                                                                                    : "unknown";
    r.speed = model.PortOpen.m_value ? model.m_port.GetSpeed() : 0;
    r.mcu = FormatRevision(model.McuRevision.m_value);
    r.svga = FormatRevision(model.SvgaRevision.m_value);
    for (int i = 0; i < 5; ++i) r.fpga[i] = FormatRevision(model.FpgaRevisions.m_values[i]);
    r.status = statusLine;
    return r;
}

void Print(const StatusReport& r, bool json) {
    if (json) {
        std::printf(
            "{\"port\":%s,\"device\":%s,\"deviceId\":%d,\"firmwareStatus\":%d,\"firmware\":%s,\"speed\":%u,"
            "\"mcu\":%s,\"svga\":%s,\"fpga\":[",
            JsonString(r.port).c_str(), JsonString(r.device).c_str(), r.deviceId, r.firmwareStatus,
            JsonString(r.firmware).c_str(), r.speed, JsonString(r.mcu).c_str(), JsonString(r.svga).c_str());
        for (int i = 0; i < 5; ++i) std::printf("%s%s", i ? "," : "", JsonString(r.fpga[i]).c_str());
        std::printf("],\"status\":%s}\n", JsonString(r.status).c_str());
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
    CArguments options(args, {"--json", "--verbose", "--trace"}, {"--port", "--timeout"});
    if (!options.Ok()) {
        std::fprintf(stderr, "j3cli status: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    const std::string timeoutText = options.Value("--timeout").value_or("20");
    const std::optional<double> timeoutSeconds = ParseTimeoutSeconds(timeoutText);
    if (!timeoutSeconds) {
        std::fprintf(stderr, "j3cli status: --timeout needs a number of seconds above 0 and up to %u, not \"%s\"\n",
                     kMaxTimeoutSeconds, timeoutText.c_str());
        return kExitUsage;
    }

    CThreadLoop loop;
    CMessageLoopScope loopScope(loop);
    CConsoleMessageBox boxes;
    SetMessageBoxHandler(&boxes);
    CQSettingsBackend settings;
    CModel model(settings);
    CCliFrame frame(model);
    model.LoadSettings();  // read only: the command line never saves the user's settings
    if (auto port = options.Value("--port")) model.Port.Set(*port);
    if (options.Has("--verbose")) model.VerboseLogging.Set(1);
    auto* contact = dynamic_cast<CContactStateMachine*>(model.m_pContactMachine.get());
    if (options.Has("--trace")) {
        model.Trace.Set(1);
        // The machine hands its status lines to the same sink; the frame prints those already.
        contact->m_traceSink = [](const std::string& line) {
            if (IsTraceLine(line)) std::fprintf(stderr, "%s\n", line.c_str());
        };
    }
    if (model.Port.m_value.empty()) {
        std::fprintf(stderr,
                     "j3cli status: no serial port: give --port (see \"j3cli ports\") or choose one in j3util\n");
        SetMessageBoxHandler(nullptr);
        return kExitNoPort;
    }

    contact->Connect();
    const bool finished =
        loop.RunUntil([&] { return contact->IsFinished() != FALSE; }, static_cast<DWORD>(*timeoutSeconds * 1000));
    int code = kExitOk;
    if (!finished) {
        // A unit that told its identity did answer: the time-out then cut its revision queries short.
        const std::string answered = GetDeviceModelName(model.Device.m_value);
        contact->ClosePort();
        if (answered.empty()) {
            std::fprintf(stderr, "j3cli status: %s on %s: no answer at any speed within %g s\n",
                         Format(IDS_NOT_RESPONDING, model.GetDeviceName()).c_str(), model.Port.m_value.c_str(),
                         *timeoutSeconds);
            code = kExitNoAnswer;
        } else {
            std::fprintf(stderr,
                         "j3cli status: the %s on %s answered, but its revisions were not all read within %g s; "
                         "give a longer --timeout\n",
                         answered.c_str(), model.Port.m_value.c_str(), *timeoutSeconds);
            code = kExitFailed;
        }
    } else if (Failed(contact->m_result)) {
        const DWORD result = contact->m_result;
        if (!model.PortOpen.m_value) {
            std::fprintf(stderr, "j3cli status: %s\n", CCliFrame::ForTerminal(frame.LastStatus()).c_str());
            code = kExitOpenFailed;
        } else {
            std::fprintf(stderr, "j3cli status: %s on %s: error 0x%08X: %s\n", model.GetDeviceName().c_str(),
                         model.Port.m_value.c_str(), result, GetErrorText(result).c_str());
            code = kExitFailed;
        }
    } else if (model.Device.m_value == CModelBase::ULVANTERDEVICE{}) {
        std::fprintf(stderr, "j3cli status: the device on %s answered with an identity that is not recognised\n",
                     model.Port.m_value.c_str());
        code = kExitFailed;
    } else if (!model.IsExpectedDevice()) {
        code = kExitUnexpectedDevice;
    }
    if (code == kExitOk || code == kExitUnexpectedDevice || code == kExitFailed)
        Print(Collect(model, GetFirmwareStatusLine(model)), options.Has("--json"));
    model.ClosePort();
    SetMessageBoxHandler(nullptr);
    return code;
}
