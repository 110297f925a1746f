// Actors, players, controllers, sessions, game modes and game states.
#include "Engine/DemoNetConnection.h"
#include "Engine/Engine.h"
#include "Engine/LocalPlayer.h"
#include "Engine/NetConnection.h"
#include "Engine/Player.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "GameFramework/Controller.h"
#include "GameFramework/DamageType.h"
#include "GameFramework/GameMode.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/GameSession.h"
#include "GameFramework/GameState.h"
#include "GameFramework/GameStateBase.h"
#include "GameFramework/Info.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerState.h"
#include "Logging/LogMacros.h"

// Implements the actor and player side of the engine: who controls what, how console commands
// travel, and how players leave. A player controller passes commands to its Player, which splits
// them and offers each one to Exec. Destroying a controller logs it out of the game mode, takes it
// off the world's list and then disposes of its player state and Player. A game mode spawns its
// session and game state from class members that must be set before PreInitializeComponents runs.
DECLARE_LOG_CATEGORY_CLASS(LogGameSession, Log, All)

IMPLEMENT_STANDIN_CLASS(AActor, "/Script/Engine", "Actor")
IMPLEMENT_STANDIN_CLASS(AInfo, "/Script/Engine", "Info")
IMPLEMENT_STANDIN_CLASS(UPlayer, "/Script/Engine", "Player")
IMPLEMENT_STANDIN_CLASS(ULocalPlayer, "/Script/Engine", "LocalPlayer")
IMPLEMENT_STANDIN_CLASS(UNetConnection, "/Script/Engine", "NetConnection")
IMPLEMENT_STANDIN_CLASS(UDemoNetConnection, "/Script/Engine", "DemoNetConnection")
IMPLEMENT_STANDIN_CLASS(APlayerState, "/Script/Engine", "PlayerState")
IMPLEMENT_STANDIN_CLASS(AController, "/Script/Engine", "Controller")
IMPLEMENT_STANDIN_CLASS(APlayerController, "/Script/Engine", "PlayerController")
IMPLEMENT_STANDIN_CLASS(AGameSession, "/Script/Engine", "GameSession")
IMPLEMENT_STANDIN_CLASS(AGameStateBase, "/Script/Engine", "GameStateBase")
IMPLEMENT_STANDIN_CLASS(AGameState, "/Script/Engine", "GameState")
IMPLEMENT_STANDIN_CLASS(AGameModeBase, "/Script/Engine", "GameModeBase")
IMPLEMENT_STANDIN_CLASS(AGameMode, "/Script/Engine", "GameMode")
IMPLEMENT_STANDIN_CLASS(UDamageType, "/Script/Engine", "DamageType")

namespace MatchState
{
const FName EnteringMap(TEXT("EnteringMap"));
const FName WaitingToStart(TEXT("WaitingToStart"));
const FName InProgress(TEXT("InProgress"));
const FName WaitingPostMatch(TEXT("WaitingPostMatch"));
const FName LeavingMap(TEXT("LeavingMap"));
const FName Aborted(TEXT("Aborted"));
}

AActor::AActor(const FObjectInitializer& ObjectInitializer)
	: UObject(ObjectInitializer)
	, bActorIsBeingDestroyed(false)
{
}

// Without a world the actor is only marked for the next garbage collection, and Destroyed is not
// called on this path.
bool AActor::Destroy()
{
	UWorld* World = GetWorld();
	if (!World)
	{
		MarkPendingKill();
		return true;
	}
	return World->DestroyActor(this);
}

AInfo::AInfo(const FObjectInitializer& ObjectInitializer)
	: AActor(ObjectInitializer)
{
}

UPlayer::UPlayer(const FObjectInitializer& ObjectInitializer)
	: UObject(ObjectInitializer)
	, PlayerController(nullptr)
{
}

namespace
{
/** Collects a console command's answers, one line each, and copies every line to the log. */
class FConsoleAnswers : public FOutputDevice
{
public:
	FString Text;

