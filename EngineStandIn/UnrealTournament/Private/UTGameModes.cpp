// The game's game modes: what they read from the map URL, their mutator chain and the notifications they pass on.
#include "Engine/World.h"
#include "Logging/LogMacros.h"
#include "UnrealTournament.h"
#include "UTBasePlayerController.h"
#include "UTCTFFlag.h"
#include "UTCTFFlagBase.h"
#include "UTCTFGameMode.h"
#include "UTCTFGameState.h"
#include "UTGameMode.h"
#include "UTGameSessionNonRanked.h"
#include "UTGameState.h"
#include "UTLobbyGameMode.h"
#include "UTLobbyGameState.h"
#include "UTMutator.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"
#include "UTTeamGameMode.h"
#include "UTTeamInfo.h"

DECLARE_LOG_CATEGORY_CLASS(UT, Log, All)

namespace
{
/** The next option of "?A=1?B": true and Result "A=1", Options then "?B"; false when none is left. */
bool GrabOption(FString& Options, FString& Result)
{
	// A string without a leading "?" counts as having no options, so "A=1?B" yields nothing, not
	// even B.
	if (!Options.StartsWith(TEXT("?"), ESearchCase::CaseSensitive))
	{
		return false;
	}
	Options = Options.Mid(1);
	int32 Next = INDEX_NONE;
	const bool bMore = Options.FindChar(TEXT('?'), Next);
	Result = bMore ? Options.Left(Next) : Options;
	// Mid(Next) keeps the "?" at the front, which the next call needs in order to go on.
	Options = bMore ? Options.Mid(Next) : FString();
	return true;
}

/** Whether the options hold Key, and its value (empty for a key without one); the key ignores case. */
bool FindOption(FString Options, const TCHAR* Key, FString& OutValue)
{
	FString Pair;
	while (GrabOption(Options, Pair))
	{
		// Split leaves its outputs alone when there is no "=", so the key must start as the whole
		// pair: "?Listen" then gives the key "Listen" and an empty value.
		FString PairKey = Pair;
		FString PairValue;
		Pair.Split(TEXT("="), &PairKey, &PairValue, ESearchCase::CaseSensitive);
		if (PairKey.Equals(Key, ESearchCase::IgnoreCase))
		{
			// The first match wins: "?Hub=a?Hub=b" gives "a".
			OutValue = PairValue;
			return true;
		}
	}
	return false;
}
}

// --- Game modes

AUTBaseGameMode::AUTBaseGameMode(const FObjectInitializer& ObjectInitializer)
	: AGameMode(ObjectInitializer)
	, LobbyInstanceID(0)
	, bRequirePassword(false)
{
	// Defaults that derived constructors replace afterwards, as the CTF and lobby modes do with
	// GameStateClass.
	GameSessionClass = AUTGameSessionNonRanked::StaticClass();
	GameStateClass = AUTGameState::StaticClass();
	PlayerStateClass = AUTPlayerState::StaticClass();
	PlayerControllerClass = AUTPlayerController::StaticClass();
}

void AUTBaseGameMode::InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage)
{
	AGameMode::InitGame(MapName, Options, ErrorMessage);
	FString Value;
	// Text that is not a number also gives 0, the same as a missing option.
	LobbyInstanceID = FindOption(Options, TEXT("InstanceID"), Value) ? FCString::Atoi(*Value) : 0;
	// An absent option keeps the password already set, while "?ServerPassword=" clears it. The
	// instance ID and the server name, in contrast, are reset when their options are absent.
	if (FindOption(Options, TEXT("ServerPassword"), Value))
	{
		ServerPassword = Value;
	}
	if (FindOption(Options, TEXT("SpectatePassword"), Value))
	{
		SpectatePassword = Value;
	}
	bRequirePassword = !ServerPassword.IsEmpty() || !SpectatePassword.IsEmpty();
	// Quotes around or inside the name are removed, so ServerName="My Hub" becomes My Hub.
	ServerNameOverride =
		FindOption(Options, TEXT("ServerName"), Value) ? Value.Replace(TEXT("\""), TEXT("")) : FString();
	// The game's own line, password and all, at every map start.
	UE_LOG(UT, Log, TEXT("Password: %i %s"), bRequirePassword ? 1 : 0,
		ServerPassword.IsEmpty() ? TEXT("NONE") : *ServerPassword);
}

