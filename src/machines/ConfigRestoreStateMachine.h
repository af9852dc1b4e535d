#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SharedStates.h"
#include "machines/ConfigAnswer.h"
#include "model/IConfigRestoreStateMachine.h"
#include "text/Checksum.h"
#include "text/Hex.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

// Consecutive addresses within one 256-byte page, as the file gave them.
struct ConfigRun {
    // The data is indexed by the low address byte, not by the offset in the run: a run from 0x0120
    // to 0x0122 uses data[0x20] to data[0x22]. Entries outside first to last are not sent.
    std::uint8_t page = 0;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::array<std::uint8_t, 256> data;
    ConfigRun() { data.fill(0xFF); }
    DWORD Start() const { return DWORD{page} * 256 + first; }
    // Both ends count, so a single byte has length 1 and a full page 256, which is why the result
    // is wider than a byte.
    DWORD Length() const { return DWORD{last} - first + 1; }
};

// The write command for a block: "#EW", address, count, the data and a checksum that makes
// them all sum to 0 modulo 256.
std::string FormatWriteCommand(WORD address, const std::uint8_t* data, std::uint8_t count);

template <class T>
class CWritePicPromState : public CCommandResponseRetryState<T> {
public:
    CWritePicPromState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 2000, "", J3_E_NO_WRITE_EEPROM_RESPONSE) {}

    void Execute() override {
        m_bytesDone = 0;
        NextWrite();
    }
    void OnValidResponse() override {
        AdvanceBlock();
        NextWrite();
    }
    // The answer echoes "#EW", address and count, with a checksum over those three.
    BOOL IsValidResponse() override {
        const std::string& command = this->m_command;
        const std::string_view answer = AnswerAfterTextLines(this->Host().m_response);
        // Twelve characters are "#EW", four address digits, two count digits, two checksum digits
        // and the terminator. The first nine must match the command, so an answer to another block
        // is not taken for this one.
        if (answer.size() != 12 || command.size() < 9) return FALSE;
        for (size_t i = 0; i < 9; ++i)
            if (AsciiUpper(answer[i]) != AsciiUpper(command[i])) return FALSE;
        unsigned sum = 0;
        // Sums the byte pairs at 3, 5, 7 and 9. For 64 bytes at 0x0140 the answer carries 01+40+40
        // = 0x81 and the checksum 7F, together 0x100, which is 0 modulo 256.
        for (size_t at = 3; at < 11; at += 2) {
            std::uint8_t value = 0;
            if (!ReadHexByte(answer, at, value)) return FALSE;
            sum += value;
        }
        return ChecksumHolds(sum);
    }

    virtual void OnBlocksDone() { this->Next(); }
    virtual void AdvanceBlock() {
        CModel& model = this->Model();
        model.ProgressPosition.Set(model.ProgressPosition.Get() + m_blockCount);
        m_bytesDone += m_blockCount;
    }

    std::uint8_t m_blockCount = 0;
    DWORD m_runLength = 0;
    DWORD m_bytesDone = 0;
    // Not owned: points into the run's data, which the machine keeps.
    const std::uint8_t* m_source = nullptr;
    WORD m_runStart = 0;

private:
    void NextWrite() {
        // Also ends the state at once for a length of 0, without sending anything.
        if (m_bytesDone >= m_runLength) {
            OnBlocksDone();
            return;
        }
        const WORD address = static_cast<WORD>(m_runStart + m_bytesDone);
        const DWORD left = m_runLength - m_bytesDone;
        // A run of 150 bytes goes out as 64, 64 and 22.
        m_blockCount = static_cast<std::uint8_t>(left < 64 ? left : 64);
        // A block may end exactly at the memory size but not beyond it; the check comes before
        // anything of the block is sent.
        if (DWORD{address} + m_blockCount > kConfigRestoreMemorySize || m_source == nullptr) {
            this->Fail(J3_E_INVALID_EEPROM_ADDRESS);
            return;
        }
        this->m_command = FormatWriteCommand(address, m_source + m_bytesDone, m_blockCount);
        this->Send();
    }
};

// The loop body: one run per pass.
template <class T>
class CConfigRestorePicPromLoopBodyState : public CWritePicPromState<T> {
public:
    using CWritePicPromState<T>::CWritePicPromState;

