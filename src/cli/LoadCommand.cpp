#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "cli/Commands.h"
#include "cli/FileArgument.h"
#include "cli/Interrupts.h"
#include "cli/Json.h"
#include "cli/ManyPorts.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "files/FileBytes.h"
#include "frontend/FileCheck.h"
#include "frontend/ServiceJob.h"
#include "model/RevisionedFileName.h"
#include "platform/LastError.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/MessageTable.h"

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

// The request of a load and the checks of its file, before any port is touched; an exit code
// when it cannot be loaded (reported). A file refused is also handed to onRefused with the reason.
std::optional<int> PrepareRequest(const CArguments& options, LoadRequest& request,
                                  const std::function<void(const LoadRequest&, const std::string&)>& onRefused = {}) {
    std::string error;
    const std::optional<LoadRequest> parsed = ParseRequest(options, error);
    if (!parsed) {
        CliError("j3cli load: %s\n", error.c_str());
        return kExitUsage;
    }
    request = *parsed;
    // The revision to verify comes from the file's name, so it must name a file that exists.
    std::string reason;
    if (auto refused = RefuseUnusableFile("load", request.file, "firmware file", &reason)) {
        if (onRefused) onRefused(request, reason);
        return refused;
    }
    // Everything the loader would refuse once the unit is in its boot loader is refused now.
    const FileCheck::Kind kind = request.kind == CModel::LOADER_MCU    ? FileCheck::Kind::Mcu
                                 : request.kind == CModel::LOADER_SVGA ? FileCheck::Kind::Svga
                                                                       : FileCheck::Kind::Fpga;
    const FileCheck check = CheckFile(request.file, kind, request.kind == CModel::LOADER_FPGA ? request.slot : -1);
    if (!check.Passed()) {
        CliError("j3cli load: %s cannot be loaded: %s\n", request.file.c_str(), check.reason.c_str());
        if (onRefused) onRefused(request, check.reason);
        return kExitFailed;
    }
    return std::nullopt;
}

// A load refused before the port was opened, in the service history as what was tried on it.
void RecordRefusedLoad(CCliSession& session, const LoadRequest& refused, const std::string& reason) {
    CServiceJob job(session.Model(), "load");
    job.SetLoad(refused.kind, refused.slot, refused.file);
    job.Refuse(reason);
}

// The same for each port of a load on many: the session each port's load would have had records
// it, with that port's history options.
void RecordRefusedLoadOnPorts(const CArguments& options, const std::vector<std::string>& ports,
                              const LoadRequest& refused, const std::string& reason) {
    for (const std::string& port : ports) {
        std::vector<std::string> args = options.Forwarded({"port", "all-ports", "wire-log"});
        args.push_back("--port=" + port);
        CCliSession session("load", args);
        if (!session.Prepare()) RecordRefusedLoad(session, refused, reason);
    }
}

// The same load on many ports at once, one child j3cli per port, then the table.
int LoadOnManyPorts(const CArguments& options, std::vector<std::string> ports, bool allPorts) {
    const std::string timeoutText = options.Value("--timeout").value_or("20");
    if (!ParseTimeoutSeconds(timeoutText)) {
        CliError("j3cli load: --timeout needs a number of seconds above 0 and up to %u, not \"%s\"\n",
                 kMaxTimeoutSeconds, timeoutText.c_str());
        return kExitUsage;
    }
    if (options.Has("--unit-serial")) {
        CliError("j3cli load: --unit-serial names one unit, but the load runs on %s; give it with one --port\n",
                 allPorts ? "every port with a J3" : "several ports");
        return kExitUsage;
    }
    // One port given twice (by any of its names) would have two loads fight over one line.
    std::map<std::string, std::string> given;  // identity: the name as given
    for (std::string& port : ports) {
        const std::string asGiven = port;
        port = ResolvePortArgument(port);
        const auto [at, added] = given.emplace(PortIdentity(port), asGiven);
        if (!added) {
            CliError("j3cli load: %s and %s are the same port; give each port once\n", at->second.c_str(),
                     asGiven.c_str());
            return kExitUsage;
        }
    }
    LoadRequest request;
    const auto recordRefused = [&](const LoadRequest& refused, const std::string& reason) {
        RecordRefusedLoadOnPorts(options, ports, refused, reason);
    };
    if (auto code = PrepareRequest(options, request, recordRefused)) return *code;
    Interrupts::Start();
    if (allPorts) {
        for (const std::string& port : FindJ3Ports(timeoutText))
            if (given.emplace(PortIdentity(port), port).second) ports.push_back(port);
        if (Interrupts::Received() != 0) {
            CliError("j3cli load: the search for J3 units was cancelled by %s\n", Interrupts::Name());
            return Interrupts::ExitCode();
        }
        if (ports.empty()) {
            CliError("j3cli load: no port has a J3 that answers within %s s (see \"j3cli ports\")\n",
                     timeoutText.c_str());
            return kExitNoPort;
        }
    }
    // Each child gets the options as given, without the ones that name ports or the log.
    std::vector<std::string> childArgs = {"load"};
    for (const std::string& a : options.Forwarded({"port", "all-ports", "json", "wire-log"})) childArgs.push_back(a);
    // Progress of all ports: one line in place on a terminal, else a line per port and tenth.
    std::map<std::string, int> percents, tenths;
    const auto showProgress = [&](const PortRun& run) {
        if (run.percent < 0 || percents[run.port] == run.percent + 1) return;
        percents[run.port] = run.percent + 1;
        if (IsTerminalProgress()) {
            std::string line = "Progress:";
            for (const std::string& port : ports)
                line += " " + port + " " + (percents[port] > 0 ? std::to_string(percents[port] - 1) + "%" : "-");
            CliProgress(line, false);
        } else if (tenths[run.port] != run.percent / 10 + 1) {
            tenths[run.port] = run.percent / 10 + 1;
            CliStatus(run.port + ": Progress: " + std::to_string(run.percent / 10 * 10) + "%");
        }
    };
    const std::vector<PortRun> runs = RunOnPorts(
        childArgs, ports, options.Value("--wire-log").value_or(""),
        request.kind == CModel::LOADER_MCU    ? std::string("mcu")
        : request.kind == CModel::LOADER_SVGA ? std::string("svga")
                                              : "fpga" + std::to_string(request.slot),
        [&](const PortRun& run, const std::string& line) {
            // Each child's event, marked with its port; the line was read as a JSON object, so
            // its members follow the port as they stand.
            if (IsJsonStream()) {
                std::printf("{%s:%s,%s\n", JsonString("port").c_str(), JsonString(run.port).c_str(),
                            line.c_str() + line.find('{') + 1);
                FlushStdout();
            }
            showProgress(run);
        },
        // With --verbose the children's own lines are shown too, each marked with its port.
        options.Has("--verbose")
            ? PortLineHandler([](const PortRun& run, const std::string& line) { CliStatus(run.port + ": " + line); })
            : PortLineHandler{});
    const bool allOk = std::all_of(runs.begin(), runs.end(), [](const PortRun& r) { return r.ok; });
    if (IsJsonStream()) {
        std::vector<CJsonObject> units;
        for (const PortRun& r : runs)
            units.push_back(CJsonObject()
                                .Add("port", r.port)
                                .Add("unit", r.unit)
                                .Add("ok", r.ok)
                                .Add("revision", r.revision)
                                .AddSeconds("seconds", r.seconds)
                                .Add("exitCode", r.exitCode)
                                .Add("error", r.error));
        EmitResult(allOk, CJsonObject().Add("units", units));
    } else {
        PrintPortTable(runs);
    }
    if (Interrupts::Received() != 0) return Interrupts::ExitCode();
    return ManyPortsExitCode(runs);
}

}  // namespace

