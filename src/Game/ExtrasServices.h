// STAND-IN for the extras part (its picture gallery and recollection room are not in the
// program yet): the title's extras entries come straight back to the title. Each keeps the
// name of the real part's first step, so that the real one replaces it one for one.
#pragma once
#include "Common/TaskSystem/TaskUtility.h"

STaskStepResult BeginAppendixPartCg(CTaskInfo* task);
STaskStepResult BeginAppendixPartRm(CTaskInfo* task);
