#pragma once
#include <memory>

#include "model/ICaptureImageStateMachine.h"
#include "model/IConfigRestoreStateMachine.h"
#include "model/IConfigSaveStateMachine.h"
#include "model/ILoaderStateMachine.h"
#include "model/IStateMachine.h"

class CModel;

// What the model builds its machines with. The model knows the machines only by their
// interfaces; the machines library gives the J3's factory (J3MachineFactory() in
// machines/MachineFactories.h), which every program hands to its model.
class IMachineFactory {
public:
    virtual ~IMachineFactory() = default;
    // The contact machine, built once by the model's constructor.
    virtual std::unique_ptr<IContactStateMachine> CreateContactMachine(CModel& model) = 0;
    // Task machines: each builds into the model's task slot (CModelBase::CreateTaskMachine)
    // and returns it; null while another task machine runs.
    virtual ICaptureImageStateMachine* CreateCaptureImageMachine(CModel& model) = 0;
    virtual IConfigSaveStateMachine* CreateConfigSaveMachine(CModel& model) = 0;
    virtual IConfigRestoreStateMachine* CreateConfigRestoreMachine(CModel& model) = 0;
    // kind CModel::LOADER_MCU, LOADER_SVGA or LOADER_FPGA (with its slot); null for another.
    virtual ILoaderStateMachine* CreateLoaderMachine(CModel& model, int kind, int slot) = 0;
};
