#include <array>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "platform/LastError.h"

namespace {

TEST_F(ModelTest, IdentityTableIsSearchedInItsOrder) {
    using M = CModelBase;
    struct Case {
        const char* answer;
        M::ULVANTERDEVICE device;
        M::FIRMWARESTATUS status;
    } cases[] = {
        {"J3;", M::J3, M::FIRMWARE_RUNNING},          {"j3;", M::J3, M::FIRMWARE_BOOT_LOADER},
        {"MV3 J3;", M::MV3, M::FIRMWARE_BOOT_LOADER},  // "MV3" comes before "J3"
        {"J3 j3", M::J3, M::FIRMWARE_BOOT_LOADER},     // "j3" comes before "J3"
        {"xxMV2", M::MV2, M::FIRMWARE_BOOT_LOADER},   {"R4;", M::R4, M::FIRMWARE_RUNNING},
        {"r4;", M::R4, M::FIRMWARE_BOOT_LOADER},      {"R5;", M::R5, M::FIRMWARE_BOOT_LOADER},
        {"R6;", M::R6, M::FIRMWARE_RUNNING},          {"r6;", M::R6, M::FIRMWARE_BOOT_LOADER},
        {"M3B;", M::M3, M::FIRMWARE_BOOT_LOADER},     {"JV3;", M::JV3, M::FIRMWARE_RUNNING},
        {"jv3;", M::JV3, M::FIRMWARE_BOOT_LOADER},    {"JR43", M::R4, M::FIRMWARE_RUNNING},
    };
    model->Device.Subscribe(frame.GetHwnd());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        frame.received.clear();
        M::FIRMWARESTATUS status = M::FIRMWARE_UNKNOWN;
        EXPECT_TRUE(model->ParseIdentity(c.answer, &status));
        EXPECT_EQ(model->Device.Get(), c.device);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(frame.Count(WM_DEVICE), 1u);
    }
}

TEST_F(ModelTest, UnknownIdentityChangesNothing) {
    model->ParseIdentity("J3", nullptr);  // a status pointer is optional
    model->Device.Subscribe(frame.GetHwnd());
    frame.received.clear();
    auto status = CModelBase::FIRMWARE_RUNNING;
    EXPECT_FALSE(model->ParseIdentity("m3a X3 ;", &status));
    EXPECT_EQ(model->Device.Get(), CModelBase::J3);
    EXPECT_EQ(status, CModelBase::FIRMWARE_RUNNING);
    EXPECT_TRUE(frame.received.empty());
    EXPECT_TRUE(model->IsExpectedDevice());
    model->ParseIdentity("MV3", nullptr);
    EXPECT_FALSE(model->IsExpectedDevice());
}

// 0, 9999 and 0xFFFE select fixed texts; the other rows are hundredths. 104 splits into 104 / 100
// = 1 and 104 % 100 = 4, each padded to two digits: "01.04".
TEST(Revision, TextFollowsTheReservedValues) {
    const struct {
        WORD value;
        const char* text;
    } cases[] = {{0, "??.??"},    {9999, " N/A "}, {0xFFFE, "Loading"}, {5, "00.05"},
                 {1000, "10.00"}, {104, "01.04"},  {9998, "99.98"}};
    for (const auto& c : cases) EXPECT_EQ(FormatRevision(c.value), c.text) << c.value;
}

