// The adventure tests' fixture, built into this program too: the map's commands and its task
// run under a real adventure task.
#include "adventure/AdventureFixture.cpp"
