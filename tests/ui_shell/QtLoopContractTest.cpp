#include "support/LoopContract.h"
#include "ui/QtMessageLoop.h"

INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, LoopContract, CQtMessageLoop);
