#include "frontend/TaskEnd.h"

#include "machines/ConfigSaveStateMachine.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

TaskEnd Judge(DWORD result, UINT done, UINT cancelled, UINT failed, UINT caption) {
    if (result == 0) return {TaskEndKind::Succeeded, result, done, 0};
    if (result == ERROR_CANCELLED) return {TaskEndKind::Cancelled, result, cancelled, 0};
    return {TaskEndKind::Failed, result, failed, caption};
}

}  // namespace

DWORD WriteSavedConfiguration(CModel& model, const std::string& path, const ConfigSaveTime& saveTime,
                              const IConfigSaveStateMachine& machine, DWORD result) {
    if (result != 0 || WriteConfigurationFile(model, path, saveTime, SavedImage(machine))) return result;
    result = GetLastError();
    return result == 0 ? ERROR_INVALID_DATA : result;  // a failed write is never a success
}

TaskEnd JudgeConfigSaveEnd(DWORD result) {
    return Judge(result, IDS_CONFIG_SAVED, IDS_SAVE_CANCELLED, IDS_SAVE_FAILED, IDS_SAVE_ERROR_CAPTION);
}

std::string ConfigSaveEndStatus(const TaskEnd& end, const std::string& path) {
    return end.kind == TaskEndKind::Succeeded ? Format(IDS_CONFIG_SAVED_TO, path) : LoadString(end.statusId);
}

TaskEnd JudgeConfigRestoreEnd(DWORD result) {
    return Judge(result, IDS_CONFIG_RESTORED, IDS_RESTORE_CANCELLED, IDS_RESTORE_FAILED, IDS_RESTORE_ERROR_CAPTION);
}
