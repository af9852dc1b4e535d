/*
 * Exercises the model's factory methods for task machines. A successful call puts the new machine
 * into the single slot m_pTaskMachine and returns a plain pointer to the same object, so the tests
 * compare that pointer with the slot. A machine that was not started counts as finished and is
 * replaced by the next call. A running one blocks the factories, which then return null.
 */
#include <gtest/gtest.h>

#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "model/ILoaderStateMachine.h"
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
    // The slot now holds a different machine, so capture must not be used from here on.
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), save);
    IStateMachine* restore = m.CreateConfigRestoreMachine();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), restore);
    IStateMachine* mcu = m.CreateLoaderMachine(CModel::LOADER_MCU, 0);
    ASSERT_NE(mcu, nullptr);
    EXPECT_EQ(m.m_pTaskMachine.get(), mcu);
    EXPECT_NE(dynamic_cast<ILoaderStateMachine*>(mcu), nullptr);
    struct Loader {
        int kind, slot;
        const char* name;
    } loaders[] = {
        {CModel::LOADER_MCU, 0, "MCU"}, {CModel::LOADER_SVGA, 0, "SVGA"}, {CModel::LOADER_FPGA, 3, "FPGA 3"}};
    // The slot number shows only in the FPGA name: kind LOADER_FPGA with slot 3 gives "FPGA 3",
    // while LOADER_MCU with slot 0 gives plain "MCU".
    for (const Loader& l : loaders) {
        ILoaderStateMachine* loader = m.CreateLoaderMachine(l.kind, l.slot);
        ASSERT_NE(loader, nullptr) << l.name;
        EXPECT_EQ(m.m_pTaskMachine.get(), loader);
        EXPECT_EQ(loader->GetName(), l.name);
    }
}

TEST(TaskMachineFactories, UnknownLoaderKindsAndSlotsGiveNullAndReleaseTheFinishedMachine) {
    CModelFixture f;
    CModel& m = *f.model;
    // Four unknown kinds with a slot that is fine for other loaders, then a known kind with slots
    // outside its range on either side.
    const std::pair<int, int> refused[] = {
        {0, 0}, {2, 0}, {3, 0}, {6, 0}, {CModel::LOADER_FPGA, 5}, {CModel::LOADER_FPGA, -1}};
    for (auto [kind, slot] : refused) {
        // Refills the slot in each round; otherwise it would be empty from the first refusal on,
        // and the check for null below would prove nothing.
        ASSERT_NE(m.CreateConfigSaveMachine(), nullptr);
        EXPECT_EQ(m.CreateLoaderMachine(kind, slot), nullptr) << kind << " " << slot;
        EXPECT_EQ(m.m_pTaskMachine, nullptr) << kind << " " << slot;
    }
}

TEST(TaskMachineFactories, NothingIsBuiltWhileATaskMachineRuns) {
    CModelFixture f;
    CScriptedLinkFactory links;  // a silent line: the save keeps searching the unit's speed
    // Must come before OpenPort, so that the port opens a scripted link.
    f.model->m_port.SetLinkFactory(&links);
    ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
    IConfigSaveStateMachine* save = f.model->CreateConfigSaveMachine();
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->Start());
    EXPECT_FALSE(save->IsFinished());
    EXPECT_EQ(f.model->CreateCaptureImageMachine(), nullptr);
    EXPECT_EQ(f.model->CreateLoaderMachine(CModel::LOADER_MCU, 0), nullptr);
    // Unlike an unknown kind, a refusal because of a running machine leaves the slot as it was.
    EXPECT_EQ(f.model->m_pTaskMachine.get(), save);
    // links is declared after the fixture and so is destroyed before it. Closing the port and
    // clearing the factory here keeps the model from holding a pointer to a dead object.
    f.model->m_port.Close();
    f.model->m_port.SetLinkFactory(nullptr);
}

}  // namespace
