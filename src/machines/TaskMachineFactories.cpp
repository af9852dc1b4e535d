#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "machines/FpgaLoaderStateMachine.h"
#include "machines/McuLoaderStateMachine.h"
#include "machines/SvgaLoaderStateMachine.h"

// The model's factories live beside the machines: the model's header cannot include them.

ICaptureImageStateMachine* CModel::CreateCaptureImageMachine() { return ::CreateCaptureImageMachine(*this); }

IConfigSaveStateMachine* CModel::CreateConfigSaveMachine() { return ::CreateConfigSaveMachine(*this); }

IConfigRestoreStateMachine* CModel::CreateConfigRestoreMachine() { return ::CreateConfigRestoreMachine(*this); }

ILoaderStateMachine* CModel::CreateLoaderMachine(int kind, int slot) {
    ReleaseFinishedMachine();  // also when the kind or slot builds nothing
    switch (kind) {
        case LOADER_MCU:
            return ::CreateMcuLoaderMachine(*this);
        case LOADER_SVGA:
            return ::CreateSvgaLoaderMachine(*this);
        case LOADER_FPGA:
            return ::CreateFpgaLoaderMachine(*this, slot);
        default:
            ReleaseFinishedMachine();
            return nullptr;
    }
}
