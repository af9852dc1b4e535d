#include "frontend/J3Finder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"

namespace {

// Find J3 opened a box for each port whose reads failed ("Could not read from /dev/ttyS0"),
// owned by nobody the user had chosen, which stopped every other port's search while it was
// open. The failure is the port's note.
TEST(J3Finder, APortThatFailsIsNotedWithoutABox) {
    CModelFixture f;
    CScriptedLinkFactory links;
    links.respond = [](const std::string&) { return std::string("?"); };  // line noise
    CJ3Finder finder(&links, 2000);
    bool done = false;
    finder.Start({"ttyS0"}, [&] { done = true; });
    ASSERT_NE(links.current, nullptr);
    links.current->failNextReads = 1000;  // a line error on every read, the device still there
    ASSERT_TRUE(f.loop.RunUntil([&] { return done; }, 60000));
    EXPECT_TRUE(f.boxes.shown.empty()) << f.boxes.shown[0].text;
    ASSERT_EQ(finder.Results().size(), 1u);
    const CJ3Finder::Result& r = finder.Results()[0];
    EXPECT_FALSE(r.j3);
    EXPECT_EQ(r.portFailure.kind, ResultKind::System);
    EXPECT_EQ(r.portFailure.code, static_cast<DWORD>(EPROTO));
    EXPECT_EQ(r.portFailure.subject, "ttyS0");
}

}  // namespace
