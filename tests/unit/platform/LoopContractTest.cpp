/*
 * Runs the shared loop contract tests against both loop classes.
 */
#include "platform/ThreadLoop.h"
#include "platform/VirtualLoop.h"
#include "support/LoopContract.h"

using CoreLoops = ::testing::Types<CVirtualLoop, CThreadLoop>;
INSTANTIATE_TYPED_TEST_SUITE_P(Core, LoopContract, CoreLoops);
