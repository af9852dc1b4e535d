#pragma once
#include <string>
#include <vector>

// Downloads go to ".j3-download-XXXXXX" files beside their targets, each locked (flock) by the
// run that writes it. Creating one takes a shared lock on the folder until the file is locked,
// so a sweep, which holds the folder's lock exclusively, never sees a file between its creation
// and its lock.

// A new, locked download file in `folder`; its path, with fd open (or -1 and errno set).
std::string CreateDownloadFile(const std::string& folder, int& fd);
// Removes the download files in `folder` that no live run holds: what a killed run left. Only
// regular files of this user with exactly that name pattern; their names, for the log.
std::vector<std::string> RemoveDownloadLeftovers(const std::string& folder);
// ".j3-download-" and the six letters or digits that mkstemp puts in.
bool IsDownloadFileName(const std::string& name);
