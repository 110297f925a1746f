// UDemoNetConnection: the connection a demo recording is written through.
#pragma once

#include "Engine/NetConnection.h"

class ENGINE_API UDemoNetConnection : public UNetConnection
{
	DECLARE_STANDIN_CLASS(UDemoNetConnection, UNetConnection)

public:
	explicit UDemoNetConnection(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
