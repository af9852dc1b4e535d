#pragma once
#include <string>
#include <vector>

#include "ui/FileDialogs.h"

// File dialogs given to a window under test: each request is kept (as the dialog would have
// opened it, in its nearest existing folder) and answered with the next path chosen, then with
// Cancel.
class CScriptedFileDialogs final : public IFileDialogs {
public:
    void Choose(const std::string& path) { answers.push_back({FileDialogAnswer::Outcome::Chosen, path}); }

    std::vector<FileDialogRequest> requests;
    std::vector<FileDialogAnswer> answers;

protected:
    FileDialogAnswer Show(QWidget*, const FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return {};
        FileDialogAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};
