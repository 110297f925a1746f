// The stand-in core's own test controls behind the shared file-step seam.
#include "FileSteps.h"
#include "CoreStandIn.h"

namespace KvFileSteps
{
void FailAfter(int32 Steps)
{
	CoreStandIn::FailFileStepsAfter(Steps);
}

int32 Taken()
{
	return CoreStandIn::FileStepsTaken();
}

double SecondsSlept()
{
	return CoreStandIn::SecondsSleptByFileCalls();
}
}
