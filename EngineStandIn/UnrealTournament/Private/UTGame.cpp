// The game's classes and the parts of its rules that notify mutators.
#include "Engine/NetConnection.h"
#include "Engine/World.h"
#include "Logging/LogMacros.h"
#include "UObject/UnrealType.h"
#include "UnrealTournament.h"
#include "UTATypes.h"
#include "UTBaseGameMode.h"
#include "UTBasePlayerController.h"
#include "UTBot.h"
#include "UTCTFFlag.h"
#include "UTCTFFlagBase.h"
#include "UTCTFGameMode.h"
#include "UTCTFGameState.h"
#include "UTCarriedObject.h"
#include "UTDamageType.h"
#include "UTDemoRecSpectator.h"
#include "UTGameMode.h"
#include "UTGameSession.h"
#include "UTGameSessionNonRanked.h"
#include "UTGameState.h"
#include "UTLobbyGameMode.h"
#include "UTLobbyGameState.h"
#include "UTLobbyMatchInfo.h"
#include "UTMutator.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"
#include "UTReplicatedGameRuleset.h"
#include "UTTeamGameMode.h"
#include "UTTeamInfo.h"

DECLARE_LOG_CATEGORY_CLASS(LogChat, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogUTGameSession, Log, All)

namespace CarriedObjectState
{
// AUTCarriedObject starts at Home. UTStandIn::TakeFlag moves a flag to Held, DropFlag and a
// holder's logout move it to Dropped, and ReturnFlag and CaptureFlag put it back to Home.
const FName Home(TEXT("Home"));
const FName Held(TEXT("Held"));
const FName Dropped(TEXT("Dropped"));
const FName Delivered(TEXT("Delivered"));
}

namespace ChatDestinations
{
// ServerSay picks Team, Spectator or Local for a player's line; System marks the answer to a
// refused rcon command.
const FName Local(TEXT("Local"));
const FName Team(TEXT("Team"));
const FName Spectator(TEXT("Spectator"));
const FName System(TEXT("System"));
}

namespace MatchState
{
// These join the engine's own match states, such as the WaitingPostMatch that UTStandIn::EndMatch
// sets, and reach mutators the same way, through NotifyMatchStateChange.
const FName CountdownToBegin(TEXT("CountdownToBegin"));
const FName MatchEnteringOvertime(TEXT("MatchEnteringOvertime"));
const FName MatchIsInOvertime(TEXT("MatchIsInOvertime"));
const FName MatchIntermission(TEXT("MatchIntermission"));
const FName MapVoteHappening(TEXT("MapVoteHappening"));
}

namespace ELobbyMatchState
{
const FName Setup(TEXT("Setup"));
const FName Launching(TEXT("Launching"));
const FName InProgress(TEXT("InProgress"));
const FName Completed(TEXT("Completed"));
}

IMPLEMENT_STANDIN_CLASS(AUTTeamInfo, "/Script/UnrealTournament", "UTTeamInfo")
IMPLEMENT_STANDIN_CLASS(AUTPlayerState, "/Script/UnrealTournament", "UTPlayerState")
IMPLEMENT_STANDIN_CLASS(AUTBasePlayerController, "/Script/UnrealTournament", "UTBasePlayerController")
IMPLEMENT_STANDIN_CLASS(AUTPlayerController, "/Script/UnrealTournament", "UTPlayerController")
IMPLEMENT_STANDIN_CLASS(AUTDemoRecSpectator, "/Script/UnrealTournament", "UTDemoRecSpectator")
IMPLEMENT_STANDIN_CLASS(AUTBot, "/Script/UnrealTournament", "UTBot")
IMPLEMENT_STANDIN_CLASS(UUTDamageType, "/Script/UnrealTournament", "UTDamageType")
IMPLEMENT_STANDIN_CLASS(AUTCarriedObject, "/Script/UnrealTournament", "UTCarriedObject")
IMPLEMENT_STANDIN_CLASS(AUTCTFFlag, "/Script/UnrealTournament", "UTCTFFlag")
IMPLEMENT_STANDIN_CLASS(AUTCTFFlagBase, "/Script/UnrealTournament", "UTCTFFlagBase")
IMPLEMENT_STANDIN_CLASS(AUTGameState, "/Script/UnrealTournament", "UTGameState")
IMPLEMENT_STANDIN_CLASS(AUTCTFGameState, "/Script/UnrealTournament", "UTCTFGameState")
IMPLEMENT_STANDIN_CLASS(AUTMutator, "/Script/UnrealTournament", "UTMutator")
IMPLEMENT_STANDIN_CLASS(AUTGameSession, "/Script/UnrealTournament", "UTGameSession")
IMPLEMENT_STANDIN_CLASS(AUTGameSessionNonRanked, "/Script/UnrealTournament", "UTGameSessionNonRanked")
IMPLEMENT_STANDIN_CLASS(AUTBaseGameMode, "/Script/UnrealTournament", "UTBaseGameMode")
IMPLEMENT_STANDIN_CLASS_WITH_PROPERTIES(AUTGameMode, "/Script/UnrealTournament", "UTGameMode",
	[](UClass* Class)
	{
	STANDIN_PROPERTY(Class, UStrProperty, AUTGameMode, MapPrefix, CPF_None);
	STANDIN_PROPERTY(Class, UStrProperty, AUTGameMode, HubAddress, CPF_None);
	STANDIN_PROPERTY(Class, UStrProperty, AUTGameMode, HubKey, CPF_None);
})
IMPLEMENT_STANDIN_CLASS(AUTTeamGameMode, "/Script/UnrealTournament", "UTTeamGameMode")
IMPLEMENT_STANDIN_CLASS(AUTCTFGameMode, "/Script/UnrealTournament", "UTCTFGameMode")
IMPLEMENT_STANDIN_CLASS(AUTLobbyGameMode, "/Script/UnrealTournament", "UTLobbyGameMode")
IMPLEMENT_STANDIN_CLASS(AUTLobbyGameState, "/Script/UnrealTournament", "UTLobbyGameState")
IMPLEMENT_STANDIN_CLASS(AUTLobbyMatchInfo, "/Script/UnrealTournament", "UTLobbyMatchInfo")
IMPLEMENT_STANDIN_CLASS(AUTReplicatedGameRuleset, "/Script/UnrealTournament", "UTReplicatedGameRuleset")