int RunLoadCommand(const std::vector<std::string>& args) {
    // Several --port, or --all-ports: one load per port, at the same time.
    const CArguments options("load", args);
    const std::vector<std::string> ports = options.Values("--port");
    const bool allPorts = options.Has("--all-ports");
    if (options.Ok() && (ports.size() > 1 || allPorts)) {
        SetJsonStream(options.Has("--json"));
        return LoadOnManyPorts(options, ports, allPorts);
    }

    CCliSession session("load", args);
    if (auto code = session.Prepare()) return *code;
    LoadRequest loadRequest;
    const auto recordRefused = [&](const LoadRequest& refused, const std::string& reason) {
        RecordRefusedLoad(session, refused, reason);
    };
    if (auto code = PrepareRequest(session.Options(), loadRequest, recordRefused)) return *code;
    const std::optional<LoadRequest> request = loadRequest;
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
    session.Frame().Progress().ForLoad(request->kind);
    // The load runs as the loader dialog runs it: the end of the run (retry statistics, the
    // revision check) is the dialog's, and its lines reach stderr through the frame.
    CCliLoaderView view(model);
    CLoaderDialogRun dialogRun(model, request->kind, request->slot, view, session.Frame().GetHwnd());
    dialogRun.Shown();
    ILoaderStateMachine* machine = dialogRun.Machine();
    if (machine == nullptr) {
        CliError("j3cli load: the loader could not be prepared on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    session.Frame().Progress().SetRetryProbe([machine] { return machine->GetTotalRetries(); });
    CResult result = session.RunTask(*machine);
    const std::string item = machine->GetName();
    if (Failed(result)) {
        return session.ReportTaskFailure(("loading the " + item + " firmware from " + request->file).c_str(), result);
    }
    result = dialogRun.RunResult();
    const std::string expected = FormatRevision(file.revision);
    if (Failed(result)) {
        CliError("j3cli load: the %s on %s does not report revision %s after loading %s\n",
                 model.GetDeviceName().c_str(), session.PortName().c_str(), expected.c_str(), request->file.c_str());
        return kExitFailed;
    }
    // The run's own end has told what moved ("2609 packets in 93 s, 3.8 kB/s"), and the retries
    // when there were any; the result says the same from the same meter.
    if (IsJsonStream())
        EmitResult(true, CJsonObject()
                             .Add("item", item)
                             .Add("slot", request->kind == CModel::LOADER_FPGA ? request->slot : -1)
                             .Add("file", request->file)
                             .Add("revision", expected)
                             .Add("highestRetries", unsigned{machine->GetHighestRetries()})
                             .Add("totalRetries", unsigned{machine->GetTotalRetries()})
                             .AddSeconds("seconds", dialogRun.Meter().ElapsedMs() / 1000.0));
    else
        std::printf("Loaded %s revision %s from %s into the %s on %s (%u retries)\n", item.c_str(), expected.c_str(),
                    request->file.c_str(), model.GetDeviceName().c_str(), session.PortName().c_str(),
                    machine->GetTotalRetries());
    return kExitOk;
}
