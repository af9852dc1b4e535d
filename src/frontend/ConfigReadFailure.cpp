#include "frontend/ConfigReadFailure.h"

#include "frontend/ResultReport.h"
#include "text/StringTable.h"

ConfigReadFailure DescribeConfigReadFailure(const CConfigurationFileReader& reader, DWORD code,
                                            const std::string& path) {
    ConfigReadFailure failure;
    if (!reader.GetFormatFailure().empty()) {
        failure.text = reader.GetFormatFailure();
        failure.captionId = IDS_RESTORE_ERROR_CAPTION;
        failure.result = CResult::FromOperation(code, path);
        return failure;
    }
    failure.result = reader.GetFileFailure().IsFailure() ? reader.GetFileFailure() : CResult::FromOperation(code, path);
    failure.text = ResultText(failure.result);
    failure.captionId = IDS_CONFIG_READ_ERROR;
    return failure;
}
