#pragma once
#include <string>

#include "platform/Types.h"

// A revision answer is the prefix, then "AB.CD;" (decimal digits), possibly behind whole text
// lines (the unit's status lines). The value is AB*100+CD.
bool ParseRevisionAnswer(const std::string& response, const std::string& prefix, WORD& value);
