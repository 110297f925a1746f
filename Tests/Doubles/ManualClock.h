#pragma once

#include "KvPlatform.h"

/** A clock that moves only when told to. */
class FManualClock : public IKvClock
{
public:
	double Time = 1000.0;

	virtual double Now() const override { return Time; }
	void Advance(double Seconds) { Time += Seconds; }
};
