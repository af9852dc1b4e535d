#pragma once
#include <QCoreApplication>
#include <QWidget>

#include "frontend/PagesFixture.h"
#include "ui/FileDialogs.h"
#include "ui/Page.h"

// Runs the model's virtual loop and Qt's events together until the condition holds.
template <class P>
bool PumpUntil(CSimUnitFixture& unit, P&& done, DWORD timeoutMs = 600000) {
    QCoreApplication::processEvents();
    return unit.RunUntil(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        timeoutMs);
}

// A page as the tab view holds it: its window's parent is the frame, so its status lines reach
// the fixture's frame; shown for the length of the object.
template <class P>
struct CShownPage {
    explicit CShownPage(CSimUnitFixture& unit) : page(unit.Model()) {
        SetParent(page.GetHwnd(), unit.f.frame.GetHwnd());
        page.resize(640, 480);
        page.show();
        page.PageShown();
        QCoreApplication::processEvents();
    }
    ~CShownPage() { page.PageHidden(); }
    P page;
};

// Answers every file dialog with the paths given, then with Cancel; counts the dialogs.
struct CScriptedFileDialogs {
    CScriptedFileDialogs() {
        SetFileDialogOverride([this](const FileDialogRequest& request) {
            requests.push_back(request);
            if (answers.empty()) return FileDialogAnswer{};
            FileDialogAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    ~CScriptedFileDialogs() { SetFileDialogOverride({}); }
    void Choose(const std::string& path) { answers.push_back({FileDialogAnswer::Outcome::Chosen, path}); }
    std::vector<FileDialogRequest> requests;
    std::vector<FileDialogAnswer> answers;
};
