#pragma once
#include <optional>
#include <string>
#include <vector>

#include "files/FirmwareFiles.h"
#include "frontend/FileCheck.h"
#include "frontend/FirmwareChoices.h"
#include "frontend/LoaderDialogRun.h"
#include "model/Model.h"

// What a firmware send needs from the front end that runs it: the desktop's Firmware page runs
// each load in its modal loader dialog, the terminal runs it in place.
class IFirmwareSendHost {
public:
    virtual ~IFirmwareSendHost() = default;
    // Runs one load of kind CModel::LOADER_* (slot for the FPGA) to its end; Succeeded() only
    // when the load and its revision check succeeded.
    virtual LoaderRunResult RunLoader(int kind, int slot) = 0;
    // An error that needs attention: a status line and a message box captioned "Error".
    virtual void ShowError(const std::string& text) = 0;
    // A line for the activity log; timeStamped puts the local time in front.
    virtual void LogActivity(const std::string& line, bool timeStamped) = 0;
    virtual void DisplayStatus(const std::string& text) = 0;
    virtual void DisplayVerboseStatus(const std::string& text) = 0;
    // After the loads, before the elapsed time: the buttons follow the new revisions.
    virtual void SendEnded() = 0;
};

// One item a send went through.
struct SentItem {
    FirmwareItem item;
    bool succeeded;
    CResult result;  // the load's result when it failed
};

struct SendOutcome {
    bool missingFiles = false;          // nothing was sent: the folder has no MCU file
    std::optional<FileCheck> refused;   // nothing was sent: this file of the send failed its check
    std::vector<SentItem> sent;         // in the order they were loaded; a failed one ends the list
    std::vector<FirmwareItem> notSent;  // due after the failed load, and not sent
    std::string report;                 // the end of a send that did not succeed, in one text
    DWORD elapsedSeconds = 0;
    bool contactStarted = false;  // the unit did not run its firmware at the end: contact was begun again
    bool Succeeded() const;
};

// The two send buttons of the Firmware page: checks every file the send may load before the
// first byte goes out, decides item by item (with the model's values as each load left them)
// and loads the MCU, the SVGA controller and FPGA slots 0 to 4 in that order, moving the link to
// 38400 bit/s for the SVGA and FPGA loads and back at the end. The first failed load ends the
// chain; the end says what was sent, what failed, what was not sent and what the unit may be
// left with. Then contact is made again unless the unit reports running firmware.
class CFirmwareSender {
public:
    CFirmwareSender(CModel& model, const CFirmwareFilesJ3& files, IFirmwareSendHost& host)
        : m_model(model), m_files(files), m_host(host) {}

    SendOutcome Send(SendMode mode);
    // True for the whole of a send; the release-notes offer waits for its end.
    bool IsSending() const { return m_sending; }

    // Changes the line speed of the port and, when it runs its firmware, of the unit; nothing
    // for 0 or the speed the port already has.
    void SetLinkSpeed(DWORD bitsPerSecond);

    // The items a send in `mode` may load, as the model stands now: those due now, and, when
    // the MCU is due, those its load could make due (their revisions are read again by it).
    std::vector<FirmwareItem> PlannedItems(SendMode mode) const;

private:
    LoaderRunResult SendItem(FirmwareItem item);
    // A load that did not end leaves no row reading "Loading": what it holds is not known.
    void ForgetLoadingRevisions();
    std::string FailureReport(const SendOutcome& outcome, bool dataSent) const;

    CModel& m_model;
    const CFirmwareFilesJ3& m_files;
    IFirmwareSendHost& m_host;
    bool m_sending = false;
};

// Checks the file of `item` as its load will read it.
FileCheck CheckItemFile(FirmwareItem item, const CRevisionedFileName& file);
// "The MCU firmware file "..." cannot be sent: Line 5, ..." for a file that failed its check.
std::string RefusedFileText(const FileCheck& check);
