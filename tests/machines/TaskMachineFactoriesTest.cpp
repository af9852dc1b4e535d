#include <gtest/gtest.h>

#include "engine/ILoaderStateMachine.h"
#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"

namespace {

TEST(TaskMachineFactories, EachKindBuildsItsMachineIntoTheTaskSlot) {
    CModelFixture f;
    CModel& m = *f.model;
    IStateMachine* capture = m.CreateCaptureImageMachine();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), capture);
    EXPECT_NE(dynamic_cast<ICaptureImageStateMachine*>(capture), nullptr);
    // A finished machine makes room for the next.
    IStateMachine* save = m.CreateConfigSaveMachine();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), save);
    IStateMachine* restore = m.CreateConfigRestoreMachine();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), restore);
    IStateMachine* mcu = m.CreateLoaderMachine(CModel::LOADER_MCU, 0);
    ASSERT_NE(mcu, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), mcu);
    EXPECT_NE(dynamic_cast<ILoaderStateMachine*>(mcu), nullptr);
}

TEST(TaskMachineFactories, UnknownOrUnbuiltLoaderKindsGiveNullAndReleaseTheFinishedMachine) {
    CModelFixture f;
    CModel& m = *f.model;
    for (int kind : {0, 2, 3, CModel::LOADER_SVGA, CModel::LOADER_FPGA, 6}) {
        ASSERT_NE(m.CreateConfigSaveMachine(), nullptr);
        EXPECT_EQ(m.CreateLoaderMachine(kind, 0), nullptr) << kind;
        EXPECT_EQ(m.m_pTaskMachine, nullptr) << kind;
    }
}

TEST(TaskMachineFactories, NothingIsBuiltWhileATaskMachineRuns) {
    CModelFixture f;
    CScriptedLinkFactory links;  // a silent line: the save keeps searching the unit's speed
    f.model->m_port.SetLinkFactory(&links);
    ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
    IConfigSaveStateMachine* save = f.model->CreateConfigSaveMachine();
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->Start());
    EXPECT_FALSE(save->IsFinished());
    EXPECT_EQ(f.model->CreateCaptureImageMachine(), nullptr);
    EXPECT_EQ(f.model->CreateLoaderMachine(CModel::LOADER_MCU, 0), nullptr);
    EXPECT_EQ(f.model->m_pTaskMachine.get(), save);
    f.model->m_port.Close();
    f.model->m_port.SetLinkFactory(nullptr);
}

}  // namespace
