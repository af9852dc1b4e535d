/*
 * Sorts the result of a configuration save or restore into succeeded, cancelled or failed and
 * builds the texts for it. The two Judge functions for save and restore differ in their string ids
 * and share one rule. The TaskEnd they return keeps the result, so StatusText and BoxText can add
 * the cause later.
 */
#include "frontend/TaskEnd.h"

#include "frontend/ResultReport.h"
#include "machines/ConfigSaveStateMachine.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

TaskEnd Judge(const CResult& result, UINT done, UINT cancelled, UINT failed, UINT caption) {
    if (result.Succeeded()) return {TaskEndKind::Succeeded, result, done, 0};
    // Only a cancel by the user or a signal is a cancel: a time-out or a lost unit failed.
    if (result.IsCancel()) return {TaskEndKind::Cancelled, result, cancelled, 0};
    // Only a failure carries a caption; the other ends leave it 0.
    return {TaskEndKind::Failed, result, failed, caption};
}

}  // namespace

std::string TaskEnd::StatusText() const {
    std::string text = LoadString(statusId);
    // The Part's line says a cancel; one by a signal says which.
    if (kind == TaskEndKind::Failed || result.kind == ResultKind::Signalled) text += ": " + ResultText(result);
    if (partlyWritten) text += "; " + LoadString(IDS_RESTORE_PARTLY_WRITTEN);
    return text;
}

std::string TaskEnd::BoxText() const {
    std::string text = ResultText(result);
    if (partlyWritten) text += "\r\n" + LoadString(IDS_RESTORE_PARTLY_WRITTEN);
    return text;
}

CResult WriteSavedConfiguration(CModel& model, const std::string& path, const ConfigSaveTime& saveTime,
                                const IConfigSaveStateMachine& machine, const CResult& result,
                                std::string* writtenSha256) {
    // After a failed read nothing is written, so a file already at path is not touched.
    if (result.IsFailure()) return result;
    return WriteConfigurationFile(model, path, saveTime, SavedImage(machine), writtenSha256);
}

TaskEnd JudgeConfigSaveEnd(const CResult& result) {
    return Judge(result, IDS_CONFIG_SAVED, IDS_SAVE_CANCELLED, IDS_SAVE_FAILED, IDS_SAVE_ERROR_CAPTION);
}

std::string ConfigSaveEndStatus(const TaskEnd& end, const std::string& path) {
    return end.kind == TaskEndKind::Succeeded ? Format(IDS_CONFIG_SAVED_TO, path) : end.StatusText();
}

TaskEnd JudgeConfigRestoreEnd(const CResult& result, bool partlyWritten) {
    TaskEnd end =
        Judge(result, IDS_CONFIG_RESTORED, IDS_RESTORE_CANCELLED, IDS_RESTORE_FAILED, IDS_RESTORE_ERROR_CAPTION);
    // The flag survives only with a failure, so a success never gets the warning; a cancel can
    // keep it if IsFailure counts it as one.
    end.partlyWritten = partlyWritten && result.IsFailure();
    return end;
}

bool IsConfigurationPartlyWritten(const CModel& model) {
    // With a range of 64, a position of 10 is partly written, while 0 and 64 are not. A range of 0
    // means no progress is known. Ask before other work resets the progress values.
    const DWORD done = model.ProgressPosition.Get(), range = model.ProgressRange.Get();
    return range > 0 && done > 0 && done < range;
}
