#pragma once
#include <string>

// XDG folders of the current user, without a trailing slash; empty when HOME is unknown.
std::string GetDataHomeFolder();   // $XDG_DATA_HOME or ~/.local/share
std::string GetDocumentsFolder();  // XDG_DOCUMENTS_DIR or ~/Documents
std::string GetPicturesFolder();   // XDG_PICTURES_DIR or ~/Pictures
std::string GetRuntimeFolder();    // $XDG_RUNTIME_DIR or /tmp
bool IsDirectory(const std::string& path);
// Creates every missing folder of the path; TRUE when it exists afterwards.
bool CreateDirectories(const std::string& path);
