#include "Version.h"

// Keeps the version in the core library so every program reports the same one.
const char* GetProgramVersionText() { return J3_VERSION_TEXT; }
