/*
 * Drives the model's contact and task machine slots with fakes that count what reaches them. A
 * test fills the slots, has the model route, release, create or adopt, and then reads the
 * counters, which belong to the fixture and stay readable after a machine is gone. Messages go to
 * the contact machine while it runs, otherwise to a running task machine. A task machine gives up
 * its slot only once it has finished, and some empty the slot themselves while being released.
 */
#include <memory>

#include "ModelTestSupport.h"

namespace {

class ModelMachinesTest : public ModelTest {
protected:
    // Filling a slot destroys the fake that was in it and so raises its destroyed count. Tests
    // that install again and then check destructions clear the counters after this call.
    void Install(bool contactFinished, bool haveTask, bool taskFinished) {
        model->m_pContactMachine = std::make_unique<CFakeMachine>(contact, contactFinished);
        model->m_pTaskMachine.reset();
        if (haveTask) model->m_pTaskMachine = std::make_unique<CFakeMachine>(task, taskFinished);
    }
    // Members, so they outlive the machines the model destroys at the end of a test.
    MachineCalls contact, task, next;
    // Counts destructions of CSelfReleasingMachine, which does not use a MachineCalls.
    int destroyed = 0;
};

TEST_F(ModelMachinesTest, RoutesToTheContactMachineFirstThenTheTaskMachine) {
    enum Target { None, Contact, Task };
    const struct {
        const char* name;
        bool contactFinished, haveTask, taskFinished;
        Target target;
    } cases[] = {
        {"contact running, task running", false, true, false, Contact},
        {"contact running, no task", false, false, false, Contact},
        {"contact finished, task running", true, true, false, Task},
        {"contact finished, task finished", true, true, true, None},
        {"contact finished, no task", true, false, false, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before Install, so destroyed may include the previous case's fakes; only events
        // and timers are read here.
        contact = task = MachineCalls{};
        Install(c.contactFinished, c.haveTask, c.taskFinished);
        EXPECT_EQ(model->IsIdle(), c.target == None);
        EXPECT_EQ(model->RouteSerialEvent(WM_APP + 16, 1, 0), c.target != None);
        EXPECT_EQ(model->RouteTimer(WM_TIMER, 23, 0), c.target != None);
        // One serial event and one timer were routed, so the chosen machine shows 2 and the other
        // 0.
        EXPECT_EQ(contact.serialEvents + contact.timers, c.target == Contact ? 2 : 0);
        EXPECT_EQ(task.serialEvents + task.timers, c.target == Task ? 2 : 0);
    }
}

TEST_F(ModelMachinesTest, WithoutAContactMachineMessagesAreDropped) {
    model->m_pContactMachine.reset();
    model->m_pTaskMachine = std::make_unique<CFakeMachine>(task, false);
    // A running task machine keeps the model busy even without a contact machine, although no
    // message reaches it.
    EXPECT_FALSE(model->IsIdle());
    EXPECT_FALSE(model->RouteSerialEvent(WM_APP + 16, 1, 0));
    EXPECT_FALSE(model->RouteTimer(WM_TIMER, 6, 0));
    EXPECT_EQ(task.serialEvents + task.timers, 0);
}

TEST_F(ModelMachinesTest, ReleaseFinishedMachineOnlyWhenNothingRuns) {
    Install(false, true, true);
    model->ReleaseFinishedMachine();  // the contact machine runs
    EXPECT_EQ(task.releases, 0);
    ASSERT_NE(model->m_pTaskMachine, nullptr);

    Install(true, true, false);
    model->ReleaseFinishedMachine();  // the task machine runs
    EXPECT_EQ(task.releases, 0);
    ASSERT_NE(model->m_pTaskMachine, nullptr);

    Install(true, true, true);
    // Drops the counts of the fakes that the repeated Install calls replaced. Without this,
    // task.destroyed would read 3 below instead of 1.
    contact = task = MachineCalls{};
    model->ReleaseFinishedMachine();
    EXPECT_EQ(task.releases, 1);
    EXPECT_EQ(task.destroyed, 1);
    EXPECT_EQ(model->m_pTaskMachine, nullptr);
    // The contact machine has finished too, but it keeps its slot.
    EXPECT_EQ(contact.destroyed, 0);

    model->ReleaseFinishedMachine();  // no task machine: nothing
    EXPECT_EQ(task.releases, 1);
}

TEST_F(ModelMachinesTest, NewTaskMachineReplacesOnlyAFinishedOne) {
    int built = 0;
    auto make = [&] {
        // Shows whether the factory was run at all: while a task machine runs, it must not even be
        // asked.
        ++built;
        return std::make_unique<CFakeMachine>(next, false);
    };

    Install(false, true, false);  // a task machine still runs
    EXPECT_EQ(model->CreateTaskMachine(make), nullptr);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(task.destroyed, 0);

    // Finished, even while the contact machine polls: released and replaced.
    Install(false, true, true);
    contact = task = MachineCalls{};
    CFakeMachine* created = model->CreateTaskMachine(make);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, model->m_pTaskMachine.get());
    EXPECT_EQ(task.releases, 1);
    EXPECT_EQ(task.destroyed, 1);

    // A machine that cannot be built leaves the slot empty.
    static_cast<CFakeMachine*>(model->m_pTaskMachine.get())->m_finished = true;
    // The fake created above has just been marked finished, otherwise the model would refuse
    // before calling this factory. The old machine is gone by the time the null result comes back.
    EXPECT_EQ(model->CreateTaskMachine([] { return std::unique_ptr<CFakeMachine>(); }), nullptr);
    EXPECT_EQ(model->m_pTaskMachine, nullptr);
}

TEST_F(ModelMachinesTest, AdoptingNeverReplacesARunningTaskMachine) {
    Install(true, true, false);
    auto* running = model->m_pTaskMachine.get();
    // A refusal returns null, not the machine that holds the slot.
    EXPECT_EQ(model->AdoptTaskMachine(std::make_unique<CFakeMachine>(next, false)), nullptr);
    EXPECT_EQ(model->m_pTaskMachine.get(), running);
    EXPECT_EQ(task.destroyed, 0);
    EXPECT_EQ(task.releases, 0);
    EXPECT_EQ(next.destroyed, 1);  // the newcomer is dropped
}

TEST_F(ModelMachinesTest, AdoptingATaskMachineReleasesTheFinishedOne) {
    Install(true, true, true);
    // The newcomer is finished as well, so the null adoption below can release it in turn and
    // leave the slot empty.
    auto* adopted = model->AdoptTaskMachine(std::make_unique<CFakeMachine>(next, true));
    EXPECT_EQ(task.releases, 1);
    EXPECT_EQ(adopted, model->m_pTaskMachine.get());
    EXPECT_EQ(model->AdoptTaskMachine(std::unique_ptr<CFakeMachine>()), nullptr);
    EXPECT_EQ(model->m_pTaskMachine, nullptr);
    EXPECT_EQ(next.destroyed, 1);
}

// Real task machines clear the model's slot themselves when released.
class CSelfReleasingMachine final : public IStateMachine {
public:
    CSelfReleasingMachine(CModel& model, int& destroyed) : m_model(model), m_destroyed(destroyed) {}
    ~CSelfReleasingMachine() override { ++m_destroyed; }
    BOOL Cancel() override { return FALSE; }
    BOOL IsFinished() const override { return TRUE; }
    // Destroys this object from within its own method, so nothing here may touch a member after
    // the reset, and the caller must not destroy it a second time.
    void Release() override { m_model.m_pTaskMachine.reset(); }
    LRESULT OnSerialEvent(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    BOOL CancelWith(const CResult&) override { return FALSE; }
    const CResult& GetResult() const override { return m_result; }
    void EndOnLostPort(const CResult&) override {}
    CModel& m_model;
    CResult m_result;
    // Refers to a counter outside the object, because the test reads it after the object is gone.
    int& m_destroyed;
};

TEST_F(ModelMachinesTest, MachineThatClearsItsOwnSlotIsDestroyedOnce) {
    // Leaves the task slot empty for the self-releasing machine.
    Install(true, false, false);
    model->m_pTaskMachine = std::make_unique<CSelfReleasingMachine>(*model, destroyed);
    model->ReleaseFinishedMachine();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(model->m_pTaskMachine, nullptr);

    // The same rule on the create path: the old machine empties the slot during its release, and
    // the count goes from 1 to 2, not 3.
    model->m_pTaskMachine = std::make_unique<CSelfReleasingMachine>(*model, destroyed);
    EXPECT_NE(model->CreateTaskMachine([&] { return std::make_unique<CFakeMachine>(next, false); }), nullptr);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ModelMachinesTest, MachinesGoBeforeTheModelsValues) {
    Install(true, true, true);
    contact = task = MachineCalls{};
    // Destroys both machines along with the model; the counters are members of the fixture and can
    // still be read.
    model.reset();
    EXPECT_EQ(contact.destroyed, 1);
    EXPECT_EQ(task.destroyed, 1);
}

}  // namespace