namespace
{
/** The game modes are found by class path before anything else touches them, as loaded script classes are. */
struct FRegisterGameModes
{
	// The results of StaticClass() are dropped because the call itself is what matters.
	// GRegisterGameModes is a static object, so this runs at load time, and UTStandIn::GameModeFor
	// can then find the classes by path.
	FRegisterGameModes()
	{
		AUTGameMode::StaticClass();
		AUTTeamGameMode::StaticClass();
		AUTCTFGameMode::StaticClass();
		AUTLobbyGameMode::StaticClass();
	}
} GRegisterGameModes;

// Accepts a player state or a controller and reads the team through the player state. Other actors
// and null give 255, the value for no team, as does a player without a team.
uint8 TeamNumOf(const AActor* Actor)
{
	const AUTPlayerState* State = Cast<AUTPlayerState>(Actor);
	if (!State)
	{
		const AController* Controller = Cast<AController>(Actor);
		State = Controller ? Cast<AUTPlayerState>(Controller->PlayerState) : nullptr;
	}
	return State ? State->GetTeamNum() : 255;
}
}

// --- Teams, players and controllers

AUTTeamInfo::AUTTeamInfo(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, TeamIndex(0)
	, Score(0)
{
}

AUTPlayerState::AUTPlayerState(const FObjectInitializer& ObjectInitializer)
	: APlayerState(ObjectInitializer)
	, Team(nullptr)
	, bIsRconAdmin(false)
	, bOutOfLives(false)
{
}

// 255 stands for no team. Callers must rule it out before they compare two numbers, or two players
// without a team would look like team mates.
uint8 AUTPlayerState::GetTeamNum() const
{
	return Team ? Team->GetTeamNum() : 255;
}

// KickCountdown doubles as the flag for a pending kick: -1 means none, while zero or more means
// that GuaranteedKick has run and Tick is counting down.
AUTBasePlayerController::AUTBasePlayerController(const FObjectInitializer& ObjectInitializer)
	: APlayerController(ObjectInitializer)
	, ChatOverflowTime(0.0f)
	, bOverflowed(false)
	, KickCountdown(-1.0f)
{
}

// Records the text at once but leaves the destruction of the controller to Tick, about a second
// later, so the player is still in the world during that second. KickReason is used on the direct
// path; the hub path shows the fixed text of ClientReturnToLobby instead.
void AUTBasePlayerController::GuaranteedKick(const FText& KickReason, bool bKickToHubIfPossible)
{
	// A second kick during the countdown changes neither the text nor the time left.
	if (KickCountdown >= 0.0f)
	{
		return;
	}
	if (bKickToHubIfPossible)
	{
		ClientReturnToLobby(true, false);
	}
	else
	{
		ClientWasKicked(KickReason);
	}
	KickCountdown = 1.0f;
}

// Records a fixed kick text and moves nobody; with bKicked false the call has no effect.
void AUTBasePlayerController::ClientReturnToLobby(bool bKicked, bool bIdle)
{
	if (bKicked)
	{
		ClientWasKicked(FText::FromString(
			bIdle ? TEXT("You were kicked for being idle.") : TEXT("You were kicked by the host or admin.")));
	}
}

void AUTBasePlayerController::ClientWasKicked(const FText& KickReason)
{
	KickTextShown = KickReason.ToString();
}

// Runs the countdown that GuaranteedKick started. With ticks of 0.4 seconds it goes from 1.0 to
// 0.6, 0.2 and about -0.2, so the controller is destroyed on the third tick.
void AUTBasePlayerController::Tick(float DeltaSeconds)
{
	if (KickCountdown < 0.0f)
	{
		return;
	}
	KickCountdown -= DeltaSeconds;
	if (KickCountdown <= 0.0f)
	{
		Destroy();
	}
}

// Appends the line to ReceivedChat, where it stays readable. A null Speaker is allowed and gives
// an empty name, which the rcon refusal needs when the controller has no AUTPlayerState.
void AUTBasePlayerController::ClientSay(AUTPlayerState* Speaker, const FString& Message, FName Destination)
{
	FReceivedChat Line;
	Line.SpeakerName = Speaker ? Speaker->PlayerName : FString();
	Line.Message = Message;
	Line.Destination = Destination;
	ReceivedChat.Add(Line);
}

void AUTBasePlayerController::ServerRconExec(const FString& Command)
{
	if (ServerRconExec_Validate(Command))
	{
		ServerRconExec_Implementation(Command);
	}
}

bool AUTBasePlayerController::ServerRconExec_Validate(const FString&)
{
	return true;
}

// The right to run commands comes from bIsRconAdmin on the player state, which UTStandIn::Login
// fills from the spec. Without it the sender gets a system line and the command is not run.
void AUTBasePlayerController::ServerRconExec_Implementation(const FString& Command)
{
	AUTPlayerState* UTPlayerState = Cast<AUTPlayerState>(PlayerState);
	if (UTPlayerState == nullptr || !UTPlayerState->bIsRconAdmin)
	{
		ClientSay(UTPlayerState, TEXT("Rcon not authenticated"), ChatDestinations::System);
		return;
	}
	// The game's administrator menu ("adminmenu") is not stood in.
	ConsoleCommand(Command);
}

// Keeps the chat budget as a point in time: accepted lines push ChatOverflowTime ahead of the
// clock, and real time catches up with it. Five different lines at second 10 move it to 11, 12,
// 13, 14 and 15; the fifth is 5 seconds ahead, over the limit of 4, and is refused. A repeated
// line costs 2, so the same text sent three times gives 11, 13 and 15, and the third is refused.
bool AUTBasePlayerController::PassesFloodProtection(const FString& Message)
{
	const float TimePerMessage = 1.0f;
	const float MaxOverflow = 4.0f;
	UWorld* World = GetWorld();
	const float Now = World ? World->GetRealTimeSeconds() : 0.0f;
	// After an overflow, lines are refused until the clock reaches ChatOverflowTime, 15 in that
	// example. They return before a cost is added, so further attempts do not lengthen the wait.
	if (bOverflowed && ChatOverflowTime > Now)
	{
		return false;
	}
	const float Cost =
		Message.Equals(LastChatMessage, ESearchCase::IgnoreCase) ? 2.0f * TimePerMessage : TimePerMessage;
	// Max restarts the count from Now after a quiet spell; without it, silence would build up
	// credit for a long burst.
	ChatOverflowTime = FMath::Max(ChatOverflowTime, Now) + Cost;
	LastChatMessage = Message;
	// Exactly 4 seconds ahead still passes. The first line after the wait also clears the flag
	// here, since it starts again from Now.
	bOverflowed = ChatOverflowTime - Now > MaxOverflow;
	return !bOverflowed;
}

// Passes a line through the game mode, then the flood protection, then a test for each listener.
// Without a world or an AUTPlayerState for the speaker, the line is dropped silently.
void AUTBasePlayerController::ServerSay(const FString& Message, bool bTeamMessage)
{
	UWorld* World = GetWorld();
	AUTPlayerState* Speaker = Cast<AUTPlayerState>(PlayerState);
	if (!World || !Speaker)
	{
		return;
	}
	// The game mode gets this copy by reference, so a mutator can rewrite it; the flood check and
	// the listeners then see the rewritten text.
	FString Msg = Message;
	AUTBaseGameMode* GameMode = Cast<AUTBaseGameMode>(World->GetAuthGameMode());
	if (GameMode && !GameMode->AllowTextMessage(Msg, bTeamMessage, this))
	{
		UE_LOG(LogChat, Log, TEXT("%s's line was refused by the game"), *Speaker->PlayerName);
		return;
	}
	// Asked after the game mode, so a line that a mutator refuses costs the sender none of the
	// chat budget.
	if (!PassesFloodProtection(Msg))
	{
		UE_LOG(LogChat, Log, TEXT("%s's line was dropped by the flood protection"), *Speaker->PlayerName);
		return;
	}
	const bool bSpectatorChat = !bTeamMessage && Speaker->bOnlySpectator;
	// The team flag wins: a spectator's team message goes out as Team and is filtered by team, not
	// by spectator status.
	const FName Destination = bTeamMessage ? ChatDestinations::Team
										   : (bSpectatorChat ? ChatDestinations::Spectator : ChatDestinations::Local);
	for (FConstPlayerControllerIterator It = World->GetPlayerControllerIterator(); It; ++It)
	{
		AUTBasePlayerController* Listener = Cast<AUTBasePlayerController>(It->Get());
		const APlayerState* ListenerState = Listener ? Listener->PlayerState : nullptr;
		if (!ListenerState)
		{
			continue;
		}
		// A speaker without a team has 255, which is ruled out on the listener's side first, so
		// such a team line reaches nobody, not even the speaker.
		if (bTeamMessage && (TeamNumOf(Listener) == 255 || TeamNumOf(Listener) != TeamNumOf(this)))
		{
			continue;
		}
		// The filter works one way: spectators' lines stay among spectators, while players' Local
		// lines reach spectators too.
		if (bSpectatorChat && !ListenerState->bOnlySpectator)
		{
			continue;
		}
		Listener->ClientSay(Speaker, Msg, Destination);
	}
}

AUTPlayerController::AUTPlayerController(const FObjectInitializer& ObjectInitializer)
	: AUTBasePlayerController(ObjectInitializer)
{
}

AUTDemoRecSpectator::AUTDemoRecSpectator(const FObjectInitializer& ObjectInitializer)
	: AUTPlayerController(ObjectInitializer)
{
}

AUTBot::AUTBot(const FObjectInitializer& ObjectInitializer)
	: AController(ObjectInitializer)
{
}

UUTDamageType::UUTDamageType(const FObjectInitializer& ObjectInitializer)
	: UDamageType(ObjectInitializer)
{
}

// --- Flags

AUTCarriedObject::AUTCarriedObject(const FObjectInitializer& ObjectInitializer)
	: AActor(ObjectInitializer)
	, ObjectState(CarriedObjectState::Home)
	, Holder(nullptr)
	, Team(nullptr)
{
}

uint8 AUTCarriedObject::GetTeamNum() const
{
	return Team ? Team->GetTeamNum() : 255;
}

AUTCTFFlag::AUTCTFFlag(const FObjectInitializer& ObjectInitializer)
	: AUTCarriedObject(ObjectInitializer)
{
}

// A base has no flag and no team until AUTCTFGameMode::PreInitializeComponents pairs it with the
// flag of one team.
AUTCTFFlagBase::AUTCTFFlagBase(const FObjectInitializer& ObjectInitializer)
	: AActor(ObjectInitializer)
	, MyFlag(nullptr)
	, TeamNum(255)
{
}

// --- Game states

AUTGameState::AUTGameState(const FObjectInitializer& ObjectInitializer)
	: AGameState(ObjectInitializer)
	, WinningTeam(nullptr)
{
}

// Testing one side for 255 is enough, because the second comparison requires both numbers to be
// equal. Two actors without a team are therefore not on the same team.
bool AUTGameState::OnSameTeam(const AActor* Actor1, const AActor* Actor2)
{
	const uint8 Team1 = TeamNumOf(Actor1);
	return Team1 != 255 && Team1 == TeamNumOf(Actor2);
}

AUTCTFGameState::AUTCTFGameState(const FObjectInitializer& ObjectInitializer)
	: AUTGameState(ObjectInitializer)
{
}

AUTLobbyGameState::AUTLobbyGameState(const FObjectInitializer& ObjectInitializer)
	: AUTGameState(ObjectInitializer)
{
}

AUTLobbyMatchInfo::AUTLobbyMatchInfo(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, CurrentState(ELobbyMatchState::Setup)
	, bDedicatedMatch(false)
	, LastInstanceCommunicationTime(0.0f)
{
}

AUTReplicatedGameRuleset::AUTReplicatedGameRuleset(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
{
}

// --- Mutators

AUTMutator::AUTMutator(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, NextMutator(nullptr)
{
}

// Mutators form a singly linked chain, and these base versions hand the call to the next one. An
// override that does not call its base version cuts off the mutators behind it. Here the end of
// the chain means the line is allowed, and one refusal is passed back to the front.
bool AUTMutator::AllowTextMessage_Implementation(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender)
{
	return !NextMutator || NextMutator->AllowTextMessage(Msg, bIsTeamMessage, Sender);
}

void AUTMutator::NotifyMatchStateChange_Implementation(FName NewState)
{
	if (NextMutator)
	{
		NextMutator->NotifyMatchStateChange(NewState);
	}
}

// HolderPawn can be null: UTStandIn reports flag returns and captures without a pawn.
void AUTMutator::ScoreObject_Implementation(
	AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason)
{
	if (NextMutator)
	{
		NextMutator->ScoreObject(GameObject, HolderPawn, Holder, Reason);
	}
}

void AUTMutator::ScoreKill_Implementation(AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType)
{
	if (NextMutator)
	{
		NextMutator->ScoreKill(Killer, Other, DamageType);
	}
}

void AUTMutator::NotifyLogout_Implementation(AController* C)
{
	if (NextMutator)
	{
		NextMutator->NotifyLogout(C);
	}
}

// C can be a bot as well as a human, since both come through
// AUTGameMode::GenericPlayerInitialization.
void AUTMutator::PostPlayerInit_Implementation(AController* C)
{
	if (NextMutator)
	{
		NextMutator->PostPlayerInit(C);
	}
}

// --- Sessions

AUTGameSession::AUTGameSession(const FObjectInitializer& ObjectInitializer)
	: AGameSession(ObjectInitializer)
{
}

// Leaves ErrorMessage as it was; UTStandIn::Login reads an empty message as permission to join.
void AUTGameSession::ValidatePlayer(const FString&, const FUniqueNetIdRepl&, FString&, bool) {}

AUTGameSessionNonRanked::AUTGameSessionNonRanked(const FObjectInitializer& ObjectInitializer)
	: AUTGameSession(ObjectInitializer)
{
}

// Refuses by setting ErrorMessage, which makes UTStandIn::Login return before it creates a
// connection or controller. A player without a valid identity is not compared with the list at
// all.
void AUTGameSessionNonRanked::ValidatePlayer(
	const FString& Address, const FUniqueNetIdRepl& UniqueId, FString& ErrorMessage, bool bValidateAsSpectator)
{
	if (UniqueId.IsValid())
	{
		const FString Id = UniqueId.ToString();
		for (const FBanInfo& Ban : BannedUsers)
		{
			if (Id == Ban.UniqueID)
			{
				ErrorMessage = TEXT("BANNED");
				break;
			}
		}
	}
	AUTGameSession::ValidatePlayer(Address, UniqueId, ErrorMessage, bValidateAsSpectator);
}

bool AUTGameSessionNonRanked::BanPlayer(APlayerController* BannedPlayer, const FText& BanReason)
{
	// Listed whatever the identity: one that is not valid is listed as its text and never matches at login.
	if (const APlayerState* State = BannedPlayer->PlayerState)
	{
		UE_LOG(LogUTGameSession, Log, TEXT("Adding Ban for user '%s' (uid: %s) Reason '%s'"), *State->PlayerName,
			*State->UniqueId.ToString(), *BanReason.ToString());
		// The entry is keyed by the text of the identity, the same form that ValidatePlayer
		// compares at login, so both sides must keep using ToString().
		BannedUsers.Add(FBanInfo(State->PlayerName, State->UniqueId.ToString()));
	}
	return AUTGameSession::BanPlayer(BannedPlayer, BanReason);
}

// Works on players whose Player is a net connection. A local player, or one whose connection
// UTStandIn::LoseConnection has cleared, gives false.
bool AUTGameSessionNonRanked::KickPlayer(APlayerController* KickedPlayer, const FText& KickReason)
{
	if (!KickedPlayer || !Cast<UNetConnection>(KickedPlayer->Player))
	{
		return false;
	}
	if (AUTBasePlayerController* Kicked = Cast<AUTBasePlayerController>(KickedPlayer))
	{
		// Passing true selects the hub path, so the player sees the fixed text and not KickReason.
		Kicked->GuaranteedKick(KickReason, true);
	}
	return true;
}

// Removes all entries with this identity, so a player who was banned twice is free after one call.
// An unknown identity changes nothing.
void AUTGameSessionNonRanked::UnbanPlayer(const FString& UIDStr)
{
	BannedUsers.RemoveAll(
		[&UIDStr](const FBanInfo& Ban) { return Ban.UniqueID.Equals(UIDStr, ESearchCase::IgnoreCase); });
}
