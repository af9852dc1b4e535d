#pragma once
#include <memory>

#include "engine/IStateMachine.h"

class CModel;

// Builds the contact machine for the model's constructor.
std::unique_ptr<IContactStateMachine> CreateContactStateMachine(CModel& model);
