#pragma once

#include "KvPlatform.h"

/** Settings the test changes at will; read afresh by the code under test. */
class FTestSettings : public IKvSettingsSource
{
public:
	FKvSettings Settings;

	virtual FKvSettings Read() const override { return Settings; }
	virtual bool ReadDebug() const override { return Settings.bDebug; }
};