// Modes that do not override this, such as the lobby, allow all lines; AUTGameMode asks its
// mutators instead.
bool AUTBaseGameMode::AllowTextMessage(FString&, bool, AUTBasePlayerController*)
{
	return true;
}

AUTGameMode::AUTGameMode(const FObjectInitializer& ObjectInitializer)
	: AUTBaseGameMode(ObjectInitializer)
	, BaseMutator(nullptr)
	, bTeamGame(false)
	, MapPrefix(TEXT("DM"))
	, bHideInUI(false)
{
	DisplayName = FText::FromString(TEXT("Deathmatch"));
}

void AUTGameMode::InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage)
{
	AUTBaseGameMode::InitGame(MapName, Options, ErrorMessage);
	FString Value;
	// Unlike the passwords, an empty value is ignored here: "?Hub=" keeps the address that was set
	// before.
	if (FindOption(Options, TEXT("Hub"), Value) && !Value.IsEmpty())
	{
		HubAddress = Value;
	}
	if (FindOption(Options, TEXT("HubKey"), Value) && !Value.IsEmpty())
	{
		HubKey = Value;
	}
}

// Appends to the end of the chain, so mutators are notified in the order they were added.
// AllowMutator is asked before the spawn, which keeps a refused class from leaving an actor in the
// world.
void AUTGameMode::AddMutatorClass(TSubclassOf<AUTMutator> MutClass)
{
	UClass* Class = *MutClass;
	UWorld* World = GetWorld();
	if (!Class || !World || !AllowMutator(MutClass))
	{
		return;
	}
	AUTMutator* Mutator = World->SpawnActor<AUTMutator>(Class);
	if (!Mutator)
	{
		return;
	}
	if (!BaseMutator)
	{
		BaseMutator = Mutator;
		return;
	}
	AUTMutator* Last = BaseMutator;
	while (Last->NextMutator)
	{
		Last = Last->NextMutator;
	}
	Last->NextMutator = Mutator;
}

void AUTGameMode::PostLogin(APlayerController* NewPlayer)
{
	GenericPlayerInitialization(NewPlayer);
}

// Humans arrive through PostLogin and bots straight from UTStandIn::AddBot. Both have their player
// state by then, so mutators can read it.
void AUTGameMode::GenericPlayerInitialization(AController* C)
{
	if (BaseMutator)
	{
		BaseMutator->PostPlayerInit(C);
	}
}

// Mutators are told before the flags are touched, so they can still see which flag the leaving
// player holds.
void AUTGameMode::Logout(AController* Exiting)
{
	if (BaseMutator)
	{
		BaseMutator->NotifyLogout(Exiting);
	}
	// A flag carried out of the game is dropped where its holder left.
	AUTCTFGameState* State = Cast<AUTCTFGameState>(GameState);
	const APlayerState* Leaving = Exiting ? Exiting->PlayerState : nullptr;
	for (AUTCTFFlagBase* Base : State ? State->FlagBases : TArray<AUTCTFFlagBase*>())
	{
		AUTCTFFlag* Flag = Base ? Base->MyFlag : nullptr;
		// The test of Leaving matters: a flag at home has a null Holder, which would equal a null
		// Leaving and be marked as dropped.
		if (Flag && Leaving && Flag->Holder == Leaving)
		{
			Flag->Holder = nullptr;
			Flag->ObjectState = CarriedObjectState::Dropped;
		}
	}
}

