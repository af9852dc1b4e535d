/*
 * Tells whether the configuration memory can be used and builds the file dialogs' filters from one
 * text that takes the device name once and the extension twice.
 */
#include "frontend/ConfigDialogView.h"

#include "files/ConfigurationFile.h"
#include "model/Model.h"
#include "text/Format.h"
#include "text/StringTable.h"

bool IsConfigurationAvailable(DWORD firmwareStatus, WORD mcuRevision) {
    return firmwareStatus == CModelBase::FIRMWARE_RUNNING && mcuRevision >= kFirstConfigurationMcuRevision;
}

std::vector<FileDialogFilter> GetConfigurationFileFilters(const CModel& model) {
    const std::string extension = GetConfigurationFileExtension(model);
    return ParseFilterList(Format(IDS_CONFIG_FILE_FILTER, model.GetDeviceName(), extension, extension));
}
