#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Commands.h"
#include "cli/FileCheck.h"
#include "cli/Json.h"
#include "cli/Session.h"
#include "engine/ILoaderStateMachine.h"
#include "files/MappedFile.h"
#include "files/RevisionedFileName.h"
#include "model/ErrorText.h"
#include "platform/LastError.h"

namespace {

struct LoadRequest {
    int kind = 0;
    int slot = 0;
    std::string file;
};

// Exactly one of --mcu FILE, --svga FILE and --fpga SLOT=FILE; a message on failure.
std::optional<LoadRequest> ParseRequest(const CArguments& options, std::string& error) {
    LoadRequest request;
    int given = 0;
    if (auto file = options.Value("--mcu")) {
        request = {CModel::LOADER_MCU, 0, *file};
        ++given;
    }
    if (auto file = options.Value("--svga")) {
        request = {CModel::LOADER_SVGA, 0, *file};
        ++given;
    }
    if (auto value = options.Value("--fpga")) {
        const size_t equals = value->find('=');
        if (equals != 1 || (*value)[0] < '0' || (*value)[0] > '4' || value->size() < 3) {
            error = "--fpga needs SLOT=FILE with SLOT 0 to 4, not \"" + *value + "\"";
            return std::nullopt;
        }
        request = {CModel::LOADER_FPGA, (*value)[0] - '0', value->substr(2)};
        ++given;
    }
    if (given != 1 || request.file.empty()) {
        error = "give one of --mcu FILE.hex, --svga FILE.hex or --fpga SLOT=FILE.bin";
        return std::nullopt;
    }
    return request;
}

}  // namespace

int RunLoadCommand(const std::vector<std::string>& args) {
    CCliSession session("load", args, {"--json"}, {"--mcu", "--svga", "--fpga"});
    if (auto code = session.Prepare()) return *code;
    std::string error;
    const std::optional<LoadRequest> request = ParseRequest(session.Options(), error);
    if (!request) {
        std::fprintf(stderr, "j3cli load: %s\n", error.c_str());
        return kExitUsage;
    }
    // The revision to verify comes from the file's name, so it must name a file that exists.
    // The probe opens as the loaders do: a FIFO or a device fails at once instead of blocking.
    if (CMappedFile probe; !probe.Open(request->file)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_REGULAR_FILE || code == EISDIR)
            std::fprintf(stderr, "j3cli load: %s %s; give a firmware file\n", request->file.c_str(),
                         code == EISDIR ? "is a folder" : "is not a regular file");
        else
            std::fprintf(stderr, "j3cli load: cannot read %s: %s; give an existing firmware file\n",
                         request->file.c_str(), GetErrorText(code).c_str());
        return kExitUsage;
    }
    // Everything the loader would refuse once the unit is in its boot loader is refused now.
    const FileCheck::Kind kind = request->kind == CModel::LOADER_MCU    ? FileCheck::Kind::Mcu
                                 : request->kind == CModel::LOADER_SVGA ? FileCheck::Kind::Svga
                                                                        : FileCheck::Kind::Fpga;
    const FileCheck check = CheckFile(request->file, kind, request->kind == CModel::LOADER_FPGA ? request->slot : -1);
    if (!check.Passed()) {
        std::fprintf(stderr, "j3cli load: %s cannot be loaded: %s\n", request->file.c_str(), check.reason.c_str());
        return kExitFailed;
    }
    if (const int code = session.Contact(); code != kExitOk) return code;

    CModel& model = session.Model();
    const CRevisionedFileName file = MakeRevisionedFileName(request->file);
    if (request->kind == CModel::LOADER_MCU) {
        model.McuFirmwareFile.Set(file);
    } else if (request->kind == CModel::LOADER_SVGA) {
        model.SvgaFirmwareFile.Set(file);
    } else {
        model.FpgaFirmwareFiles.Set(static_cast<size_t>(request->slot), file);
    }
    session.Frame().ResetTask();
    ILoaderStateMachine* machine = model.CreateLoaderMachine(request->kind, request->slot);
    if (machine == nullptr) {
        std::fprintf(stderr, "j3cli load: the loader could not be prepared on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    // The frame stands for the loader dialog: its log lines are shown with --verbose.
    machine->Start(session.Frame().GetHwnd());
    DWORD result = session.RunTask(*machine);
    const std::string item = machine->GetName();
    if (Failed(result)) {
        return session.ReportTaskFailure(("loading the " + item + " firmware from " + request->file).c_str(), result);
    }
    result = machine->VerifyRevision(TRUE);
    const std::string expected = FormatRevision(file.revision);
    if (Failed(result)) {
        std::fprintf(stderr, "j3cli load: the %s on %s does not report revision %s after loading %s\n",
                     model.GetDeviceName().c_str(), session.PortName().c_str(), expected.c_str(),
                     request->file.c_str());
        return kExitFailed;
    }
    if (session.Options().Has("--json"))
        std::printf("{\"item\":%s,\"slot\":%d,\"file\":%s,\"revision\":%s,\"highestRetries\":%u,\"totalRetries\":%u}\n",
                    JsonString(item).c_str(), request->kind == CModel::LOADER_FPGA ? request->slot : -1,
                    JsonString(request->file).c_str(), JsonString(expected).c_str(), machine->GetHighestRetries(),
                    machine->GetTotalRetries());
    else
        std::printf("Loaded %s revision %s from %s into the %s on %s (%u retries)\n", item.c_str(), expected.c_str(),
                    request->file.c_str(), model.GetDeviceName().c_str(), session.PortName().c_str(),
                    machine->GetTotalRetries());
    return kExitOk;
}
