#include <cstdio>
#include <string>
#include <vector>

#include "app/QSettingsBackend.h"
#include "cli/Arguments.h"
#include "cli/CliFrame.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "download/FtpCopy.h"
#include "files/FirmwareFiles.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/MessageBox.h"
#include "platform/ThreadLoop.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// The copy's log goes to stderr as the dialog would show it; the run's end is noted.
class CTerminalCopyView final : public IFtpCopyView {
public:
    void AppendLogLine(const std::string& line) override {
        // There is no Close button to click at a terminal.
        if (stopped && line == LoadString(IDS_CLICK_CLOSE)) return;
        std::fprintf(stderr, "%s\n", CCliFrame::ForTerminal(line).c_str());
    }
    void EndDialog(int result) override { ended = result; }
    void ShowCloseButton() override { stopped = true; }
    std::string ServerSettingHint() const override { return LoadString(IDS_FTP_SERVER_HINT_CLI); }

    int ended = 0;
    bool stopped = false;
};

void PrintNames(const std::vector<std::string>& names) {
    std::printf("[");
    for (size_t i = 0; i < names.size(); ++i) std::printf("%s%s", i ? "," : "", JsonString(names[i]).c_str());
    std::printf("]");
}

}  // namespace

int RunFirmwareFetchCommand(const std::vector<std::string>& args) {
    const CArguments options("firmware fetch", args);
    if (!options.Ok()) {
        std::fprintf(stderr, "j3cli firmware fetch: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    // Before any thread is made: the signals are blocked in all of them. Ctrl-C and SIGTERM
    // then cancel the copy as the dialog's Cancel button does.
    Interrupts::Start();
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    const Interrupts::CWakeScope wake([&loop] { loop.Wake(); });
    CConsoleMessageBox boxes(options.Has("--yes"));
    SetMessageBoxHandler(&boxes);
    CQSettingsBackend settings;
    CModel model(settings, J3MachineFactory());
    model.LoadSettings();  // read only: the command line never saves the user's settings
    if (auto folder = options.Value("--folder")) model.FirmwareFolder.Set(*folder);
    if (auto server = options.Value("--server")) {
        FtpServerAddress address;
        if (!ParseFtpServer(*server, address)) {
            std::fprintf(stderr, "j3cli firmware fetch: --server: %s\n",
                         Format(IDS_OPTIONS_BAD_SERVER, *server).c_str());
            SetMessageBoxHandler(nullptr);
            return kExitUsage;
        }
        model.FtpServer.Set(*server);
    }
    if (options.Has("--trace")) model.Trace.Set(1);
    const std::string folder = model.FirmwareFolder.Get();
    if (folder.empty()) {
        std::fprintf(stderr, "j3cli firmware fetch: no firmware folder: give --folder\n");
        SetMessageBoxHandler(nullptr);
        return kExitUsage;
    }

    CFirmwareFilesJ3 files(&model);
    CTerminalCopyView view;
    int code = kExitOk;
    {
        CFtpCopy copy(model, folder, files, view);
        if (!copy.Initialize()) {
            std::fprintf(stderr,
                         "j3cli firmware fetch: the firmware folder %s does not exist; give --yes to create it\n",
                         folder.c_str());
            SetMessageBoxHandler(nullptr);
            return kExitFailed;
        }
        files.Scan(folder);
        copy.Run();
        bool cancelled = false;
        loop.RunUntil([&] {
            if (Interrupts::Received() != 0 && !cancelled && view.ended == 0 && !view.stopped) {
                cancelled = true;
                copy.OnCancelButton();
            }
            return view.ended != 0 || view.stopped;
        });
        const DWORD result = copy.GetResult();
        if (options.Has("--json")) {
            std::printf("{\"server\":%s,\"folder\":%s,\"copied\":", JsonString(model.FtpServer.Get()).c_str(),
                        JsonString(folder).c_str());
            PrintNames(copy.GetCopiedFiles());
            std::printf(",\"failed\":");
            PrintNames(copy.GetFailedFiles());
            std::printf(",\"result\":%u,\"error\":%s}\n", result,
                        JsonString(result ? CCliFrame::ForTerminal(GetErrorText(result)) : "").c_str());
        } else {
            for (const std::string& name : copy.GetCopiedFiles()) std::printf("%s\n", JoinFolder(folder, name).c_str());
        }
        if (result == ERROR_CANCELLED && Interrupts::Received() != 0) {
            CliError("j3cli firmware fetch: the copy from %s was cancelled by %s\n", model.FtpServer.Get().c_str(),
                     Interrupts::Name());
            code = Interrupts::ExitCode();
        } else if (result != ERROR_SUCCESS) {
            code = kExitFailed;
        }
    }
    SetMessageBoxHandler(nullptr);
    return code;
}
