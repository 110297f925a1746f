// APlayerController: a human player's controller.
#pragma once

#include "GameFramework/Controller.h"
#include "Internationalization/Text.h"

class UPlayer;
class UNetConnection;

class ENGINE_API APlayerController : public AController
{
	DECLARE_STANDIN_CLASS(APlayerController, AController)

public:
	explicit APlayerController(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Leaves as every controller does; the player's connection closes. */
	virtual void Destroyed() override;

	/** Controlled on this machine (a listen server's own player). */
	bool IsLocalController() const;
	virtual UNetConnection* GetNetConnection() const override { return NetConnection; }
	/** The player's network address, empty when the player is not on a network connection. */
	FString GetPlayerNetworkAddress();
	/** Told before the server removes the player. */
	virtual void ClientWasKicked(const FText& KickReason);
	/** Runs console commands as this player (UPlayer::ConsoleCommand); empty without a player. */
	virtual FString ConsoleCommand(const FString& Command, bool bWriteToLog = true);

	/** Who drives the controller: a local player or a network connection. */
	UPlayer* Player;
	/** The connection, while the player is connected over the network. */
	UNetConnection* NetConnection;
};
