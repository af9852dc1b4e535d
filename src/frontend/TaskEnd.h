#pragma once
#include <string>

#include "files/ConfigurationFile.h"
#include "platform/Result.h"

class CModel;
class IConfigSaveStateMachine;

// How the end of a configuration save or restore is told, the same in the dialogs and in
// j3cli: a status line, and for a failure an error box with what happened.
enum class TaskEndKind { Succeeded, Cancelled, Failed };

struct TaskEnd {
    TaskEndKind kind = TaskEndKind::Failed;
    CResult result;
    UINT statusId = 0;           // the Part's status line to send to the main window
    UINT errorCaptionId = 0;     // Failed: the caption of the error box
    bool partlyWritten = false;  // a restore cut short after some of the file was written

    // The status line: the Part's words, and for a cut-short end also what happened.
    std::string StatusText() const;
    // Failed: the error box's text.
    std::string BoxText() const;
};

// After a save machine's run with `result`: a successful read is written to `path` (the file
// reports its own failure); the result of the whole save, never a success when the write failed.
// writtenSha256, when given, gets the SHA-256 of the file written.
CResult WriteSavedConfiguration(CModel& model, const std::string& path, const ConfigSaveTime& saveTime,
                                const IConfigSaveStateMachine& machine, const CResult& result,
                                std::string* writtenSha256 = nullptr);

// result: the save machine's, or the file write's when the read succeeded.
TaskEnd JudgeConfigSaveEnd(const CResult& result);
// partlyWritten: the unit took some of the file's blocks but not all (IsConfigurationPartlyWritten).
TaskEnd JudgeConfigRestoreEnd(const CResult& result, bool partlyWritten = false);
// The status line at the end of a save to path: a technician wants to know where the file
// went, not only that it was saved.
std::string ConfigSaveEndStatus(const TaskEnd& end, const std::string& path);
// Some of a restore's blocks were taken by the unit, but not all: what it holds is a mix.
bool IsConfigurationPartlyWritten(const CModel& model);
