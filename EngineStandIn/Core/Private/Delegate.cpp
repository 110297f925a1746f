#include "Delegates/Delegate.h"

uint64 FDelegateHandle::GenerateNewID()
{
	// Handles are made on the game thread only; 0 stays reserved for "no binding".
	static uint64 NextID = 0;
	return ++NextID;
}
