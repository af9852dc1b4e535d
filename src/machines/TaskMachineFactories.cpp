#include "machines/CaptureImageStateMachine.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "machines/McuLoaderStateMachine.h"

// The model's factories live beside the machines: the model's header cannot include them.

ICaptureImageStateMachine* CModel::CreateCaptureImageMachine() { return ::CreateCaptureImageMachine(*this); }

IConfigSaveStateMachine* CModel::CreateConfigSaveMachine() { return ::CreateConfigSaveMachine(*this); }

IConfigRestoreStateMachine* CModel::CreateConfigRestoreMachine() { return ::CreateConfigRestoreMachine(*this); }

ILoaderStateMachine* CModel::CreateLoaderMachine(int kind, int /*slot*/) {
    if (kind == LOADER_MCU) return ::CreateMcuLoaderMachine(*this);
    // UNFINISHED: the SVGA (4) and FPGA (5) loaders are not built yet, so they give null like
    // an unknown kind.
    ReleaseFinishedMachine();
    return nullptr;
}
