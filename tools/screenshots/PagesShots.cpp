// The Configuration, Command Tester and Capture Image pages with and without a unit, both
// configuration dialogs, the capture mid-way and after it, and the macro editor.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>

#include "ChosenFile.h"
#include "Shots.h"
#include "ValueWatch.h"
#include "frontend/FileDialogRequest.h"
#include "platform/UserFolders.h"
#include "platform/Window.h"
#include "ui/CommandTesterPage.h"
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigSaveDlg.h"
#include "ui/ConfigurationPage.h"
#include "ui/EditCommandMacrosDlg.h"
#include "ui/FileDialogs.h"
#include "ui/ImagePage.h"
#include "ui/MainFrame.h"
#include "ui/TabView.h"

namespace {

// Saves the dialog once its run is half-way, then lets `finish` end it.
template <class D>
void SaveDialogHalfWay(CShotContext& shots, D& dialog, const QString& name, const std::function<void()>& finish) {
    CModel& model = shots.Model();
    bool saved = false;
    CValueWatch watch(model.ProgressPosition, [&] {
        if (saved || model.ProgressRange.Get() == 0 || model.ProgressPosition.Get() * 2 < model.ProgressRange.Get())
            return;
        saved = true;
        shots.Save(&dialog, name);
    });
    dialog.show();
    shots.WaitFor([&] { return saved || !dialog.isVisible(); }, 60000);
    finish();
    shots.WaitFor([&] { return !dialog.isVisible(); }, 60000);
}

void SavePages(CShotContext& shots, const QString& suffix) {
    const std::pair<int, const char*> pages[] = {{CTabView::CONFIGURATION_PAGE, "ConfigurationPage"},
                                                 {CTabView::COMMAND_TESTER_PAGE, "CommandTesterPage"},
                                                 {CTabView::CAPTURE_IMAGE_PAGE, "CaptureImagePage"}};
    for (const auto& [index, name] : pages) {
        if (shots.ShowPage(index)) shots.Save(&shots.Frame(), QString::fromLatin1(name) + suffix);
    }
}

}  // namespace

J3_SHOTS(Pages) {
    CMainFrame& frame = shots.Frame();
    CTabView& tabs = *frame.TabView();
    CModel& model = shots.Model();
    SavePages(shots, QStringLiteral("-WithUnit"));

    // The Command Tester after a few commands, and its macro editor.
    shots.ShowPage(CTabView::COMMAND_TESTER_PAGE);
    auto* tester = static_cast<CCommandTesterPage*>(tabs.Page(CTabView::COMMAND_TESTER_PAGE));
    model.CommandCaption.Set(0, "Revisions");
    model.CommandText.Set(0, "#RVM;#RVS;");
    model.CommandCaption.Set(1, "Identity");
    model.CommandText.Set(1, "=;");
    tester->Entry()->setText(QStringLiteral("AI;"));  // sent at its semicolon
    shots.WaitFor([] { return false; }, 300);
    tester->SendMacro(1);
    shots.WaitFor([] { return false; }, 300);
    tester->SendMacro(0);
    shots.WaitFor([] { return false; }, 300);
    tester->Entry()->setText(QStringLiteral("#RVF00"));
    shots.Save(&frame, QStringLiteral("CommandTesterPage-Answers"));
    shots.SaveModal(QStringLiteral("MacroEditor"), [&] {
        CEditCommandMacrosDlg editor(model, tester);
        editor.exec();
    });
    tester->Entry()->clear();

    // A capture part-way: a unit paced at its line rate whose line is cut once a fifth of the
    // pixels are in, so the picture stays as drawn; then a whole capture.
    SimDeviceOptions paced;
    paced.lineRate = true;
    shots.UseSimulatedUnit(paced);
    shots.ShowPage(CTabView::CAPTURE_IMAGE_PAGE);
    auto* image = static_cast<CImagePage*>(tabs.Page(CTabView::CAPTURE_IMAGE_PAGE));
    {
        bool cut = false;
        CValueWatch watch(model.ProgressPosition, [&] {
            if (cut || model.ProgressRange.Get() == 0 || model.ProgressPosition.Get() * 5 < model.ProgressRange.Get())
                return;
            cut = true;
            if (CJ3Device* unit = shots.SimulatedUnit()) unit->SetOutput({});
        });
        image->CaptureButton()->click();
        if (shots.WaitFor([&] { return cut; }, 60000))
            shots.Save(&frame, QStringLiteral("CaptureImagePage-MidCapture"));
        if (shots.WaitFor([&] { return image->CaptureButton()->isEnabled(); }, 60000))
            shots.Save(&frame, QStringLiteral("CaptureImagePage-CutShort"));
    }
    // Cancelled part-way: the unit cannot be stopped, so the page says the rest is taken first.
    shots.UseSimulatedUnit(paced);
    shots.ShowPage(CTabView::CAPTURE_IMAGE_PAGE);
    {
        bool cancelled = false;
        CValueWatch watch(model.ProgressPosition, [&] {
            if (cancelled || model.ProgressRange.Get() == 0 ||
                model.ProgressPosition.Get() * 5 < model.ProgressRange.Get() * 2)
                return;
            cancelled = true;
            image->CancelButton()->click();
        });
        image->CaptureButton()->click();
        if (shots.WaitFor([&] { return cancelled; }, 60000))
            shots.Save(&frame, QStringLiteral("CaptureImagePage-Cancelling"));
        shots.WaitFor([&] { return image->CaptureButton()->isEnabled(); }, 60000);
    }
    shots.UseSimulatedUnit({});
    shots.ShowPage(CTabView::CAPTURE_IMAGE_PAGE);
    image->CaptureButton()->click();
    shots.WaitFor([&] { return image->CaptureButton()->isEnabled(); }, 60000);
    shots.Save(&frame, QStringLiteral("CaptureImagePage-Captured"));
    image->ZoomAction(CaptureZoom::Double)->trigger();
    shots.Save(&frame, QStringLiteral("CaptureImagePage-Zoom2x"));
    image->ZoomAction(CaptureZoom::Fit)->trigger();

    // Both configuration dialogs half-way: a save, then a restore of that file.
    shots.ShowPage(CTabView::CONFIGURATION_PAGE);
    auto* configuration = static_cast<CConfigurationPage*>(tabs.Page(CTabView::CONFIGURATION_PAGE));
    const std::string folder = GetDataHomeFolder() + "/shots-configuration";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/SN01234.20260101T120000.J3Config";
    CChosenFile chosen(file);
    {
        CConfigSaveDlg save(model, configuration, &chosen);
        SaveDialogHalfWay(shots, save, QStringLiteral("ConfigSaveDialog-Saving"), [] {});
    }
    if (std::filesystem::exists(file)) {
        CConfigRestoreDlg restore(model, configuration, &chosen);
        // Closing mid-restore asks first; Yes interrupts and says how to recover.
        SaveDialogHalfWay(shots, restore, QStringLiteral("ConfigRestoreDialog-Restoring"), [&] {
            shots.ExpectBox(QStringLiteral("ConfigRestoreDialog-InterruptQuestion"));
            restore.CancelButton()->click();
        });
    }

    // The same pages with no unit: contact lost.
    model.m_pContactMachine->ClosePort();
    shots.WaitForContact();
    SavePages(shots, QStringLiteral("-NoUnit"));
}
