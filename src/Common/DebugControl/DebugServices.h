// STAND-IN for the debug facilities: no notice is ever set, so nothing is drawn.
#pragma once
void DrawDebugNotice();
