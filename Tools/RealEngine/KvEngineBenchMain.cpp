// The benchmark program on the engine's own Core.
#include "KvEngineProgram.h"

#include <benchmark/benchmark.h>

int main(int ArgC, char** ArgV)
{
	benchmark::Initialize(&ArgC, ArgV);
	if (benchmark::ReportUnrecognizedArguments(ArgC, ArgV))
	{
		return 1;
	}
	KvEngineStartUp();
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