TEST_F(ModelTest, ResetForgetsRevisionsButNotTheDevice) {
    OpenRunningUnit();
    model->Device.Set(CModelBase::J3);
    model->McuRevision.Set(110);
    model->SvgaRevision.Set(200);
    for (size_t i = 0; const auto value : {1, 2, 3, 4, 5}) model->FpgaRevisions.Set(i++, value);
    model->SerialNumber.Set(1234);
    for (CEventSource* v :
         std::initializer_list<CEventSource*>{&model->FirmwareStatus, &model->McuRevision, &model->SvgaRevision,
                                              &model->FpgaRevisions, &model->SerialNumber, &model->Device})
        v->Subscribe(frame.GetHwnd());
    frame.received.clear();

    model->ResetDeviceInfo();
    EXPECT_EQ(model->Device.Get(), CModelBase::J3);
    EXPECT_EQ(model->McuRevision.Get(), 0);
    EXPECT_EQ(model->SvgaRevision.Get(), 0);
    EXPECT_EQ(model->FpgaRevisions.Values(), (std::array<WORD, 5>{}));
    EXPECT_EQ(model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
    EXPECT_EQ(model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(frame.Count(WM_FIRMWARE_STATUS), 1u);
    EXPECT_EQ(frame.Count(WM_FPGA_REVISIONS), 5u);
    EXPECT_EQ(frame.Count(WM_MCU_REVISION), 1u);
    EXPECT_EQ(frame.Count(WM_SVGA_REVISION), 1u);
    EXPECT_EQ(frame.Count(WM_SERIAL_NUMBER), 1u);
    EXPECT_EQ(frame.Count(WM_DEVICE), 0u);

    // Already 0: the status does not fire again.
    frame.received.clear();
    model->ResetDeviceInfo();
    EXPECT_EQ(frame.Count(WM_FIRMWARE_STATUS), 0u);
    EXPECT_EQ(frame.Count(WM_MCU_REVISION), 1u);
}

TEST_F(ModelTest, PortOpenFollowsThePortAndAFailedOpenKeepsItsReason) {
    model->PortOpen.Subscribe(frame.GetHwnd());
    // A subscriber that changes the last error must not hide why the open failed.
    frame.onMessage = [](UINT, WPARAM, LPARAM) { SetLastError(0); };
    frame.received.clear();
    links.openError = EACCES;
    EXPECT_FALSE(model->OpenPort("ttyUSB0"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EACCES));
    EXPECT_EQ(model->PortOpen.Get(), 0);
    EXPECT_EQ(frame.Count(WM_PORT_OPEN), 1u);

    links.openError = 0;
    EXPECT_TRUE(model->OpenPort("ttyUSB0"));
    EXPECT_NE(model->PortOpen.Get(), 0);
    model->ClosePort();
    EXPECT_EQ(model->PortOpen.Get(), 0);
    EXPECT_FALSE(model->m_port.IsOpen());
    EXPECT_EQ(frame.Count(WM_PORT_OPEN), 3u);
}

TEST_F(ModelTest, PortOpenFollowsAPortThatClosedItselfWhenItsDeviceWentAway) {
    CScriptedMessageBox boxes;
    ASSERT_TRUE(model->OpenPort("ttyUSB0"));
    model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    model->PortOpen.Subscribe(frame.GetHwnd());
    model->FirmwareStatus.Subscribe(frame.GetHwnd());
    frame.received.clear();
    links.current->failReads = true;  // the adapter was pulled out
    std::uint8_t byte = 0;
    DWORD got = 0;
    EXPECT_FALSE(model->m_port.Read(std::span<std::uint8_t>(&byte, 1), got));
    EXPECT_FALSE(model->m_port.IsOpen());
    EXPECT_EQ(model->PortOpen.Get(), 0);
    EXPECT_EQ(frame.Count(WM_PORT_OPEN), 1u);
    // Nothing runs behind a closed port: the status reads 0 and says so at once.
    EXPECT_EQ(model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(frame.Count(WM_FIRMWARE_STATUS), 1u);
    EXPECT_TRUE(boxes.shown.empty()) << "the loss is told by the status, not by a box of the port";
    EXPECT_EQ(model->GetPortLoss(), CResult::UnitLost("ttyUSB0", EIO));
}

TEST_F(ModelTest, SetPortSpeed) {
    EXPECT_FALSE(model->SetPortSpeed(9600));  // closed port
    ASSERT_TRUE(model->OpenPort("ttyUSB0"));
    CScriptedLink& link = *links.current;
    // Taken as a baseline because opening the port may already have purged; the check below then
    // counts the speed change alone.
    const int purges = link.purges;
    EXPECT_TRUE(model->SetPortSpeed(38400));  // already there: nothing done
    EXPECT_TRUE(link.speeds.empty());
    EXPECT_TRUE(model->SetPortSpeed(9600));
    EXPECT_EQ(link.speeds, std::vector<DWORD>{9600});
    EXPECT_EQ(link.purges, purges + 1);  // what arrived at the old speed is dropped
    EXPECT_EQ(model->PortSpeed.GetValue(), 9600u);
    // A refused speed leaves PortSpeed at the last value that was accepted.
    EXPECT_FALSE(model->SetPortSpeed(57600));
    EXPECT_EQ(model->PortSpeed.GetValue(), 9600u);
}

TEST_F(ModelTest, RequestUnitSpeedAsksOnlyARunningUnitForItsFourSpeeds) {
    // Both conditions fail at once here; the boot loader case below separates them by opening the
    // port first.
    EXPECT_FALSE(model->RequestUnitSpeed(9600));  // port closed, status 0
    ASSERT_TRUE(model->OpenPort("ttyUSB0"));
    CScriptedLink& link = *links.current;
    model->FirmwareStatus.Set(CModelBase::FIRMWARE_BOOT_LOADER);
    EXPECT_FALSE(model->RequestUnitSpeed(9600));
    EXPECT_TRUE(link.writes.empty());

    model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    // The unit is running, so the refusal comes from the speed itself, and it must happen before
    // anything is written.
    EXPECT_FALSE(model->RequestUnitSpeed(57600));
    EXPECT_TRUE(link.writes.empty());

    const struct {
        DWORD speed;
        const char* command;
    } cases[] = {{4800, "BR0;"}, {9600, "BR1;"}, {19200, "BR2;"}, {38400, "BR3;"}};
    for (const auto& c : cases) {
        link.writes.clear();
        // A stale byte is planted so that the check after the call can prove the purge took place.
        link.incoming.assign({'x'});
        const DWORD start = GetTickCount();
        EXPECT_TRUE(model->RequestUnitSpeed(c.speed));
        EXPECT_EQ(link.writes, std::vector<std::string>{c.command});
        EXPECT_TRUE(link.incoming.empty());  // purged before the send
        // An exact 50 ms needs a tick count that advances only by the model's own wait after
        // sending. Unsigned subtraction keeps the difference right even if the counter wraps.
        EXPECT_EQ(GetTickCount() - start, 50u);
    }

    // The unit and the speed are valid again at this point, so the failed write alone makes the
    // request return FALSE.
    link.failWrites = true;
    EXPECT_FALSE(model->RequestUnitSpeed(9600));
}

}  // namespace
