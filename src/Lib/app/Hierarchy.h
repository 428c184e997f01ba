// Debug-naming base of the engine's object families (task nodes, task works, device
// resources). It carries no state; classes take it as a virtual base so that every
// object of a family shares the one base subobject.
#pragma once

class CDebugHierarchy {
public:
    virtual ~CDebugHierarchy() = default;
};
