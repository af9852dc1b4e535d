#pragma once
#include <functional>
#include <string>

#include "engine/SharedStates.h"
#include "model/IStateMachine.h"

// Opens the chosen port, finds the unit and its speed, tells what it is and what it runs,
// switches its text terminal off and reads the MCU, SVGA and FPGA revisions into the model.
// Owned by the model for the whole run.
class CContactStateMachine final : public CStateMachine<CContactStateMachine, IContactStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 23;

    explicit CContactStateMachine(CModel& model);

    BOOL ClosePort() override;
    BOOL Connect() override;
    BOOL QueryRevisions() override;
    void Release() override {}  // the model keeps this machine for the whole run

    void OnFinalState() override;
    // The desktop discards this machine's trace; a terminal front end may show it.
    void OnTrace(const std::string& text) override {
        if (m_traceSink) m_traceSink(text);
    }
    void SetTraceSink(std::function<void(const std::string&)> sink) override { m_traceSink = std::move(sink); }

    std::function<void(const std::string&)> m_traceSink;

    int& LoopVariable() { return m_fpgaIndex; }
    bool TestLoopCondition() const { return m_fpgaIndex < 5; }
    int FpgaSlot() const { return m_fpgaIndex; }

private:
    using Self = CContactStateMachine;

    int m_fpgaIndex = 0;
    CClosePortState<Self> m_closePort;
    COpenPortState<Self> m_openPort;
    CJ3EstablishContactState<Self> m_establishContact;
    CCheckFirmwareStatusState<Self> m_checkFirmwareStatus;
    CTextTerminalOffState<Self> m_textTerminalOff;
    CQueryRevisionState<Self> m_queryRevision;
    CIsSvgaSupportedState<Self> m_isSvgaSupported;
    CQuerySvgaRevisionState<Self> m_querySvgaRevision;
    CInitializeLoopVariableState<Self> m_initializeLoop;
    CQueryFpgaRevisionState<Self> m_queryFpgaRevision;
    CIncrementLoopVariableState<Self> m_incrementLoop;
    CTestLoopConditionState<Self> m_testLoop;
};