    // The index has passed TestLoopCondition before this state is entered; Run itself does not
    // check it.
    void Initialize() override {
        const ConfigRun& run = this->m_machine->Run(this->m_machine->LoopVariable());
        this->m_runStart = static_cast<WORD>(run.Start());
        this->m_runLength = run.Length();
        this->m_source = &run.data[run.first];
        CWritePicPromState<T>::Initialize();
    }
};

// Remembers the line speed before the unit is reset.
template <class T>
class CSaveRS232SpeedState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        // Read here because the reset may bring the unit back at another speed, and the search
        // that follows may then change the port's.
        this->m_machine->SavedSpeed() = this->Model().m_port.GetSpeed();
        this->Next();
    }
};

// "#RST;" and the wait for the unit to restart; no answer is read.
template <class T>
class CResetMcuState : public CCommandDelayState<T> {
public:
    CResetMcuState(T* machine, const char* name, CState<T>* next)
        : CCommandDelayState<T>(machine, name, next, 20000, "#RST;") {}
    void Execute() override {
        // Rounded to whole seconds: (20000 + 500) / 1000 shows 20.
        this->Host().DisplayStatus(IDS_WAITING_FOR_RESET, (this->m_delay + 500) / 1000);
        CCommandDelayState<T>::Execute();
    }
};

// A unit that came back at another speed is asked to return to the saved one.
template <class T>
class CRestoreRS232SpeedState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        CModel& model = this->Model();
        const DWORD current = model.m_port.GetSpeed();
        const DWORD saved = this->m_machine->SavedSpeed();
        this->Host().Trace("%s from %u to %u", this->m_name, current, saved);
        if (current != saved) {
            // The unit is asked first, while the port still runs at the speed the unit listens to;
            // switching the port first would send the request at a speed it does not expect.
            model.RequestUnitSpeed(saved);
            model.ChangePortSpeed(saved);
        }
        this->Next();
    }
};

// Holds the data and the states of one restore. The shared loop states work on it through
// LoopVariable and TestLoopCondition, the loop body through Run, and the two speed states through
// SavedSpeed.
class CConfigRestoreStateMachine final : public CStateMachine<CConfigRestoreStateMachine, IConfigRestoreStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 11;

    explicit CConfigRestoreStateMachine(CModel& model);

    void SetByte(DWORD address, std::uint8_t value) override;
    BOOL Start() override;

    int& LoopVariable() { return m_loopVariable; }
    bool TestLoopCondition() const {
        return m_loopVariable >= 0 && static_cast<size_t>(m_loopVariable) < m_runs.size();
    }
    const ConfigRun& Run(int index) const { return *m_runs[static_cast<size_t>(index)]; }
    size_t RunCount() const { return m_runs.size(); }
    DWORD& SavedSpeed() { return m_savedSpeed; }

private:
    using Self = CConfigRestoreStateMachine;

    DWORD m_savedSpeed = 0;
    // Each run has its own allocation, so m_currentRun and the writer's source pointer stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<ConfigRun>> m_runs;
    int m_loopVariable = 0;
    // The run SetByte added to last, null before the first byte; owned by m_runs.
    ConfigRun* m_currentRun = nullptr;
    CDetermineSpeedState<Self> m_determineSpeed;
    CTextTerminalOffState<Self> m_textTerminalOff;
    CInitializeLoopVariableState<Self> m_initializeLoop;
    CConfigRestorePicPromLoopBodyState<Self> m_loopBody;
    CIncrementLoopVariableState<Self> m_incrementLoop;
    CTestLoopConditionState<Self> m_testLoop;
    CSaveRS232SpeedState<Self> m_saveSpeed;
    CResetMcuState<Self> m_resetMcu;
    CDelayState<Self> m_delayFinishProgress;
    CDetermineSpeedState<Self> m_determineSpeedAfterReset;
    CRestoreRS232SpeedState<Self> m_restoreSpeed;
};

// Puts a new restore machine in the model's task slot; null while another task machine runs.
IConfigRestoreStateMachine* CreateConfigRestoreMachine(CModel& model);
