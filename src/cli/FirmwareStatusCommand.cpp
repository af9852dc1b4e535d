/*
 * Compares the firmware in a folder with what the unit has installed, prints the comparison and,
 * with --send-new, loads the newer items. RunFirmwareStatusCommand contacts the unit, scans the
 * folder and builds a CFirmwareChoices over both, from which the view and the decision to send are
 * taken. CFirmwareSender then goes through the items and calls back into CConsoleSendHost, which
 * runs each load to its end on the session. The view goes to stdout, while errors and status go
 * through separate calls.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliFrame.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "files/FirmwareFiles.h"
#include "frontend/FirmwareChoices.h"
#include "frontend/FirmwareSender.h"
#include "frontend/LoaderDialogRun.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// "Send All New Firmware to J3" from a terminal: each load runs as the loader dialog runs it,
// with the same end-of-run report; boxes and activity-log lines go to stderr.
class CConsoleSendHost final : public IFirmwareSendHost {
public:
    explicit CConsoleSendHost(CCliSession& session) : m_session(session) {}

    // Runs one item's load and returns only when it is over, so the sender's items go one after
    // another. The result comes from run.Outcome(); what RunTask returns is not used.
    LoaderRunResult RunLoader(int kind, int slot) override {
        // After a signal no further item is begun.
        if (m_session.Interrupted()) return {2, CResult::Signalled(Interrupts::Received()), false};
        CModel& model = m_session.Model();
        CCliLoaderView view(model);
        CLoaderDialogRun run(model, kind, slot, view, m_session.Frame().GetHwnd());
        // The task state is reset before Shown(), so that a finish left over from the previous
        // item is not taken for the end of this one.
        m_session.Frame().ResetTask();
        m_session.Frame().Progress().ForLoad(kind);
        run.Shown();
        ILoaderStateMachine* machine = run.Machine();
        // The machine is asked for only after Shown(). Without one there is nothing to wait for,
        // and the outcome already held by run is returned.
        if (machine == nullptr) return run.Outcome();
        // The probe holds a bare pointer to this load's machine, while the progress report belongs
        // to the frame and outlives the call. It is therefore cleared as soon as the task has
        // ended.
        m_session.Frame().Progress().SetRetryProbe([machine] { return machine->GetTotalRetries(); });
        m_session.RunTask(*machine);
        m_session.Frame().Progress().SetRetryProbe({});
        // The outcome is copied before Hidden() is called, so the value returned does not depend
        // on what closing does to run.
        const LoaderRunResult outcome = run.Outcome();
        run.Hidden();
        return outcome;
    }
    void ShowError(const std::string& text) override { Status(text); }
    void LogActivity(const std::string& line, bool) override { Status(line); }
    void DisplayStatus(const std::string& text) override { Status(text); }
    void DisplayVerboseStatus(const std::string& text) override {
        if (m_session.Model().VerboseLogging.Get() != 0) Status(text);
    }
    void SendEnded() override {}

private:
    void Status(const std::string& text) { m_session.ShowStatus(text); }
    CCliSession& m_session;
};

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as one; a path that is missing or
    // cannot be examined gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ItemList(const std::vector<FirmwareItem>& items) {
    std::string out;
    for (FirmwareItem item : items) out += (out.empty() ? "" : ", ") + ItemRowName(item);
    return out;
}

// Asks with SendMode::Newer, the same mode the command later passes to the sender, so the list
// shown and the send follow one rule. The items keep the order of the rows.
std::vector<FirmwareItem> NewerItems(const CFirmwareChoices& choices) {
    std::vector<FirmwareItem> items;
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        if (choices.ShouldSend(ItemAt(row), SendMode::Newer)) items.push_back(ItemAt(row));
    return items;
}

// The page's Installed / Available view, and what "Send All New Firmware" would send now.
void PrintView(const CFirmwareChoices& choices, const CFirmwareFilesJ3& files, const std::string& folder, bool json) {
    const std::vector<FirmwareItem> newer = NewerItems(choices);
    const bool possible = choices.IsSendingPossible();
    if (json) {
        std::string items;
        for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row) {
            const FirmwareItem item = ItemAt(row);
            // The objects are joined by hand: the comma goes in front of every row but row 0, and
            // JsonString supplies the quotes that the format leaves out around the texts.
            items += Format("%s{\"item\":%s,\"installed\":%s,\"available\":%s,\"file\":%s,\"newer\":%s}",
                            row ? "," : "", JsonString(ItemRowName(item)), JsonString(choices.InstalledText(item)),
                            JsonString(choices.AvailableText(item)), JsonString(choices.File(item).path),
                            choices.IsNewer(item) ? "true" : "false");
        }
        std::string sendNew;
        for (FirmwareItem item : newer) sendNew += (sendNew.empty() ? "" : ",") + JsonString(ItemRowName(item));
        // sendNew is printed only when sending new firmware is enabled. An item can thus have
        // "newer":true while "sendNew" is an empty list.
        std::printf("{\"folder\":%s,\"items\":[%s],\"sendingPossible\":%s,\"sendNew\":[%s]}\n",
                    JsonString(folder).c_str(), items.c_str(), possible ? "true" : "false",
                    choices.IsSendNewEnabled() ? sendNew.c_str() : "");
        return;
    }
    std::printf("Firmware folder: %s\n", folder.c_str());
    std::printf("%-8s %-15s %-10s %s\n", "Item", "Installed in J3", "Available", "Newer");
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row) {
        const FirmwareItem item = ItemAt(row);
        std::printf("%-8s %-15s %-10s %s\n", ItemRowName(item).c_str(), choices.InstalledText(item).c_str(),
                    choices.AvailableText(item).c_str(), choices.IsNewer(item) ? "yes" : "no");
    }
    // The cases are tested in order: a send that is impossible is explained first, with a missing
    // MCU file named ahead of an unknown revision, and only then is it asked whether something is
    // newer.
    if (!possible)
        std::printf("Send All New Firmware: not possible (%s)\n",
                    files.HasRequiredFiles() ? "the unit's MCU revision is not known" : "the folder has no MCU file");
    else if (!choices.IsSendNewEnabled() || newer.empty())
        std::printf("Send All New Firmware: nothing is newer\n");
    else
        std::printf("Send All New Firmware would send: %s\n", ItemList(newer).c_str());
}

}  // namespace

int RunFirmwareStatusCommand(const std::vector<std::string>& args) {
    CCliSession session("firmware status", args);
    if (auto code = session.Prepare()) return *code;
    CModel& model = session.Model();
    const std::string folder = session.Options().Value("--folder").value_or(model.FirmwareFolder.Get());
    // The folder is tested before the unit is contacted, so a wrong path ends as a usage error
    // without using the port.
    if (!IsFolder(folder)) {
        CliError(
            "j3cli firmware status: the firmware folder \"%s\" does not exist; give --folder or choose one in "
            "j3util\n",
            folder.c_str());
        return kExitUsage;
    }
    model.FirmwareFolder.Set(folder);
    if (const int code = session.Contact(); code != kExitOk) return code;

    CFirmwareFilesJ3 files(&model);
    // The scan comes before the choices and the warning, which both work from files.
    files.Scan(folder);
    const CFirmwareChoices choices(model, files);
    const bool json = session.Options().Has("--json");
    // A folder gone since it was checked says so, not that it lacks the files.
    if (const std::string warning = FirmwareFolderWarning(files, model.GetDeviceName()); !warning.empty())
        CliStatus(CCliFrame::ForTerminal(warning));
    if (!session.Options().Has("--send-new")) {
        PrintView(choices, files, folder, json);
        return kExitOk;
    }
    // The same state ends differently with and without --send-new: just looking returns kExitOk
    // above, but a send that was asked for and cannot be done is a failure.
    if (!choices.IsSendingPossible()) {
        PrintView(choices, files, folder, json);
        CliError("j3cli firmware status: nothing can be sent to the %s on %s from \"%s\"\n",
                 model.GetDeviceName().c_str(), session.PortName().c_str(), folder.c_str());
        return kExitFailed;
    }
    // Having nothing to send is not an error, so a script can run --send-new repeatedly and get
    // kExitOk when the unit is up to date.
    if (!choices.IsSendNewEnabled()) {
        PrintView(choices, files, folder, json);
        return kExitOk;
    }

    CConsoleSendHost host(session);
    CFirmwareSender sender(model, files, host);
    const SendOutcome outcome = sender.Send(SendMode::Newer);
    // An interrupt is dealt with before the outcome is looked at, so no renewed contact is waited
    // for and no view is printed after it.
    if (session.Interrupted()) return session.ReportInterrupted("sending the new firmware");
    // A unit that does not run its firmware after the send is looked for again, as the page does:
    // the sender began that search; a second one would only say the same again.
    if (outcome.contactStarted) session.FinishContact();
    // The view is printed before the outcome is judged, so it appears after a failed send as well.
    PrintView(choices, files, folder, json);
    if (!outcome.Succeeded()) {
        std::vector<FirmwareItem> failed;
        // The failed items are named only when no file was refused; a refusal has its own text.
        // With one item sent, a second failed and a third never begun, the message names the
        // second as failed and the third after "; not sent: ".
        for (const SentItem& s : outcome.sent)
            if (!s.succeeded) failed.push_back(s.item);
        if (outcome.refused)
            CliError("j3cli firmware status: %s to the %s on %s: %s\n",
                     outcome.sent.empty() ? "nothing was sent" : "nothing more was sent", model.GetDeviceName().c_str(),
                     session.PortName().c_str(), RefusedFileText(*outcome.refused).c_str());
        else
            CliError("j3cli firmware status: sending to the %s on %s failed for %s%s%s\n",
                     model.GetDeviceName().c_str(), session.PortName().c_str(), ItemList(failed).c_str(),
                     outcome.notSent.empty() ? "" : "; not sent: ", ItemList(outcome.notSent).c_str());
        return kExitFailed;
    }
    return kExitOk;
}
