#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"

namespace {

size_t ClosedLines(const CTestFrame& frame) {
    return static_cast<size_t>(std::count(frame.shown.begin(), frame.shown.end(), "Serial Port is closed"));
}

// "Serial Port is closed" came at start, twice, before any port was open, and after an open
// that failed it replaced the line that said why.
TEST(PortClosedLine, OnlyAPortThatWasOpenIsToldClosedOnce) {
    CModelFixture f;
    EXPECT_EQ(ClosedLines(f.frame), 0u) << "nothing was open at start";

    CScriptedLinkFactory links;
    f.model->m_port.SetLinkFactory(&links);
    ASSERT_TRUE(f.model->OpenPort("ttyUSB0"));
    f.model->ClosePort();
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(ClosedLines(f.frame), 1u);
    f.model->FirmwareStatus.Fire();
    EXPECT_EQ(ClosedLines(f.frame), 1u) << "said once";
    f.model->m_port.SetLinkFactory(nullptr);
}

TEST(PortClosedLine, AFailedOpenKeepsItsReasonOnTheStatusLine) {
    CModelFixture f;
    f.model->Port.Set("ttyJ3NOSUCHPORT");
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_FALSE(f.frame.shown.empty());
    EXPECT_EQ(ClosedLines(f.frame), 0u);
    EXPECT_NE(f.frame.shown.back().find("ttyJ3NOSUCHPORT"), std::string::npos) << f.frame.shown.back();
}

}  // namespace