// Setting the current state again is ignored, so mutators hear of a change once. They are told
// after the base class has handled the new state.
void AUTGameMode::SetMatchState(FName NewState)
{
	if (MatchState == NewState)
	{
		return;
	}
	AUTBaseGameMode::SetMatchState(NewState);
	if (BaseMutator)
	{
		BaseMutator->NotifyMatchStateChange(NewState);
	}
}

bool AUTGameMode::AllowTextMessage(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender)
{
	return !BaseMutator || BaseMutator->AllowTextMessage(Msg, bIsTeamMessage, Sender);
}

// Keeps no score of its own; the kill is just passed to the mutators.
void AUTGameMode::ScoreKill(AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType)
{
	if (BaseMutator)
	{
		BaseMutator->ScoreKill(Killer, Other, DamageType);
	}
}

void AUTGameMode::ScoreObject(
	AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason)
{
	if (BaseMutator)
	{
		BaseMutator->ScoreObject(GameObject, HolderPawn, Holder, Reason);
	}
}

AUTTeamGameMode::AUTTeamGameMode(const FObjectInitializer& ObjectInitializer)
	: AUTGameMode(ObjectInitializer)
	, NumTeams(2)
{
	bTeamGame = true;
	DisplayName = FText::FromString(TEXT("Team Deathmatch"));
}

// The base call must come first, because the teams are stored in the game state that it sets up.
// Each team sits in Teams at its own TeamIndex, 0 and 1 for the default of two, and
// UTStandIn::SetTeam and SetTeamScore rely on that when they index the array.
void AUTTeamGameMode::PreInitializeComponents()
{
	AUTGameMode::PreInitializeComponents();
	AUTGameState* State = Cast<AUTGameState>(GameState);
	UWorld* World = GetWorld();
	if (!State || !World)
	{
		return;
	}
	for (int32 Index = 0; Index < NumTeams; Index++)
	{
		AUTTeamInfo* Team = World->SpawnActor<AUTTeamInfo>();
		Team->TeamIndex = (uint8)Index;
		State->Teams.Add(Team);
	}
}

AUTCTFGameMode::AUTCTFGameMode(const FObjectInitializer& ObjectInitializer)
	: AUTTeamGameMode(ObjectInitializer)
{
	MapPrefix = TEXT("CTF");
	DisplayName = FText::FromString(TEXT("Capture the Flag"));
	GameStateClass = AUTCTFGameState::StaticClass();
}

// The base call fills Teams, and the loop then gives each team one flag and one base. Run the
// other way round, the loop would find no teams and the map would have no flags.
void AUTCTFGameMode::PreInitializeComponents()
{
	AUTTeamGameMode::PreInitializeComponents();
	AUTCTFGameState* State = Cast<AUTCTFGameState>(GameState);
	UWorld* World = GetWorld();
	if (!State || !World)
	{
		return;
	}
	for (AUTTeamInfo* Team : State->Teams)
	{
		AUTCTFFlagBase* Base = World->SpawnActor<AUTCTFFlagBase>();
		AUTCTFFlag* Flag = World->SpawnActor<AUTCTFFlag>();
		Flag->Team = Team;
		Base->TeamNum = Team->GetTeamNum();
		Base->MyFlag = Flag;
		State->FlagBases.Add(Base);
	}
}

AUTLobbyGameMode::AUTLobbyGameMode(const FObjectInitializer& ObjectInitializer)
	: AUTBaseGameMode(ObjectInitializer)
{
	GameStateClass = AUTLobbyGameState::StaticClass();
}

bool AUTGameMode::AllowMutator(TSubclassOf<AUTMutator> MutClass)
{
	// As the game: one mutator of a class per match (the stand-in has no mutator groups).
	for (AUTMutator* Mutator = BaseMutator; Mutator; Mutator = Mutator->NextMutator)
	{
		// Compares exact classes, so a subclass of a mutator already in the chain is still
		// allowed.
		if (Mutator->GetClass() == *MutClass)
		{
			return false;
		}
	}
	return !DisallowedMutatorClasses.Contains(*MutClass);
}
