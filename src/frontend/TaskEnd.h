#pragma once
#include <string>

#include "files/ConfigurationFile.h"
#include "platform/Types.h"

class CModel;
class IConfigSaveStateMachine;

// How the end of a configuration save or restore is told, the same in the dialogs and in
// j3cli: a status line, and for a failure an error box with the code's text.
enum class TaskEndKind { Succeeded, Cancelled, Failed };

struct TaskEnd {
    TaskEndKind kind = TaskEndKind::Failed;
    DWORD result = 0;
    UINT statusId = 0;        // the status line to send to the main window
    UINT errorCaptionId = 0;  // Failed: the caption of the error box with GetErrorText(result)
};

// After a save machine's run with `result`: a successful read is written to `path` (the file
// reports its own failure); the result of the whole save, never 0 when the write failed.
DWORD WriteSavedConfiguration(CModel& model, const std::string& path, const ConfigSaveTime& saveTime,
                              const IConfigSaveStateMachine& machine, DWORD result);

// result: the save machine's, or the file write's when the read succeeded.
TaskEnd JudgeConfigSaveEnd(DWORD result);
TaskEnd JudgeConfigRestoreEnd(DWORD result);
// The status line at the end of a save to path: a technician wants to know where the file
// went, not only that it was saved.
std::string ConfigSaveEndStatus(const TaskEnd& end, const std::string& path);
