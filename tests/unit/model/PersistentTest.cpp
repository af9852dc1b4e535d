/*
 * Exercises settings that are loaded from, and saved to, named entries of the store. Load takes
 * the stored value, clamps it where there are bounds, and keeps the default with a nonzero result
 * if the entry is missing, of the wrong kind or in a closed store. Save compares the current value
 * with the one remembered in m_saved and writes only on a difference, so the tests count writes as
 * well as reading values back. A clamped value therefore counts as changed and is written back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/Persistent.h"

namespace {

constexpr UINT kMessage = WM_APP + 140;

class PersistentTest : public ::testing::Test {
protected:
    CMemorySettingsBackend store;
    CAppInfoBase appInfo{store};

    // Seeds the store and moves the baseline past that write, so WritesSinceSetUp counts only what
    // follows the latest Put.
    void Put(const std::string& name, SettingsData value) {
        store.Write("", name, value);
        baseline = store.WriteCount();
    }
    int WritesSinceSetUp() const { return store.WriteCount() - baseline; }
    int baseline = 0;
};

TEST_F(PersistentTest, KeyIsTheProgramsSettingsKey) {
    EXPECT_EQ(appInfo.GetKeyPath(), "Software\\Ulvanter\\J3 Utility");
}

TEST_F(PersistentTest, BoundedValueIsClampedAndTheClampedValueWrittenBack) {
    struct Case {
        // For example, 100 is cut to 25 and 0 raised to 5, each with one write, while the bounds
        // 25 and 5 themselves are kept without one.
        DWORD stored, used;
        int writes;
    } cases[] = {{100, 25, 1}, {0, 5, 1}, {12, 12, 0}, {25, 25, 0}, {5, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Put("FirmwareLoadRetryLimit", c.stored);
        // The numbers are the default 10, the lower bound 5 and the upper bound 25.
        CPersistentBoundedValue<DWORD> limit(kMessage, "FirmwareLoadRetryLimit", 10, 5, 25);
        EXPECT_EQ(limit.Load(appInfo), 0);
        EXPECT_EQ(limit.Get(), c.used);
        EXPECT_EQ(limit.Save(appInfo), 0);
        EXPECT_EQ(WritesSinceSetUp(), c.writes);
        EXPECT_EQ(store.Get("", "FirmwareLoadRetryLimit"), SettingsData(c.used));
    }
}

TEST_F(PersistentTest, MissingValueKeepsTheDefaultAndIsNotWritten) {
    CPersistentBoundedValue<DWORD> limit(kMessage, "FirmwareLoadRetryLimit", 10, 5, 25);
    CPersistentValue<std::string> folder(kMessage, "FirmwareFolder");
    EXPECT_NE(limit.Load(appInfo), 0);
    EXPECT_NE(folder.Load(appInfo), 0);
    EXPECT_EQ(limit.Get(), 10u);
    EXPECT_EQ(folder.Get(), "");
    // An untouched default equals the remembered value, so Save reports success without creating
    // an entry.
    EXPECT_EQ(limit.Save(appInfo), 0);
    EXPECT_EQ(folder.Save(appInfo), 0);
    EXPECT_EQ(store.WriteCount(), 0);
}

TEST_F(PersistentTest, OnlyChangedValuesAreWritten) {
    Put("Port", std::string("ttyUSB0"));
    Put("Trace", DWORD{1});
    CPersistentValue<std::string> port(kMessage, "Port");
    CPersistentValue<int> trace(kMessage, "Trace");
    port.Load(appInfo);
    trace.Load(appInfo);
    EXPECT_EQ(port.Get(), "ttyUSB0");
    EXPECT_EQ(trace.Get(), 1);

    port.Save(appInfo);
    trace.Save(appInfo);
    EXPECT_EQ(WritesSinceSetUp(), 0);

    port.Set("ttyUSB1");
    port.Save(appInfo);
    // The first Save remembered the new value, so this one finds no difference and the count stays
    // at 1.
    port.Save(appInfo);
    EXPECT_EQ(WritesSinceSetUp(), 1);
    EXPECT_EQ(store.Get("", "Port"), SettingsData(std::string("ttyUSB1")));
    // The comparison is exact: a change of case is a change.
    port.Set("TTYUSB1");
    port.Save(appInfo);
    EXPECT_EQ(WritesSinceSetUp(), 2);
}

TEST_F(PersistentTest, ValueOfTheWrongKindGivesTheDefault) {
    Put("FirmwareLoadRetryLimit", std::string("seven"));
    Put("FirmwareFolder", DWORD{3});
    CPersistentBoundedValue<DWORD> limit(kMessage, "FirmwareLoadRetryLimit", 10, 5, 25);
    CPersistentValue<std::string> folder(kMessage, "FirmwareFolder", "default");
    // A mismatch of kind has its own result code, and neither "seven" nor the number 3 is
    // converted.
    EXPECT_EQ(limit.Load(appInfo), static_cast<LONG>(ERROR_INVALID_DATA));
    EXPECT_EQ(folder.Load(appInfo), static_cast<LONG>(ERROR_INVALID_DATA));
    EXPECT_EQ(limit.Get(), 10u);
    EXPECT_EQ(folder.Get(), "default");
}

TEST_F(PersistentTest, APlainDecimalTextIsANumberWhereANumberIsExpected) {
    // As a settings file edited by hand holds them ("Trace=1"), without the store's number mark.
    struct Case {
        const char* stored;
        bool number;
        DWORD value;  // as read, before the bounds
    } cases[] = {{"1", true, 1},           {"100", true, 100}, {"0", true, 0}, {"4294967295", true, 0xFFFFFFFF},
                 {"4294967296", false, 0}, {"-1", false, 0},   {"", false, 0}, {"12 ", false, 0},
                 {"0x10", false, 0},       {"+5", false, 0}};
    // The largest accepted number is 4294967295, the top of a DWORD; one more is refused rather
    // than wrapped to 0. Signs, a trailing space, hex digits and empty text are refused as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Put("FirmwareLoadRetryLimit", std::string(c.stored));
        CPersistentBoundedValue<DWORD> limit(kMessage, "FirmwareLoadRetryLimit", 10, 5, 25);
        const LONG result = limit.Load(appInfo);
        EXPECT_EQ(result, c.number ? 0 : static_cast<LONG>(ERROR_INVALID_DATA));
        // m_saved keeps the number as read. For "100" it is 100 while Get gives 25, and that gap
        // is what makes the next Save write.
        EXPECT_EQ(limit.m_saved, c.number ? c.value : 10u);
        EXPECT_EQ(limit.Get(), c.number ? std::clamp<DWORD>(c.value, 5, 25) : 10u);
    }
    Put("Trace", std::string("1"));
    CPersistentValue<int> trace(kMessage, "Trace");
    EXPECT_EQ(trace.Load(appInfo), 0);
    EXPECT_EQ(trace.Get(), 1);
}

TEST_F(PersistentTest, ClosedStoreGivesDefaultsAndIsNeverWritten) {
    Put("Trace", DWORD{1});
    store.SetOpen(false);
    CPersistentValue<int> trace(kMessage, "Trace");
    EXPECT_NE(trace.Load(appInfo), 0);
    EXPECT_EQ(trace.Get(), 0);
    trace.Set(1);
    // The value differs from its default, so Save has something to write; the closed store stops
    // it and the result says so.
    EXPECT_NE(trace.Save(appInfo), 0);
    store.SetOpen(true);
    EXPECT_EQ(WritesSinceSetUp(), 0);
}

TEST_F(PersistentTest, FailedWriteIsTriedAgainAtTheNextSave) {
    CPersistentValue<DWORD> flags(kMessage, "LoaderFlags");
    flags.Set(4);
    store.SetFailWrites(true);
    EXPECT_NE(flags.Save(appInfo), 0);
    // The remembered value must not move on a failed write. If it became 4 here, the next Save
    // would see no difference and the setting would be lost.
    EXPECT_EQ(flags.m_saved, 0u);
    store.SetFailWrites(false);
    EXPECT_EQ(flags.Save(appInfo), 0);
    EXPECT_EQ(store.Get("", "LoaderFlags"), SettingsData(DWORD{4}));
}

TEST_F(PersistentTest, ArraysUseTheirNamePatternAndWriteOnlyChangedElements) {
    Put("CommandText2", std::string("TT1;"));
    // The last argument is the number of the first element, so index 1 is read from CommandText2
    // and index 15 is written to CommandText16.
    CPersistentArray<std::string, 16> texts(kMessage, "CommandText%u", 1);
    texts.Load(appInfo);
    EXPECT_EQ(texts.Get(1), "TT1;");
    EXPECT_EQ(texts.Get(0), "");

    texts.Set(15, "#RVM;");
    texts.Save(appInfo);
    EXPECT_EQ(WritesSinceSetUp(), 1);
    EXPECT_EQ(store.Get("", "CommandText16"), SettingsData(std::string("#RVM;")));

    // Numbering starts at 0 here, and the extra last argument is the default for the elements, 1.
    CPersistentArrayInit<int, 5> load(kMessage, "LoadFpga%u", 0, 1);
    EXPECT_EQ(load.Get(4), 1);
    load.Set(0, 0);
    load.Save(appInfo);
    // One write for CommandText16 and one for LoadFpga0 make 2; the elements still at their
    // default add none.
    EXPECT_EQ(WritesSinceSetUp(), 2);
    EXPECT_EQ(store.Get("", "LoadFpga0"), SettingsData(DWORD{0}));
    EXPECT_FALSE(store.Get("", "LoadFpga1").has_value());
}

TEST_F(PersistentTest, SignedValuesRoundTrip) {
    CPersistentValue<int> page(kMessage, "ActivePage");
    // Numbers are stored as DWORD, so -1 goes in as 0xFFFFFFFF and has to come back as -1.
    page.Set(-1);
    page.Save(appInfo);
    CPersistentValue<int> again(kMessage, "ActivePage");
    again.Load(appInfo);
    EXPECT_EQ(again.Get(), -1);
}

}  // namespace
