#pragma once
#include <string>

// XDG folders of the current user, without a trailing slash; empty when HOME is unknown.
std::string GetDataHomeFolder();   // $XDG_DATA_HOME or ~/.local/share
std::string GetDocumentsFolder();  // XDG_DOCUMENTS_DIR or ~/Documents
std::string GetPicturesFolder();   // XDG_PICTURES_DIR or ~/Pictures
std::string GetRuntimeFolder();    // $XDG_RUNTIME_DIR or /tmp
bool IsDirectory(const std::string& path);
// Creates every missing folder of the path (trailing slashes ignored); true when it exists
// afterwards, an existing folder included. False with the errno as the last error (ENOTDIR when
// the path ends at something that is no folder).
bool CreateDirectories(const std::string& path);
