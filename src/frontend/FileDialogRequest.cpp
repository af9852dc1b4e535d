/*
 * Fits a file dialog's request to the folders that exist now and splits filter lists into pairs.
 * StartInExistingFolder gets its folder from NearestExistingFolder, which climbs from the wanted
 * folder and, if that finds nothing, from the fallback. Both climbs step up with FolderOfPath.
 */
#include "frontend/FileDialogRequest.h"

#include "platform/UserFolders.h"

namespace {

std::string ExistingAncestor(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (IsDirectory(folder)) return folder;
    // With only /media left of /media/usb/fw, the climb tries /media/usb and then returns /media.
    // Reaching the root or running out of slashes ends it with nothing found.
    for (folder = FolderOfPath(folder); !folder.empty() && folder != "/"; folder = FolderOfPath(folder)) {
        if (IsDirectory(folder)) return folder;
    }
    return {};
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    std::string folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? std::string("/") : folder;
}

std::vector<FileDialogFilter> ParseFilterList(const std::string& list) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < list.size()) {
        const size_t bar = list.find('|', start);
        const size_t end = bar == std::string::npos ? list.size() : bar;
        parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    std::vector<FileDialogFilter> filters;
    // An unpaired last part is dropped; a closing bar adds no part, so "A|*.a|" gives one pair.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
    return filters;
}

std::string NearestExistingFolder(const std::string& wanted, const std::string& fallback) {
    if (std::string found = ExistingAncestor(wanted); !found.empty()) return found;
    return ExistingAncestor(fallback);
}

FileDialogRequest StartInExistingFolder(FileDialogRequest request) {
    if (request.folder.empty() && request.fallbackFolder.empty()) return request;
    const std::string folder = NearestExistingFolder(request.folder, request.fallbackFolder);
    if (folder == request.folder) return request;
    // A bare file name names no folder and stays as it is.
    if (!request.fileName.empty() && request.fileName.find('/') != std::string::npos)
        request.fileName = (folder.empty() ? std::string() : folder + "/") +
                           request.fileName.substr(request.fileName.find_last_of('/') + 1);
    request.folder = folder;
    return request;
}
