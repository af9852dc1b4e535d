#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "frontend/ServiceJob.h"
#include "frontend/UnitSerial.h"
#include "support/MemoryHistory.h"
#include "support/ModelFixture.h"
#include "support/SimUnitConnection.h"

namespace {

TEST(UnitSerialText, FiveDigitsAsTheLabelHasThemOrFewerUpTo65534) {
    struct Case {
        const char* text;
        std::optional<WORD> serial;
    } cases[] = {
        {"01234", 1234}, {"1234", 1234}, {"00000", 0},   {"65534", 65534}, {" 05678\t", 5678},
        {"65535", {}},   {"99999", {}},  {"012345", {}}, {"12a4", {}},     {"", {}},
        {"   ", {}},     {"-1", {}},     {"+1", {}},     {"1 2", {}},      {"0x1F", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUnitSerial(c.text), c.serial) << '"' << c.text << '"';
    EXPECT_EQ(FormatUnitSerial(7), "00007");
    EXPECT_EQ(DescribeBadUnitSerial("70000"),
              "\"70000\" is not a serial number: give the number on the unit's label, up to five digits, 0 to 65534");
}

// Only a file that names another unit than the one known is asked about.
TEST(UnitSerialRestore, QuestionOnlyWhenBothNumbersAreKnownAndDiffer) {
    struct Case {
        WORD unit, file;
        bool ask;
    } cases[] = {
        {SERIAL_NUMBER_UNKNOWN, SERIAL_NUMBER_UNKNOWN, false},
        {SERIAL_NUMBER_UNKNOWN, 1234, false},  // nobody gave this unit's number
        {1234, SERIAL_NUMBER_UNKNOWN, false},  // saved while that unit's number was not known
        {1234, 1234, false},
        {5678, 1234, true},
        {0, 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOtherUnitsFile(c.unit, c.file), c.ask) << c.unit << " " << c.file;
    EXPECT_EQ(FormatOtherUnitQuestion(1234, 5678), "This file was saved from unit 01234; restore it into unit 05678?");
}

// Every port name opens the one simulated unit: the same unit behind another port.
struct CAnyPortName final : ISerialLinkFactory {
    explicit CAnyPortName(CSimUnit& unit) : m_unit(unit) {}
    std::unique_ptr<ISerialLink> Open(const std::string&, LinkNotify notify, DWORD& error) override {
        return m_unit.tap->Open("sim0", std::move(notify), error);
    }
    CSimUnit& m_unit;
};

struct UnitSerialTest : ::testing::Test {
    UnitSerialTest() { AttachServiceHistory(*f.model, &history); }
    ~UnitSerialTest() override { AttachServiceHistory(*f.model, nullptr); }

    CModel& Model() { return *f.model; }
    void ContactAgain() {
        f.Contact().Connect();
        ASSERT_TRUE(f.RunUntilIdle());
    }
    // Another unit behind the same port, found by the next contact: the port is closed below
    // the contact machine, as an unplugged cable leaves it.
    void SwapUnit(SimDeviceOptions options, const SimFaultPlan& faults = {}) {
        Model().ClosePort();
        unit.Build(options, {}, faults);
        unit.PlugInto(Model());
    }

    CModelFixture f;
    CSimUnitConnection unit{f};
    CMemoryHistory history;
};

TEST_F(UnitSerialTest, GivenNumberStaysWithTheUnitThroughEveryContactOnItsPort) {
    EXPECT_FALSE(Model().GiveUnitSerial(1234)) << "no unit answers yet";
    unit.Connect();
    ASSERT_EQ(GetUnitSerialRow(Model()), UnitSerialRow::Ask);
    ASSERT_TRUE(EnterUnitSerial(Model(), 1234));
    EXPECT_EQ(Model().SerialNumber.Get(), 1234);
    EXPECT_EQ(GetUnitSerialRow(Model()), UnitSerialRow::Known);
    // The contact run closes and opens the port and forgets the unit first; the same J3
    // answers, so the number is back before the status fires.
    ContactAgain();
    EXPECT_EQ(Model().SerialNumber.Get(), 1234);
    f.Contact().QueryRevisions();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(Model().SerialNumber.Get(), 1234);
    EXPECT_EQ(GetUnitSerialRow(Model()), UnitSerialRow::Known);
}

// Each way the unit on the port may have changed forgets its number; a contact with the same
// J3 afterwards does not bring it back.
TEST_F(UnitSerialTest, NumberIsForgottenWhenTheUnitMayBeAnotherOne) {
    CAnyPortName anyPort(unit);
    SimFaultPlan silentLater;
    silentLater.silentAfter = 9;  // answers the first contact run, then nothing
    struct Case {
        const char* what;
        std::function<void()> event;
        SimFaultPlan faults = {};
    } cases[] = {
        {"port closed by the user",
         [&] {
             f.Contact().ClosePort();
             ASSERT_TRUE(f.RunUntilIdle());
         }},
        {"unit lost (hang-up)",
         [&] {
             unit.device->HangUp();
             ASSERT_TRUE(f.loop.RunUntil([&] { return Model().PortOpen.Get() == 0; }, 10000));
         }},
        {"unit stops answering on the open port",
         [&] {
             f.Contact().QueryRevisions();
             ASSERT_TRUE(f.RunUntilIdle());
             EXPECT_NE(Model().PortOpen.Get(), 0);
         },
         silentLater},
        {"another device answers",
         [&] {
             SimDeviceOptions other;
             other.identity = "JV3";
             SwapUnit(other);
             ContactAgain();
             EXPECT_EQ(Model().Device.Get(), CModelBase::JV3);
         }},
        {"another port",
         [&] {
             Model().m_port.SetLinkFactory(&anyPort);
             Model().Port.Set("sim1");
             ContactAgain();
             EXPECT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING) << "the same J3 answers there";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Connect({}, {}, c.faults);
        ASSERT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        ASSERT_TRUE(Model().GiveUnitSerial(4321));
        c.event();
        EXPECT_EQ(Model().SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
        unit.Detach();
        unit.Connect();
        EXPECT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        EXPECT_EQ(Model().SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
        EXPECT_EQ(GetUnitSerialRow(Model()), UnitSerialRow::Ask);
        unit.Detach();
        f.boxes.shown.clear();
    }
}

// The search for the unit goes on until something answers: a unit restarting is silent for a
// few seconds and keeps its number, one silent for longer has gone, and the J3 that answers
// then may be another one.
TEST_F(UnitSerialTest, UnitSilentThroughTheSearchIsTakenForGone) {
    struct Case {
        DWORD silentMs;
        WORD expected;
    } cases[] = {{3000, 4321}, {20000, SERIAL_NUMBER_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silentMs);
        unit.Connect();
        ASSERT_TRUE(Model().GiveUnitSerial(4321));
        SwapUnit({});
        unit.device->Reset(c.silentMs);
        ContactAgain();
        EXPECT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        EXPECT_EQ(Model().SerialNumber.Get(), c.expected);
        unit.Detach();
    }
}

// j3cli gives the number before the contact: the J3 that answers on the port takes it.
TEST_F(UnitSerialTest, ExpectedNumberGoesToTheJ3ThatAnswersOnThePort) {
    struct Case {
        const char* identity;
        WORD expected;
    } cases[] = {{"J3", 1234}, {"JV3", SERIAL_NUMBER_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        SimDeviceOptions options;
        options.identity = c.identity;
        unit.Attach(options);
        Model().ExpectUnitSerial(1234);
        ContactAgain();
        EXPECT_EQ(Model().SerialNumber.Get(), c.expected);
        ASSERT_FALSE(history.records.empty());
        EXPECT_EQ(history.records.back().serialNumber, c.expected == SERIAL_NUMBER_UNKNOWN ? -1 : 1234)
            << "the contact's record names the unit";
        unit.Detach();
        history.records.clear();
    }
}

// The number given after the contact makes a record of that unit's contact, and every job of
// the unit from then on carries it, the number 0 too.
TEST_F(UnitSerialTest, EnteredNumberGoesIntoTheHistory) {
    unit.Connect();
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].serialNumber, -1);
    ASSERT_TRUE(EnterUnitSerial(Model(), 0));
    ASSERT_EQ(history.records.size(), 2u);
    EXPECT_EQ(history.records[1].job, "contact");
    EXPECT_EQ(history.records[1].serialNumber, 0);
    ContactAgain();
    EXPECT_EQ(history.records.size(), 2u) << "nothing changed for that unit";
    CServiceJob job(Model(), "capture");
    job.Finish(CResult());
    ASSERT_EQ(history.records.size(), 3u);
    EXPECT_EQ(history.records[2].serialNumber, 0);
}

}  // namespace
