#pragma once
#include <string>

#include "frontend/FileDialogRequest.h"
#include "platform/Types.h"

class CModel;

// The configuration page's buttons work only while the unit runs firmware that knows the
// configuration memory commands (MCU revision 01.35 on).
bool IsConfigurationAvailable(DWORD firmwareStatus, WORD mcuRevision);
constexpr WORD kFirstConfigurationMcuRevision = 135;

// The two filters of the configuration file dialogs: "J3 Configuration File (*.J3Config)" and
// all files.
std::vector<FileDialogFilter> GetConfigurationFileFilters(const CModel& model);

// What the save and restore runs need of their dialog: the file dialog, the progress bar, the
// Cancel button's text, the wait cursor and the end of the modal loop.
class IConfigDialogView {
public:
    virtual ~IConfigDialogView() = default;
    virtual FileDialogAnswer AskFile(const FileDialogRequest& request) = 0;
    virtual void SetProgressRange(DWORD range) = 0;
    virtual void SetProgressPosition(DWORD position) = 0;
    virtual void SetCancelText(const std::string& text) = 0;
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // Ends the modal dialog: 1 done, 2 cancelled, 3 failed.
    virtual void EndDialog(int result) = 0;
};

constexpr int kConfigDialogDone = 1;
constexpr int kConfigDialogCancelled = 2;
constexpr int kConfigDialogFailed = 3;