	// Every line goes to the global log as it arrives, whether or not the caller later wants the
	// text back.
	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
	{
		Text += V;
		Text += TEXT("\n");
		GLog->Serialize(V, Verbosity, Category);
	}
};
}

// Returning false means not handled, which ConsoleCommand turns into a "Command not recognized"
// answer.
bool UPlayer::Exec(UWorld*, const TCHAR*, FOutputDevice&)
{
	return false;
}

// Runs the commands in order and gathers their answers. For example, say "a|b"|stat yields two
// commands, say "a|b" and stat. Quotes and spaces around the separator stay in the command text,
// and an unclosed quote makes the rest one command.
FString UPlayer::ConsoleCommand(const FString& Cmd, bool bWriteToLog)
{
	FConsoleAnswers Answers;
	// Commands are separated by '|' outside double quotes.
	TArray<FString> Commands;
	FString Current;
	bool bQuoted = false;
	for (int32 Index = 0; Index < Cmd.Len(); ++Index)
	{
		const TCHAR Char = Cmd[Index];
		// Toggled before the separator test; the quote character itself is still appended below.
		bQuoted = Char == TEXT('"') ? !bQuoted : bQuoted;
		if (Char == TEXT('|') && !bQuoted)
		{
			Commands.Add(Current);
			Current.Empty();
			continue;
		}
		Current.AppendChar(Char);
	}
	// The last command has no separator after it, so it is added here; an empty Cmd gives one
	// empty entry, which the loop skips.
	Commands.Add(Current);
	for (const FString& Command : Commands)
	{
		// Skips the empty piece in "a||b", and runs nothing while there is no controller to supply
		// the world.
		if (Command.IsEmpty() || !PlayerController)
		{
			continue;
		}
		if (!Exec(PlayerController->GetWorld(), *Command, Answers))
		{
			Answers.Log(*FString::Printf(TEXT("Command not recognized: %s"), *Command));
		}
	}
	// With bWriteToLog the result is empty, because the answers have already gone to the log.
	return bWriteToLog ? FString() : Answers.Text;
}

ULocalPlayer::ULocalPlayer(const FObjectInitializer& ObjectInitializer)
	: UPlayer(ObjectInitializer)
{
}

UNetConnection::UNetConnection(const FObjectInitializer& ObjectInitializer)
	: UPlayer(ObjectInitializer)
	, RemotePort(0)
{
}

// UPlayer::Exec takes nothing, so each command goes on to the engine; with no GEngine it counts as
// unrecognized.
bool UNetConnection::Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	return UPlayer::Exec(InWorld, Cmd, Ar) || (GEngine && GEngine->Exec(InWorld, Cmd, Ar));
}

FString UNetConnection::LowLevelGetRemoteAddress(bool bAppendPort)
{
	return bAppendPort ? FString::Printf(TEXT("%s:%d"), *RemoteIp, RemotePort) : RemoteIp;
}

UDemoNetConnection::UDemoNetConnection(const FObjectInitializer& ObjectInitializer)
	: UNetConnection(ObjectInitializer)
{
}

