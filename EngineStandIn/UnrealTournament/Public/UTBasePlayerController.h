// AUTBasePlayerController: the game's player controller base: chat, with its flood protection.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/PlayerController.h"

class AUTPlayerState;

class UNREALTOURNAMENT_API AUTBasePlayerController : public APlayerController
{
	DECLARE_STANDIN_CLASS(AUTBasePlayerController, APlayerController)

public:
	explicit AUTBasePlayerController(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Shows a chat line to this player; Speaker is null for a line of the server. */
	virtual void ClientSay(AUTPlayerState* Speaker, const FString& Message, FName Destination);
	/**
	 * The player says a line: the game mode (and its mutators) may refuse it, then the flood protection may
	 * drop it, then it is shown to its recipients: the team, the spectators (for a spectator), or everybody.
	 */
	virtual void ServerSay(const FString& Message, bool bTeamMessage);
	/**
	 * A remote administrator's console command, as it arrives at the server: run as this player's console command
	 * when the player is logged in as an administrator; otherwise refused with "Rcon not authenticated" in the
	 * player's chat.
	 */
	virtual void ServerRconExec(const FString& Command);
	virtual bool ServerRconExec_Validate(const FString& Command);
	virtual void ServerRconExec_Implementation(const FString& Command);

	/**
	 * The game's kick: the player is sent back to the hub it came from when bKickToHubIfPossible (shown the
	 * game's fixed text, not KickReason), otherwise shown KickReason; the controller goes a second later. A
	 * second call while one is under way does nothing.
	 */
	virtual void GuaranteedKick(const FText& KickReason, bool bKickToHubIfPossible = false);
	/** Sends the player back to its hub (or to the menu); with bKicked, shown the game's kick or idle text. */
	virtual void ClientReturnToLobby(bool bKicked = false, bool bIdle = false);
	virtual void ClientWasKicked(const FText& KickReason) override;
	/** Counts down a kick under way. */
	virtual void Tick(float DeltaSeconds) override;

	/** Chat throttle: the player is throttled until this real time. */
	float ChatOverflowTime;
	/** The last line went over the flood limit. */
	bool bOverflowed;
	FString LastChatMessage;

	/** A line shown to this player, as the stand-in records it. */
	struct FReceivedChat
	{
		FString SpeakerName;
		FString Message;
		FName Destination;
	};
	/** What this player has been shown, oldest first. */
	TArray<FReceivedChat> ReceivedChat;
	/** The text this player was shown on being kicked, as the stand-in records it; empty when never kicked. */
	FString KickTextShown;

private:
	/** Seconds until a kick under way removes the controller; negative when none is under way. */
	float KickCountdown;
	/** The game's flood rule: true when the line goes out; updates the throttle either way. */
	bool PassesFloodProtection(const FString& Message);
};
