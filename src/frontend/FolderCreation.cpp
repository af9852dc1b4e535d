#include "frontend/FolderCreation.h"

#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/UserFolders.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

constexpr int kFolderCreateAttempts = 3;

}  // namespace

BOOL EnsureFolderExists(HWND window, const std::string& path) {
    if (IsDirectory(path)) return TRUE;
    const std::string caption = LoadString(IDS_CREATE_FOLDER_CAPTION);
    std::string question = Format(IDS_CREATE_FOLDER_PROMPT, path);
    for (int attempt = 1;; ++attempt) {
        if (MessageBox(window, question, caption, MB_ICONINFORMATION | MB_YESNO) != IDYES) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        if (CreateDirectories(path)) return TRUE;
        const DWORD reason = GetLastError();
        // Answers that follow a rule would only try the same again; the caller tells why.
        if (MessageBoxesAnswerWithoutAsking()) {
            SetLastError(reason);
            return FALSE;
        }
        // A person may put right what stood in the way, and is asked again with the reason.
        const std::string failure = FormatSystemFailure(IDS_FOLDER_CREATE_FAILED, path, reason);
        if (attempt == kFolderCreateAttempts) {
            MessageBox(window, failure, caption, MB_OK | MB_ICONERROR);
            SetLastError(reason);
            return FALSE;
        }
        question = Format(IDS_CREATE_FOLDER_RETRY_PROMPT, failure);
    }
}
