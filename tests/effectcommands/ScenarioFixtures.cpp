// The scenario tests' fixtures (a data folder with a loose "vek" folder, a scenario task
// without a controller), shared with this program.
#include "scenario/ScenarioSupport.cpp"
