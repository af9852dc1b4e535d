#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a page asks of the system's file dialog; the desktop shows it, tests answer it.
struct FileDialogFilter {
    std::string label;    // "Bitmap file (*.bmp)"
    std::string pattern;  // "*.bmp"
};

struct FileDialogRequest {
    enum class Kind { Save, Open, Folder };
    Kind kind = Kind::Save;
    std::vector<FileDialogFilter> filters;
    std::string defaultSuffix;   // without the dot
    std::string folder;          // initial folder
    std::string fallbackFolder;  // where to start when nothing of `folder` is left, may be empty
    std::string fileName;        // initial file name (full path for save dialogs), may be empty
    bool confirmOverwrite = true;
    bool mustExist = false;
};

struct FileDialogAnswer {
    enum class Outcome {
        Chosen,
        Cancelled,
        InvalidFolder,  // the dialog could not be shown in the initial folder
        Failed,
    };
    Outcome outcome = Outcome::Cancelled;
    std::string path;
};

using FileDialogFunction = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// The folder of a file path: the path without its last component and without a trailing "/".
// "/" stays "/"; a bare file name has no folder.
std::string FolderOfPath(const std::string& path);
// Where a file dialog starts: `wanted` when it exists, else the nearest folder above it that
// still exists. The root does not count (nothing of the wanted folder is left then): `fallback`
// is tried the same way. Empty when neither leads to a folder.
std::string NearestExistingFolder(const std::string& wanted, const std::string& fallback = {});
// The request moved into a folder that exists, so the dialog opens and the run goes on: a
// remembered folder that was removed or is on a medium no longer mounted must not stop it. A
// file name given as a full path moves with it and keeps its last part.
FileDialogRequest StartInExistingFolder(FileDialogRequest request);
// "Label (*.x)|*.x|Other|*.*|" as the string table gives filters, into label and pattern pairs.
std::vector<FileDialogFilter> ParseFilterList(const std::string& list);
