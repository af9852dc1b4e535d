/*
 * Saves a log's text to a file the user picks: the dialog request is built, pointed at a folder
 * that exists and handed to the caller's dialog function, and only a chosen path leads to a write,
 * which ends in an error box or in a status line.
 */
#include "frontend/LogFile.h"

#include "files/FileAccess.h"
#include "frontend/ResultReport.h"
#include "platform/UserFolders.h"
#include "platform/Window.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

FileDialogRequest GetLogSaveRequest(const std::string& baseName) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.filters = ParseFilterList(LoadString(IDS_LOG_FILE_FILTER));
    request.defaultSuffix = "txt";
    request.folder = GetDocumentsFolder();
    request.fallbackFolder = GetDataHomeFolder();
    request.fileName = request.folder + "/" + baseName + ".txt";
    request.confirmOverwrite = true;
    return request;
}

BOOL SaveLogText(HWND owner, const std::string& baseName, const std::string& text, const FileDialogFunction& askFile) {
    const FileDialogAnswer answer = askFile(StartInExistingFolder(GetLogSaveRequest(baseName)));
    if (answer.outcome != FileDialogAnswer::Outcome::Chosen || answer.path.empty()) return FALSE;
    CFileWrite2 file;
    // Adds a final line break only where text lacks one: "a" is written as "a\n", while an empty
    // log stays an empty file.
    const std::string content = text.empty() || text.back() == '\n' ? text : text + "\n";
    // The chain stops at the first step that fails. Close is part of it, so text that WriteText
    // took does not yet count as saved.
    const bool written = file.Create(answer.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr) &&
                         file.WriteText(content) && file.Close();
    if (!written) {
        ShowResultBoxAndStatus(owner, file.GetLastFailure(), IDS_LOG_WRITE_ERROR);
        return FALSE;
    }
    if (const HWND top = GetTopLevelWindow(owner))
        SendTextMessage(top, WM_STATUS_LINE, Format(IDS_LOG_SAVED, answer.path));
    return TRUE;
}
