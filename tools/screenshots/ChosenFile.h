#pragma once
#include <string>
#include <utility>

#include "frontend/FileDialogRequest.h"
#include "ui/FileDialogs.h"

// File dialogs that answer every question with one path.
class CChosenFile final : public IFileDialogs {
public:
    explicit CChosenFile(std::string path) : m_path(std::move(path)) {}

protected:
    FileDialogAnswer Show(QWidget*, const FileDialogRequest&) override {
        return {FileDialogAnswer::Outcome::Chosen, m_path};
    }

private:
    std::string m_path;
};
