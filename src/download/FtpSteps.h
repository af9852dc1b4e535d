#pragma once

// The steps of an FTP run as logs and error lines name them: what was being done, in the user's
// words (the code and its text follow in the line), never the names of library calls.
constexpr const char* kStepConnect = "Connecting to the server";
constexpr const char* kStepFolder = "Opening the firmware folder on the server";
constexpr const char* kStepList = "Listing the firmware folder on the server";
// With the name of the file being copied.
constexpr const char* kStepCopyFile = "Copying %s from the server";
constexpr const char* kStepSession = "Starting the FTP session";
