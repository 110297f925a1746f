// Allocation policies: the stand-in's containers allocate on their own, so the set allocator is only a name that
// code may pass as the engine's containers take it.
#pragma once

class FDefaultSetAllocator
{
};
