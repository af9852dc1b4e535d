/*
 * Connects the model, which knows its machines by interface alone, to the concrete J3 machines.
 * The contact machine is returned as an owned object, while the task machines come from free
 * functions that return plain pointers, with ownership in the model's task slot.
 */
#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "machines/ContactStateMachine.h"
#include "machines/FpgaLoaderStateMachine.h"
#include "machines/MachineFactories.h"
#include "machines/McuLoaderStateMachine.h"
#include "machines/SvgaLoaderStateMachine.h"

namespace {

class CJ3MachineFactory final : public IMachineFactory {
public:
    std::unique_ptr<IContactStateMachine> CreateContactMachine(CModel& model) override {
        return std::make_unique<CContactStateMachine>(model);
    }
    ICaptureImageStateMachine* CreateCaptureImageMachine(CModel& model) override {
        // The leading :: is needed here and in the two methods below: without it the name would
        // find this method itself and recurse without end.
        return ::CreateCaptureImageMachine(model);
    }
    IConfigSaveStateMachine* CreateConfigSaveMachine(CModel& model) override {
        return ::CreateConfigSaveMachine(model);
    }
    IConfigRestoreStateMachine* CreateConfigRestoreMachine(CModel& model) override {
        return ::CreateConfigRestoreMachine(model);
    }
    // The slot matters for the FPGA loader alone.
    ILoaderStateMachine* CreateLoaderMachine(CModel& model, int kind, int slot) override {
        switch (kind) {
            case CModel::LOADER_MCU:
                return ::CreateMcuLoaderMachine(model);
            case CModel::LOADER_SVGA:
                return ::CreateSvgaLoaderMachine(model);
            case CModel::LOADER_FPGA:
                return ::CreateFpgaLoaderMachine(model, slot);
            default:
                return nullptr;
        }
    }
};

}  // namespace

IMachineFactory& J3MachineFactory() {
    // Built at the first call and shared by all callers; it holds no data.
    static CJ3MachineFactory factory;
    return factory;
}
