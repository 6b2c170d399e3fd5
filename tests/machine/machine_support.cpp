// The test group builds every tests/machine/*.cpp into test_machine; the harness that its tests
// share lives in tests/support and is compiled into the group through this file.
#include "machine_harness.cpp"
