#pragma once
#include <string>

#include "files/ConfigurationFile.h"
#include "platform/Result.h"
#include "platform/Types.h"

// Why a configuration file was refused, in the words of the restore's box: what is wrong with
// its content under "Restore Error", what failed on the file itself under its read error.
struct ConfigReadFailure {
    std::string text;
    UINT captionId = 0;
    CResult result;  // for the record: the file's failure, or the content's code
};

// code: what ReadConfigurationFile returned (not 0).
ConfigReadFailure DescribeConfigReadFailure(const CConfigurationFileReader& reader, DWORD code,
                                            const std::string& path);
