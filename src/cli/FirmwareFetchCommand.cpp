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
#include "download/FtpServerAddress.h"
#include "files/FirmwareFiles.h"
#include "frontend/FolderCreation.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/LastError.h"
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

    // Zero means "not ended yet", so the loop notices only a nonzero dialog result.
    int ended = 0;
    bool stopped = false;
};

// The run's result on stdout with --json, on every way out: what was copied and what failed,
// the code that ended the run (0, the copy's, or the folder's) and its text, and the exit code.
struct FetchResult {
    std::vector<std::string> copied, failed;
    DWORD result = 0;
    std::string error;
    int exitCode = kExitOk;
};

int Finish(bool json, const std::string& server, const std::string& folder, const FetchResult& r) {
    if (json)
        std::printf("%s\n", CJsonObject()
                                .Add("server", server)
                                .Add("folder", folder)
                                .Add("copied", r.copied)
                                .Add("failed", r.failed)
                                .Add("result", unsigned{r.result})
                                .Add("error", r.error)
                                .Add("exitCode", r.exitCode)
                                .Text()
                                .c_str());
    SetMessageBoxHandler(nullptr);
    return r.exitCode;
}

// A refusal before any copy: said once on stderr, and the same text in the result.
int Refuse(bool json, const std::string& server, const std::string& folder, int exitCode, DWORD result,
           const std::string& text) {
    CliError("j3cli firmware fetch: %s\n", text.c_str());
    FetchResult r;
    r.result = result;
    r.error = text;
    r.exitCode = exitCode;
    return Finish(json, server, folder, r);
}

}  // namespace

int RunFirmwareFetchCommand(const std::vector<std::string>& args) {
    const CArguments options("firmware fetch", args);
    const bool json = options.Has("--json");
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
    if (!options.Ok())
        return Refuse(json, options.Value("--server").value_or(""), options.Value("--folder").value_or(""), kExitUsage,
                      0, options.Error());
    model.LoadSettings();  // read only: the command line never saves the user's settings
    if (auto folder = options.Value("--folder")) model.FirmwareFolder.Set(*folder);
    if (auto server = options.Value("--server")) {
        FtpServerAddress address;
        if (!ParseFtpServer(*server, address))
            return Refuse(json, *server, model.FirmwareFolder.Get(), kExitUsage, 0,
                          "--server: " + Format(IDS_OPTIONS_BAD_SERVER, *server));
        model.FtpServer.Set(*server);
    }
    if (options.Has("--trace")) model.Trace.Set(1);
    const std::string folder = model.FirmwareFolder.Get();
    if (folder.empty())
        return Refuse(json, model.FtpServer.Get(), folder, kExitUsage, 0, "no firmware folder: give --folder");

    CFirmwareFilesJ3 files(&model);
    CTerminalCopyView view;
    FetchResult r;
    {
        CFtpCopy copy(model, folder, files, view);
        if (!EnsureFolderExists(copy.GetHwnd(), folder)) {
            // Declined (no --yes), or the folder could not be made: the system's reason, once.
            const DWORD code = GetLastError();
            if (code == ERROR_CANCELLED)
                return Refuse(json, model.FtpServer.Get(), folder, kExitFailed, code,
                              "the firmware folder " + folder + " does not exist; give --yes to create it");
            return Refuse(json, model.FtpServer.Get(), folder, kExitFailed, code,
                          FormatSystemFailure(IDS_FOLDER_CREATE_FAILED, folder, code) +
                              "; give a folder that can be created with --folder");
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
        r.result = copy.GetResult();
        r.copied = copy.GetCopiedFiles();
        r.failed = copy.GetFailedFiles();
        r.error = r.result ? CCliFrame::ForTerminal(GetErrorText(r.result)) : "";
        if (!json)
            for (const std::string& name : r.copied) std::printf("%s\n", JoinFolder(folder, name).c_str());
        if (r.result == ERROR_CANCELLED && Interrupts::Received() != 0) {
            CliError("j3cli firmware fetch: the copy from %s was cancelled by %s\n", model.FtpServer.Get().c_str(),
                     Interrupts::Name());
            r.exitCode = Interrupts::ExitCode();
        } else if (r.result != ERROR_SUCCESS) {
            r.exitCode = kExitFailed;
        }
    }
    return Finish(json, model.FtpServer.Get(), folder, r);
}
