/*
 * Follows the model's settings through LoadSettings and SaveSettings on the in-memory store.
 * Loading clamps numbers and fills empty texts in memory only; saving then writes the values that
 * differ from what was loaded, so write counts are checked along with contents. The store must be
 * seeded before LoadSettings, since that is when the model reads it. A closed store gives defaults
 * and is left unwritten.
 */
#include <string>

#include "ModelTestSupport.h"
#include "machines/MachineFactories.h"
#include "platform/UserFolders.h"

namespace {

TEST_F(ModelTest, LoadFillsEmptyCaptionsAndFirmwareFolderAndSaveWritesThem) {
    // The seeds cover a caption to keep, an empty one to fill and a limit above its upper bound of
    // 25.
    store.Write("", "CommandCaption1", std::string("Reset"));
    store.Write("", "CommandCaption3", std::string(""));
    store.Write("", "FirmwareLoadRetryLimit", DWORD{100});
    // Seeding counts as writing too, so the checks below use the difference from here.
    const int before = store.WriteCount();
    model->CommandCaption.Subscribe(frame.GetHwnd());
    // Discards whatever subscribing delivered, so the count below covers the load alone.
    frame.received.clear();

    model->LoadSettings();

    EXPECT_EQ(model->CommandCaption.Get(0), "Reset");
    EXPECT_EQ(model->CommandCaption.Get(2), "Macro 3");
    EXPECT_EQ(model->CommandCaption.Get(15), "Macro 16");
    // Sixteen captions less the stored "Reset" leave 15; caption 3 is among them because its
    // stored text was empty.
    EXPECT_EQ(frame.Count(WM_COMMAND_CAPTION), 15u);  // once per filled caption
    const std::string folder = home + "/data/Ulvanter/J3 Firmware";
    EXPECT_EQ(model->FirmwareFolder.Get(), folder);
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_EQ(model->FirmwareLoadRetryLimit.Get(), 25u);
    EXPECT_EQ(store.WriteCount(), before);  // loading writes nothing

    model->SaveSettings();
    EXPECT_EQ(store.Get("", "CommandCaption3"), SettingsData(std::string("Macro 3")));
    EXPECT_EQ(store.Get("", "FirmwareFolder"), SettingsData(folder));
    EXPECT_EQ(store.Get("", "FirmwareLoadRetryLimit"), SettingsData(DWORD{25}));
    // The 15 filled captions, the firmware folder and the limit cut from 100 to 25 make 17 writes.
    EXPECT_EQ(store.WriteCount() - before, 15 + 1 + 1);

    // The next run finds everything as it leaves it: nothing is written.
    CModel next(store, J3MachineFactory());
    next.LoadSettings();
    next.SaveSettings();
    EXPECT_EQ(store.WriteCount() - before, 17);
}

TEST_F(ModelTest, EverySettingIsStoredUnderItsName) {
    // Loading fills the captions, which is why two of them are expected below though the test does
    // not set them.
    model->LoadSettings();
    model->ActivePage.Set(2);
    model->AdvancedMode.Set(1);
    // Arrays differ in their first number: index 0 here is stored as CommandText1, while index 4
    // of LoadFpga is stored as LoadFpga4.
    model->CommandText.Set(0, "TT1;");
    model->ConfigurationFolder.Set("/c");
    model->FirmwareLoadRetryLimit.Set(6);
    model->FtpServer.Set("ftp://127.0.0.1:2121/mirror");
    model->HistoryFile.Set("/shop/history.jsonl");
    model->NetworkPorts.Set("10.0.0.5:4001\tRack 3\n");
    model->LoaderFlags.Set(9);
    model->Port.Set("ttyUSB0");
    model->Trace.Set(1);
    model->VerboseLogging.Set(1);
    model->ImageFolder.Set("/i");
    model->LoadFpga.Set(4, 1);
    model->LoadMcu.Set(1);
    model->LoadSvga.Set(1);
    model->ReleaseNotesOffered.Set("1234 1700000000.0");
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
        {"NetworkPorts", std::string("10.0.0.5:4001\tRack 3\n")},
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
    // An array counts once. The table names 18 different settings, CommandCaption twice, and
    // FirmwareFolder makes 19. A new setting needs this number raised and a row above.
    EXPECT_EQ(model->m_persistentValues.size(), 19u);
}

TEST_F(ModelTest, DamagedStoreGivesDefaultsAndStaysUntouched) {
    // Stored before the store closes, so the 0 read back below shows that this 1 was not used.
    store.Write("", "Trace", DWORD{1});
    store.SetOpen(false);
    const int before = store.WriteCount();
    model->LoadSettings();
    EXPECT_EQ(model->Trace.Get(), 0);
    EXPECT_EQ(model->FirmwareLoadRetryLimit.Get(), 10u);
    // Empty captions are filled even when nothing could be loaded.
    EXPECT_EQ(model->CommandCaption.Get(0), "Macro 1");
    EXPECT_EQ(model->FtpServer.Get(), "ftp.ulvanter.example");  // the placeholder host
    // The defaults now in memory must not replace what the store held.
    model->SaveSettings();
    EXPECT_EQ(store.WriteCount(), before);
}

TEST_F(ModelTest, InitialValues) {
    // LoadSettings has not run here, so these are the values from construction, apart from the
    // window handle, which the fixture sets.
    EXPECT_EQ(model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
    EXPECT_EQ(model->FirmwareLoadRetryLimit.Get(), 10u);
    EXPECT_EQ(model->CapturedImage.Get(), nullptr);
    EXPECT_EQ(model->Device.Get(), CModelBase::NO_DEVICE);
    EXPECT_EQ(model->GetDeviceName(), "J3");
    EXPECT_EQ(model->PortSpeed.GetValue(), 38400u);
    EXPECT_EQ(model->m_hWnd, frame.GetHwnd());
}

}  // namespace
