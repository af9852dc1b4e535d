#pragma once
#include "machines/MachineFactories.h"
#include "platform/SettingsBackend.h"
#include "support/ModelFixture.h"
#include "ui/QtMessageLoop.h"

// A model on the Qt loop (real time: FTP completions and timers arrive as they do in the
// program), with settings in memory, scripted message boxes and a frame window for its lines.
struct CQtModelFixture {
    CQtMessageLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    CModel model{settings, J3MachineFactory()};
    CTestFrame frame{model};
};
