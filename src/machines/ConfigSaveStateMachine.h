#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SharedStates.h"
#include "machines/ConfigAnswer.h"
#include "model/IConfigSaveStateMachine.h"
#include "text/Checksum.h"
#include "text/Hex.h"
#include "text/MessageTable.h"

// The read command for a block: "#ER", address, count and a checksum that makes the three sum
// to 0 modulo 256.
std::string FormatReadCommand(WORD address, std::uint8_t count);

// Reads the memory in blocks of up to 64 bytes; each answer carries its own checksum and is
// stored straight into the machine's image.
template <class T>
class CReadPicPromState : public CCommandResponseRetryState<T> {
public:
    CReadPicPromState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 2000, "", J3_E_NO_READ_EEPROM_RESPONSE) {}

    // Each region starts at its own first byte; the progress position is not reset here.
    void Execute() override {
        m_bytesDone = 0;
        NextRead();
    }
    void OnValidResponse() override {
        AdvanceBlock();
        NextRead();
    }
    // A resend repeats the command of the block that went unanswered.
    BOOL IsValidResponse() override {
        const std::string& command = this->m_command;
        const std::string_view answer = AnswerAfterTextLines(this->Host().m_response);
        // The command always has 12 characters; an answer has the same frame with the data between
        // count and checksum, so 12 is also its shortest length.
        if (command.size() != 12 || answer.size() < 12) return FALSE;
        for (size_t i = 0; i < 9; ++i)
            if (AsciiUpper(answer[i]) != AsciiUpper(command[i])) return FALSE;
        // The count is taken from the command, whose first nine characters the answer has just
        // matched. It fixes the exact answer length: 64 bytes make 12 + 128 = 140 characters.
        std::uint8_t high = 0, low = 0, count = 0;
        if (!ReadHexByte(command, 3, high) || !ReadHexByte(command, 5, low) || !ReadHexByte(command, 7, count))
            return FALSE;
        // Keeps the store below within the block that NextRead checked against the image size.
        if (count > 64 || count > m_blockCount) return FALSE;
        if (answer.size() != 12 + 2 * static_cast<size_t>(count)) return FALSE;
        unsigned sum = unsigned{high} + low + count;
        std::uint8_t* target = m_destination + m_bytesDone;
        for (unsigned i = 0; i < count; ++i) {
            std::uint8_t value = 0;
            if (!ReadHexByte(answer, 9 + 2 * size_t{i}, value)) return FALSE;
            // Stored before the checksum is known. A rejected answer leaves its bytes in the
            // image, but m_bytesDone has not moved, so the accepted answer to a resend overwrites
            // them.
            target[i] = value;
            sum += value;
        }
        std::uint8_t checksum = 0;
        if (!ReadHexByte(answer, 9 + 2 * size_t{count}, checksum)) return FALSE;
        return ChecksumHolds(sum + checksum);
    }

    virtual void AdvanceBlock() {
        CModel& model = this->Model();
        model.ProgressPosition.Set(model.ProgressPosition.Get() + m_blockCount);
        m_bytesDone += m_blockCount;
    }

    std::uint8_t m_blockCount = 0;
    DWORD m_regionLength = 0;
    DWORD m_bytesDone = 0;
    // Start of the region inside the machine's image, not of the current block; null when the
    // region starts outside the image.
    std::uint8_t* m_destination = nullptr;
    WORD m_regionStart = 0;

private:
    void NextRead() {
        if (m_bytesDone >= m_regionLength) {
            this->OnSuccess();
            return;
        }
        const WORD address = static_cast<WORD>(m_regionStart + m_bytesDone);
        const DWORD left = m_regionLength - m_bytesDone;
        // At most 64, so the narrowing to a byte loses nothing. A region of 0x1000 bytes takes 64
        // reads.
        m_blockCount = static_cast<std::uint8_t>(left < 64 ? left : 64);
        // Checked before the command goes out, since the answer is written straight to memory. A
        // null destination fails the run in the same way.
        if (DWORD{address} + m_blockCount > kConfigMemorySize || m_destination == nullptr) {
            this->Fail(J3_E_INVALID_EEPROM_ADDRESS);
            return;
        }
        this->m_command = FormatReadCommand(address, m_blockCount);
        this->Send();
    }
};

// The loop body: one region of the machine's table per pass.
template <class T>
class CConfigSavePicPromLoopBodyState : public CReadPicPromState<T> {
public:
    using CReadPicPromState<T>::CReadPicPromState;

    // Sets the address on the unit and the place in the image from the same region start, so an
    // image index equals a memory address.
    void Initialize() override {
        T& machine = *this->m_machine;
        const auto& region = machine.Region(machine.LoopVariable());
        this->m_regionStart = region.start;
        this->m_destination = machine.ImageAt(region.start);
        this->m_regionLength = region.length;
        CReadPicPromState<T>::Initialize();
    }
};

// Owns the image and the loop index of one save. The shared loop states step through kRegions by
// way of LoopVariable and TestLoopCondition.
class CConfigSaveStateMachine final : public CStateMachine<CConfigSaveStateMachine, IConfigSaveStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 10;

    struct MemoryRegion {
        WORD start;
        WORD length;
    };
    // One region, 4096 bytes from address 0. The loop limit and the progress range both follow
    // from this table, so an added region needs no other change there; it must lie within
    // kConfigMemorySize or the run fails.
    static constexpr std::array<MemoryRegion, 1> kRegions{{{0x000, 0x1000}}};

    explicit CConfigSaveStateMachine(CModel& model);

    BOOL Start() override;
    const std::uint8_t* GetData(WORD address) const override;

    int& LoopVariable() { return m_loopVariable; }
    bool TestLoopCondition() const {
        return m_loopVariable >= 0 && static_cast<size_t>(m_loopVariable) < kRegions.size();
    }
    const MemoryRegion& Region(int index) const { return kRegions[static_cast<size_t>(index)]; }
    std::uint8_t* ImageAt(WORD address) { return address < kConfigMemorySize ? &m_image[address] : nullptr; }

private:
    using Self = CConfigSaveStateMachine;

    int m_loopVariable = 0;
    std::array<std::uint8_t, kConfigMemorySize> m_image;  // filled by the reads
    CDetermineSpeedState<Self> m_determineSpeed;
    CInitializeLoopVariableState<Self> m_initializeLoop;
    CConfigSavePicPromLoopBodyState<Self> m_loopBody;
    CIncrementLoopVariableState<Self> m_incrementLoop;
    CTestLoopConditionState<Self> m_testLoop;
    CDelayState<Self> m_delayFinishProgress;
};

// Puts a new save machine in the model's task slot; null while another task machine runs.
IConfigSaveStateMachine* CreateConfigSaveMachine(CModel& model);
