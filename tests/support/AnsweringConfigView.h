#pragma once
#include <optional>
#include <string>
#include <utility>

#include "frontend/ConfigDialogView.h"

// A configuration dialog whose file dialog always chooses `path`; it keeps how the run ended it.
class CAnsweringConfigView final : public IConfigDialogView {
public:
    explicit CAnsweringConfigView(std::string path) : m_path(std::move(path)) {}
    FileDialogAnswer AskFile(const FileDialogRequest&) override { return {FileDialogAnswer::Outcome::Chosen, m_path}; }
    void SetProgressRange(DWORD) override {}
    void SetProgressPosition(DWORD) override {}
    void SetCancelText(const std::string&) override {}
    void BeginWait() override {}
    void EndWait() override {}
    void EndDialog(int result) override { ended = result; }
    std::optional<int> ended;

private:
    std::string m_path;
};
