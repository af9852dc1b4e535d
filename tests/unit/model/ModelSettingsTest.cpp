#include <string>

#include "ModelTestSupport.h"
#include "machines/MachineFactories.h"
#include "platform/UserFolders.h"

namespace {

TEST_F(ModelTest, LoadFillsEmptyCaptionsAndFirmwareFolderAndSaveWritesThem) {
    store.Write("", "CommandCaption1", std::string("Reset"));
    store.Write("", "CommandCaption3", std::string(""));
    store.Write("", "FirmwareLoadRetryLimit", DWORD{100});
    const int before = store.WriteCount();
    model->CommandCaption.Subscribe(frame.GetHwnd());
    frame.received.clear();

    model->LoadSettings();

    EXPECT_EQ(model->CommandCaption.m_values[0], "Reset");
    EXPECT_EQ(model->CommandCaption.m_values[2], "Macro 3");
    EXPECT_EQ(model->CommandCaption.m_values[15], "Macro 16");
    EXPECT_EQ(frame.Count(WM_COMMAND_CAPTION), 15u);  // once per filled caption
    const std::string folder = home + "/data/Ulvanter/J3 Firmware";
    EXPECT_EQ(model->FirmwareFolder.m_value, folder);
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_EQ(model->FirmwareLoadRetryLimit.m_value, 25u);
    EXPECT_EQ(store.WriteCount(), before);  // loading writes nothing

    model->SaveSettings();
    EXPECT_EQ(store.Get("", "CommandCaption3"), SettingsData(std::string("Macro 3")));
    EXPECT_EQ(store.Get("", "FirmwareFolder"), SettingsData(folder));
    EXPECT_EQ(store.Get("", "FirmwareLoadRetryLimit"), SettingsData(DWORD{25}));
    EXPECT_EQ(store.WriteCount() - before, 15 + 1 + 1);

    // The next run finds everything as it leaves it: nothing is written.
    CModel next(store, J3MachineFactory());
    next.LoadSettings();
    next.SaveSettings();
    EXPECT_EQ(store.WriteCount() - before, 17);
}

TEST_F(ModelTest, EverySettingIsStoredUnderItsName) {
    model->LoadSettings();
    model->ActivePage.m_value = 2;
    model->AdvancedMode.m_value = 1;
    model->CommandText.m_values[0] = "TT1;";
    model->ConfigurationFolder.m_value = "/c";
    model->FirmwareLoadRetryLimit.m_value = 6;
    model->FtpServer.m_value = "ftp://127.0.0.1:2121/mirror";
    model->HistoryFile.m_value = "/shop/history.jsonl";
    model->LoaderFlags.m_value = 9;
    model->Port.m_value = "ttyUSB0";
    model->Trace.m_value = 1;
    model->VerboseLogging.m_value = 1;
    model->ImageFolder.m_value = "/i";
    model->LoadFpga.m_values[4] = 1;
    model->LoadMcu.m_value = 1;
    model->LoadSvga.m_value = 1;
    model->ReleaseNotesOffered.m_value = "1234 1700000000.0";
    model->SaveSettings();

    const struct {
        const char* name;
        SettingsData value;
    } expected[] = {
        {"ActivePage", DWORD{2}},
        {"AdvancedMode", DWORD{1}},
        {"CommandCaption1", std::string("Macro 1")},
        {"CommandCaption16", std::string("Macro 16")},
        {"CommandText1", std::string("TT1;")},
        {"ConfigurationFolder", std::string("/c")},
        {"FirmwareLoadRetryLimit", DWORD{6}},
        {"FtpServer", std::string("ftp://127.0.0.1:2121/mirror")},
        {"HistoryFile", std::string("/shop/history.jsonl")},
        {"LoaderFlags", DWORD{9}},
        {"Port", std::string("ttyUSB0")},
        {"Trace", DWORD{1}},
        {"VerboseLogging", DWORD{1}},
        {"ImageFolder", std::string("/i")},
        {"LoadFpga4", DWORD{1}},
        {"LoadMcu", DWORD{1}},
        {"LoadSvga", DWORD{1}},
        {"ReleaseNotesOffered", std::string("1234 1700000000.0")},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(store.Get("", e.name), e.value);
    }
    EXPECT_FALSE(store.Get("", "LoadFpga0").has_value());  // unchanged from its default
    EXPECT_EQ(model->m_persistentValues.size(), 18u);
}

TEST_F(ModelTest, DamagedStoreGivesDefaultsAndStaysUntouched) {
    store.Write("", "Trace", DWORD{1});
    store.SetOpen(false);
    const int before = store.WriteCount();
    model->LoadSettings();
    EXPECT_EQ(model->Trace.m_value, 0);
    EXPECT_EQ(model->FirmwareLoadRetryLimit.m_value, 10u);
    EXPECT_EQ(model->CommandCaption.m_values[0], "Macro 1");
    EXPECT_EQ(model->FtpServer.m_value, "ftp.ulvanter.example");  // the placeholder host
    model->SaveSettings();
    EXPECT_EQ(store.WriteCount(), before);
}

TEST_F(ModelTest, InitialValues) {
    EXPECT_EQ(model->SerialNumber.m_value, SERIAL_NUMBER_UNKNOWN);
    EXPECT_EQ(model->FirmwareLoadRetryLimit.m_value, 10u);
    EXPECT_EQ(model->CapturedImage.m_value, nullptr);
    EXPECT_EQ(model->Device.m_value, CModelBase::NO_DEVICE);
    EXPECT_EQ(model->GetDeviceName(), "J3");
    EXPECT_EQ(model->PortSpeed.GetValue(), 38400u);
    EXPECT_EQ(model->m_port.GetHwnd(), frame.GetHwnd());
}

}  // namespace