APlayerState::APlayerState(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, bOnlySpectator(false)
	, bIsSpectator(false)
	, bIsABot(false)
{
}

AController::AController(const FObjectInitializer& ObjectInitializer)
	: AActor(ObjectInitializer)
	, PlayerState(nullptr)
{
}

// Pairs with RemoveController in Destroyed, so the world lists the controller between the two
// calls.
void AController::PostInitializeComponents()
{
	if (UWorld* World = GetWorld())
	{
		World->AddController(this);
	}
}

void AController::Destroyed()
{
	UWorld* World = GetWorld();
	if (!World)
	{
		return;
	}
	if (AGameModeBase* GameMode = World->GetAuthGameMode())
	{
		// Logout comes first, while the controller is still listed in the world and its
		// PlayerState has not yet been destroyed.
		GameMode->Logout(this);
	}
	World->RemoveController(this);
	if (PlayerState)
	{
		World->DestroyActor(PlayerState);
	}
}

APlayerController::APlayerController(const FObjectInitializer& ObjectInitializer)
	: AController(ObjectInitializer)
	, Player(nullptr)
	, NetConnection(nullptr)
{
}

// The base part runs first, so weak pointers to Player still resolve during Logout; marking it
// earlier would stop that at once.
void APlayerController::Destroyed()
{
	AController::Destroyed();
	if (Player)
	{
		Player->MarkPendingKill();
	}
}

// Decided by the kind of Player alone; a controller without a Player is not local, since Cast
// gives null for null.
bool APlayerController::IsLocalController() const
{
	return Cast<ULocalPlayer>(Player) != nullptr;
}

// Empty for a local player or no player, as only a net connection has a remote address.
FString APlayerController::GetPlayerNetworkAddress()
{
	UNetConnection* Connection = Cast<UNetConnection>(Player);
	return Connection ? Connection->LowLevelGetRemoteAddress() : FString();
}

void APlayerController::ClientWasKicked(const FText&) {}

FString APlayerController::ConsoleCommand(const FString& Command, bool bWriteToLog)
{
	return Player ? Player->ConsoleCommand(Command, bWriteToLog) : FString();
}

AGameSession::AGameSession(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, MaxPlayers(16)
{
}

// Refuses null, local players and controllers without a net connection. True means the kick was
// carried out; the result of Destroy is not consulted.
bool AGameSession::KickPlayer(APlayerController* KickedPlayer, const FText& KickReason)
{
	if (!KickedPlayer || KickedPlayer->IsLocalController() || !KickedPlayer->GetNetConnection())
	{
		return false;
	}
	// Falls back to the controller's object name when there is no player state.
	const FString Name = KickedPlayer->PlayerState ? KickedPlayer->PlayerState->PlayerName : KickedPlayer->GetName();
	UE_LOG(LogGameSession, Log, TEXT("%s was kicked: %s"), *Name, *KickReason.ToString());
	// Must precede Destroy, so that the notice is given while the controller is still in play.
	KickedPlayer->ClientWasKicked(KickReason);
	KickedPlayer->Destroy();
	return true;
}

bool AGameSession::BanPlayer(APlayerController* BannedPlayer, const FText& BanReason)
{
	// The engine's session keeps no ban list: a ban is a kick.
	return KickPlayer(BannedPlayer, BanReason);
}

AGameStateBase::AGameStateBase(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
{
}

AGameState::AGameState(const FObjectInitializer& ObjectInitializer)
	: AGameStateBase(ObjectInitializer)
{
}

AGameModeBase::AGameModeBase(const FObjectInitializer& ObjectInitializer)
	: AInfo(ObjectInitializer)
	, GameSession(nullptr)
	, GameState(nullptr)
	, GameSessionClass(AGameSession::StaticClass())
	, GameStateClass(AGameStateBase::StaticClass())
	, PlayerStateClass(APlayerState::StaticClass())
	, PlayerControllerClass(APlayerController::StaticClass())
{
}

// Spawns from the class members only now, after construction, so a derived constructor can still
// replace them. Without a world, GameSession and GameState stay null.
void AGameModeBase::PreInitializeComponents()
{
	UWorld* World = GetWorld();
	if (!World)
	{
		return;
	}
	GameSession = World->SpawnActor<AGameSession>(GameSessionClass);
	GameState = World->SpawnActor<AGameStateBase>(GameStateClass);
	// Hands the world the same game state that this mode holds, so both refer to one object.
	World->SetGameState(GameState);
}

// The name before "::" is looked up as a namespace or type, so MatchState::EnteringMap means the
// constant although a member is also called MatchState.
AGameMode::AGameMode(const FObjectInitializer& ObjectInitializer)
	: AGameModeBase(ObjectInitializer)
	, MatchState(MatchState::EnteringMap)
{
	// Runs after the base constructor and so replaces its AGameStateBase choice.
	GameStateClass = AGameState::StaticClass();
}

// Stores any name, without checking the order of states or notifying anyone.
void AGameMode::SetMatchState(FName NewState)
{
	MatchState = NewState;
}

UDamageType::UDamageType(const FObjectInitializer& ObjectInitializer)
	: UObject(ObjectInitializer)
{
}
