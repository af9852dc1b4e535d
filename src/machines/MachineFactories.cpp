#include "machines/MachineFactories.h"

// UNFINISHED: the contact machine is not built yet; the model treats a missing one as
// "no machine" and drops serial events and timers.
std::unique_ptr<IContactStateMachine> CreateContactStateMachine(CModel&) { return nullptr; }
