/*
 * Collects the bytes to restore into runs, formats their write commands and chains the states that
 * carry them to the unit. SetByte must have delivered the data before Start, which adds up the run
 * lengths for the progress range. The chain then finds the speed, turns the text terminal off,
 * writes one run per loop pass, resets the unit and puts its speed back.
 */
#include "machines/ConfigRestoreStateMachine.h"

#include "text/Checksum.h"
#include "text/Format.h"
#include "text/Hex.h"

std::string FormatWriteCommand(WORD address, const std::uint8_t* data, std::uint8_t count) {
    // Address 0x0140 with the data 10 20 sums to 01+40+02+10+20 = 0x73, so the checksum is 0x8D
    // and the command "#EW01400210208D;".
    unsigned sum = (address >> 8) + (address & 0xFF) + count;
    std::string command = Format("%s%04X%02X", "#EW", unsigned{address}, unsigned{count});
    command.reserve(command.size() + 2 * size_t{count} + 3);
    for (unsigned i = 0; i < count; ++i) {
        AppendHexByte(command, data[i]);
        sum += data[i];
    }
    AppendHexByte(command, ChecksumOfSum(sum));
    command += ';';
    return command;
}

CConfigRestoreStateMachine::CConfigRestoreStateMachine(CModel& model)
    : CStateMachine(this, model, kTimerId),
      m_determineSpeed(this, "DetermineSpeedState", &m_textTerminalOff),
      m_textTerminalOff(this, "TextTerminalOffState", &m_initializeLoop),
      m_initializeLoop(this, "InitializeLoopVariableState", &m_testLoop),
      m_loopBody(this, "ConfigRestorePicPromLoopBodyState", &m_incrementLoop),
      m_incrementLoop(this, "IncrementLoopVariableState", &m_testLoop),
      m_testLoop(this, "TestLoopConditionState", &m_loopBody, &m_saveSpeed),
      m_saveSpeed(this, "SaveRS232SpeedState", &m_resetMcu),
      m_resetMcu(this, "ResetMcuState", &m_delayFinishProgress),
      m_delayFinishProgress(this, "DelayFinishProgressState", &m_determineSpeedAfterReset, 700),
      m_determineSpeedAfterReset(this, "DetermineSpeedState", &m_restoreSpeed),
      m_restoreSpeed(this, "RestoreRS232SpeedState", &m_finalState) {}

void CConfigRestoreStateMachine::SetByte(DWORD address, std::uint8_t value) {
    if (address >= kConfigRestoreMemorySize) return;
    const auto page = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address & 0xFF);
    // Only the next address in the same page extends a run: 0x00FE and 0x00FF share one, 0x0100
    // opens another. A repeated address also opens a new run, so it is written again, after the
    // earlier value.
    const bool extends = m_currentRun != nullptr && m_currentRun->page == page && m_currentRun->last != 0xFF &&
                         low == m_currentRun->last + 1;
    if (!extends) {
        auto run = std::make_unique<ConfigRun>();
        run->page = page;
        run->first = low;
        m_currentRun = run.get();
        m_runs.push_back(std::move(run));
    }
    m_currentRun->data[low] = value;
    m_currentRun->last = low;
}

BOOL CConfigRestoreStateMachine::Start() {
    if (!IsFinishedState()) return FALSE;
    // Must equal the sum of all the block counts that AdvanceBlock adds, or the progress would not
    // end at its range.
    DWORD total = 0;
    for (const auto& run : m_runs) total += run->Length();
    m_model->ProgressPosition.Set(0);
    m_model->ProgressRange.Set(total);
    return CStateHost::Start(&m_determineSpeed);
}

IConfigRestoreStateMachine* CreateConfigRestoreMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CConfigRestoreStateMachine>(model); });
}
