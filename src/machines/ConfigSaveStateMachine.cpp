/*
 * Formats the read command and chains the states that copy the unit's memory into the machine's
 * image. The chain finds the speed, reads one region per loop pass and ends after a short delay;
 * GetData then hands out the result.
 */
#include "machines/ConfigSaveStateMachine.h"

#include <memory>

#include "text/Checksum.h"
#include "text/Format.h"

std::string FormatReadCommand(WORD address, std::uint8_t count) {
    // 64 bytes at 0x0040 sum to 00+40+40 = 0x80, so the checksum is 0x80 and the command
    // "#ER00404080;".
    const unsigned sum = (address >> 8) + (address & 0xFF) + count;
    return Format("%s%04X%02X%02X;", "#ER", unsigned{address}, unsigned{count}, unsigned{ChecksumOfSum(sum)});
}

CConfigSaveStateMachine::CConfigSaveStateMachine(CModel& model)
    : CStateMachine(this, model, kTimerId),
      m_determineSpeed(this, "DetermineSpeedState", &m_initializeLoop),
      m_initializeLoop(this, "InitializeLoopVariableState", &m_testLoop),
      m_loopBody(this, "ConfigSavePicPromLoopBodyState", &m_incrementLoop),
      m_incrementLoop(this, "IncrementLoopVariableState", &m_testLoop),
      m_testLoop(this, "TestLoopConditionState", &m_loopBody, &m_delayFinishProgress),
      m_delayFinishProgress(this, "DelayFinishProgressState", &m_finalState, 700) {}

BOOL CConfigSaveStateMachine::Start() {
    if (!IsFinishedState()) return FALSE;
    DWORD total = 0;
    for (const MemoryRegion& region : kRegions) total += region.length;
    m_model->ProgressPosition.Set(0);
    m_model->ProgressRange.Set(total);
    return CStateHost::Start(&m_determineSpeed);
}

// Null beyond the image. Whether the byte has been read is not checked, so callers must wait for a
// successful run.
const std::uint8_t* CConfigSaveStateMachine::GetData(WORD address) const {
    return address < kConfigMemorySize ? &m_image[address] : nullptr;
}

IConfigSaveStateMachine* CreateConfigSaveMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CConfigSaveStateMachine>(model); });
}
