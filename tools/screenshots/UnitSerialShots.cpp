// The unit's serial number: the Port page's field after a contact, a value refused, the title
// with the number, and the question before a restore of another unit's file.
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <cstdint>
#include <filesystem>

#include "ChosenFile.h"
#include "Shots.h"
#include "files/ConfigurationFile.h"
#include "platform/UserFolders.h"
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigurationPage.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/TabView.h"

J3_SHOTS(UnitSerial) {
    if (!shots.ShowPage(CTabView::PORT_PAGE)) return;
    CMainFrame& frame = shots.Frame();
    CModel& model = shots.Model();
    auto* port = static_cast<CPortPage*>(frame.TabView()->Page(CTabView::PORT_PAGE));
    QLineEdit* field = port->UnitSerialField();
    if (!shots.WaitFor([&] { return field->isVisible(); }, 5000)) return;
    shots.Save(&frame, QStringLiteral("PortPage-UnitSerial-Asked"));
    // As a scanner gives it: the digits, then Return.
    field->setText(QStringLiteral("70000"));
    emit field->returnPressed();
    shots.Save(&frame, QStringLiteral("PortPage-UnitSerial-NotASerialNumber"));
    field->setText(QStringLiteral("01234"));
    emit field->returnPressed();
    shots.Save(&frame, QStringLiteral("MainWindow-Title-SerialNumber"));

    // A file saved from unit 01234, restored into unit 05678: asked first, No by default.
    const std::string folder = GetDataHomeFolder() + "/shots-unit-serial";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/SN01234.20270104T111930.J3Config";
    std::array<std::uint8_t, 4096> image{};
    if (WriteConfigurationFile(model, file, GetConfigSaveTimeNow(), image).IsFailure()) return;
    model.ForgetUnitSerial();
    model.GiveUnitSerial(5678);
    shots.ShowPage(CTabView::CONFIGURATION_PAGE);
    auto* configuration = static_cast<CConfigurationPage*>(frame.TabView()->Page(CTabView::CONFIGURATION_PAGE));
    CChosenFile chosen(file);
    CConfigRestoreDlg restore(model, configuration, &chosen);
    shots.ExpectBox(QStringLiteral("ConfigRestoreDialog-OtherUnitQuestion"));
    restore.show();
    shots.WaitFor([&] { return !restore.isVisible(); }, 15000);
    shots.Save(&frame, QStringLiteral("ConfigurationPage-OtherUnitNotRestored"));
}
