#pragma once
#include <functional>
#include <string>

#include "platform/Result.h"
#include "platform/Types.h"

// How owners and the model drive a machine. Concrete machine interfaces add their start
// operations after these.
class IStateMachine {
public:
    virtual ~IStateMachine() = default;
    // Marks the run cancelled by the user; it ends at its next send. FALSE when already finished.
    virtual BOOL Cancel() = 0;
    // The same for another reason: a signal, or a time-out of the one who waits for the run.
    virtual BOOL CancelWith(const CResult& why) = 0;
    virtual BOOL IsFinished() const = 0;
    // Task machines: clears the model's task slot, which destroys the machine. The contact
    // machine belongs to the model for the whole run and ignores it.
    virtual void Release() = 0;
    virtual LRESULT OnSerialEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) = 0;
    virtual LRESULT OnTimer(UINT msg, WPARAM timerId, LPARAM lParam, BOOL& handled) = 0;
    // The outcome of the last run (0 success), kept until the next start; what a task machine
    // also announces with MachineFinished. The contact machine announces nothing: ask it here.
    virtual const CResult& GetResult() const = 0;
    // The port's device went away under the run: it ends at once with `loss`, instead of
    // waiting for a unit that cannot answer. Nothing when finished. The machine may be
    // released by its owner inside.
    virtual void EndOnLostPort(const CResult& loss) = 0;
};

class IContactStateMachine : public IStateMachine {
public:
    // Both restart the machine from any state.
    virtual BOOL ClosePort() = 0;
    virtual BOOL Connect() = 0;
    // Only when finished: reads the revisions again over the open port.
    virtual BOOL QueryRevisions() = 0;
    // Receives the machine's trace and status lines (a terminal shows the trace); none by
    // default, as on the desktop, which has no place for them.
    virtual void SetTraceSink(std::function<void(const std::string&)> sink) = 0;
};
