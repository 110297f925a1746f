// The mutator's hooks, driven by the stand-in game as a match drives them.

#include "BindingTestFixture.h"
#include "KestovanMutator.h"
#include "UnrealTournament.h"
#include "UTATypes.h"
#include "UTBasePlayerController.h"
#include "UTBot.h"
#include "UTCTFFlag.h"
#include "UTMutator.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"

/** A mutator placed after the binding's: records every notification that reaches it. */
class ARecordingMutator : public AUTMutator
{
	// A bare call recorder: each override below adds a one-word tag to Calls before handing the
	// call to its base class, so the order of the tags is the order in which the notifications
	// arrived.
	DECLARE_STANDIN_CLASS(ARecordingMutator, AUTMutator)

public:
	explicit ARecordingMutator(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get())
		: AUTMutator(ObjectInitializer)
	{
	}

	// The line is recorded even when it is refused. With bRefuseChat set, the short circuit
	// returns false without asking the base class, so the refusal comes from this mutator alone.
	virtual bool AllowTextMessage_Implementation(
		FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender) override
	{
		Calls.Add(TEXT("chat"));
		return !bRefuseChat && Super::AllowTextMessage_Implementation(Msg, bIsTeamMessage, Sender);
	}
	virtual void NotifyMatchStateChange_Implementation(FName NewState) override
	{
		Calls.Add(TEXT("state"));
		Super::NotifyMatchStateChange_Implementation(NewState);
	}
	virtual void ScoreObject_Implementation(
		AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason) override
	{
		Calls.Add(TEXT("object"));
		Super::ScoreObject_Implementation(GameObject, HolderPawn, Holder, Reason);
	}
	virtual void ScoreKill_Implementation(
		AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType) override
	{
		Calls.Add(TEXT("kill"));
		Super::ScoreKill_Implementation(Killer, Other, DamageType);
	}
	virtual void NotifyLogout_Implementation(AController* C) override
	{
		Calls.Add(TEXT("logout"));
		Super::NotifyLogout_Implementation(C);
	}
	virtual void PostPlayerInit_Implementation(AController* C) override
	{
		Calls.Add(TEXT("join"));
		Super::PostPlayerInit_Implementation(C);
	}

	// Emptied at the end of SetUp, so a test compares this with its own actions and does not see
	// the three joins of the fixture.
	TArray<FString> Calls;
	bool bRefuseChat = false;
};

IMPLEMENT_STANDIN_CLASS(ARecordingMutator, "/Script/KestovanTests", "RecordingMutator")

namespace
{
const TCHAR* const Died = TEXT("v1/player/died");
const TCHAR* const FirstBlood = TEXT("v1/match/firstblood");
const TCHAR* const Suicided = TEXT("v1/player/suicided");
const TCHAR* const Eliminated = TEXT("v1/player/eliminated");
const TCHAR* const Chat = TEXT("v1/player/chat");
const TCHAR* const StateDelta = TEXT("v1/match/state/delta");
const TCHAR* const FlagEvent = TEXT("v1/match/flag/event");
}

// Gives each test a running capture-the-flag world with the module loaded, two players on team 0
// and one on team 1, which is enough for both a team kill and an enemy kill. Both records are
// empty when a test body starts.
class KestovanMutatorTest : public FBindingTest
{
protected:
	void SetUp() override
	{
		FBindingTest::SetUp();
		LoadModule();
		World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
		// The frames let the module put its own mutator into the new world. The recorder has to be
		// added after that, because its place in the chain is behind the binding's.
		Frames();
		Game = Cast<AUTGameMode>(World->GetAuthGameMode());
		Game->AddMutatorClass(ARecordingMutator::StaticClass());
		// Expects the binding's mutator at the head and the recorder directly behind it. With any
		// other order the cast gives null and the assertion stops the setup before a test can use
		// the pointer.
		Recording = Cast<ARecordingMutator>(Game->BaseMutator->NextMutator);
		ASSERT_NE(Recording, nullptr);
		Ann = Join(TEXT("Ann"), TEXT("epic-ann"), 0);
		Bo = Join(TEXT("Bo"), TEXT("epic-bo"), 0);
		Cy = Join(TEXT("Cy"), TEXT("epic-cy"), 1);
		// Joins are reported a tick late, so they have to be flushed before the clearing below.
		// Otherwise they would turn up among the events of the test.
		Frames();
		Bus().Clear();
		Recording->Calls.Empty();
	}

	// Id is what the events later carry as the player's guid. Team is 0 or 1 for the two sides,
	// and -1 is passed for a player on neither.
	AUTPlayerController* Join(const TCHAR* Name, const TCHAR* Id, int32 Team)
	{
		UTStandIn::FPlayerSpec Spec;
		Spec.Name = Name;
		Spec.OnlineId = Id;
		Spec.Team = Team;
		return UTStandIn::Login(World, Spec);
	}

	UWorld* World = nullptr;
	AUTGameMode* Game = nullptr;
	ARecordingMutator* Recording = nullptr;
	AUTPlayerController* Ann = nullptr;
	AUTPlayerController* Bo = nullptr;
	AUTPlayerController* Cy = nullptr;
};

TEST_F(KestovanMutatorTest, AMutatorTheRuntimeDidNotAttachOnlyPassesEveryCallOn)
{
	// A second instance placed first in the chain: only the attached one reports.
	AKestovanMutator* Stray = World->SpawnActor<AKestovanMutator>();
	// The link has to be set before the head is replaced, or the stray would point at itself. The
	// chain is then stray, attached mutator, recorder.
	Stray->NextMutator = Game->BaseMutator;
	Game->BaseMutator = Stray;
	EXPECT_FALSE(Runtime().Owns(Stray));

	AUTPlayerController* Dee = Join(TEXT("Dee"), TEXT("epic-dee"), 1);
	Cy->ServerSay(TEXT("hello"), false);
	UTStandIn::Kill(Cy, Ann, UTStandIn::DamageType(TEXT("UTDmgType_Rocket"), TEXT("Rocket Launcher")));
	UTStandIn::TakeFlag(World, 1, Ann);
	UTStandIn::CaptureFlag(World, 1);
	UTStandIn::SetMatchState(World, MatchState::InProgress);
	UTStandIn::Logout(Dee);

	// One tag for each action shows that both instances passed the call on exactly once. Taking
	// the flag adds no tag; the single "object" comes from the capture.
	EXPECT_EQ(Recording->Calls,
		TArray<FString>({TEXT("join"), TEXT("chat"), TEXT("kill"), TEXT("object"), TEXT("state"), TEXT("logout")}));
	// Two instances saw each call, so a count of 2 here would mean that the stray had reported as
	// well.
	EXPECT_EQ(Bus().Of(Chat).Num(), 1);
	EXPECT_EQ(Bus().Of(Died).Num(), 1);
	EXPECT_EQ(Bus().Of(FlagEvent).Num(), 1);
	EXPECT_EQ(Bus().Of(StateDelta).Num(), 1);
}

TEST_F(KestovanMutatorTest, KillsReportKillerWeaponHeadshotsFirstBloodAndEliminations)
{
	UClass* Rocket = UTStandIn::DamageType(TEXT("UTDmgType_Rocket"), TEXT("Rocket Launcher"));
	UClass* Sniper = UTStandIn::DamageType(TEXT("UTDmgType_SniperHeadshot"), TEXT("Sniper Rifle"));
	// The capitals check that the headshot test on the class name ignores case. The display text
	// does not contain the word, and with the last argument false the weapon is expected to be
	// empty instead of "unused".
	UClass* Trap = UTStandIn::DamageType(TEXT("TrapHEADSHOTDamage"), TEXT("unused"), false);

	// A team kill is a death but never first blood; the next enemy kill is.
	UTStandIn::Kill(Bo, Ann, Rocket);
	UTStandIn::Kill(Cy, Ann, Sniper);
	// The last argument marks this death as an elimination, which is why Bo is the one name
	// expected in that list.
	UTStandIn::Kill(Cy, Bo, Trap, true);

	ASSERT_EQ(Bus().Of(Died).Num(), 3);
	EXPECT_EQ(Texts(Died, TEXT("KillerName")), TArray<FString>({TEXT("Bo"), TEXT("Cy"), TEXT("Cy")}));
	EXPECT_EQ(Texts(Died, TEXT("Weapon")), TArray<FString>({TEXT("Rocket Launcher"), TEXT("Sniper Rifle"), TEXT("")}));
	TArray<bool> Headshots;
	for (const FBusRecorder::FEvent& Event : Bus().Of(Died))
	{
		// Declared inside the loop so that one event's answer cannot carry over to the next.
		bool bHeadshot = false;
		Event.Data->TryGetFlag(TEXT("Headshot"), bHeadshot);
		Headshots.Add(bHeadshot);
	}
	EXPECT_EQ(Headshots, TArray<bool>({false, true, true}));
	EXPECT_EQ(Texts(FirstBlood, TEXT("PlayerName")), TArray<FString>({TEXT("Cy")}));
	EXPECT_EQ(Texts(Eliminated, TEXT("PlayerName")), TArray<FString>({TEXT("Bo")}));
}

TEST_F(KestovanMutatorTest, ASuicideOrAnUnnamedKillerHasNoKillerAndWaitsATick)
{
	UClass* Fall = UTStandIn::DamageType(TEXT("UTDmgType_Fell"), TEXT("Gravity"));
	UTStandIn::Kill(Ann, Ann, Fall);
	UTStandIn::Kill(nullptr, Cy, Fall);
	// Deaths with a killer are on the bus at once in the other tests. These two are held back, so
	// both lists must still be empty before the frames run.
	EXPECT_EQ(Bus().Of(Died).Num(), 0);
	EXPECT_EQ(Bus().Of(Suicided).Num(), 0);

	Frames();
	EXPECT_EQ(Texts(Suicided, TEXT("KilledName")), TArray<FString>({TEXT("Ann"), TEXT("Cy")}));
	EXPECT_EQ(Texts(Suicided, TEXT("KilledGuid")), TArray<FString>({TEXT("epic-ann"), TEXT("epic-cy")}));
	EXPECT_EQ(Texts(Suicided, TEXT("Weapon")), TArray<FString>({TEXT("Gravity"), TEXT("Gravity")}));
	EXPECT_EQ(Bus().Of(FirstBlood).Num(), 0);
}

TEST_F(KestovanMutatorTest, ScoredFlagsAreReportedOnlyForCapturesAndReturns)
{
	UTStandIn::TakeFlag(World, 1, Ann);
	UTStandIn::CaptureFlag(World, 1);
	// Called directly on the game to reach the hook with input that must not be reported: first a
	// reason that is neither a capture nor a return, then a capture without a flag object.
	Game->ScoreObject(
		UTStandIn::FindFlag(World, 0), nullptr, Cast<AUTPlayerState>(Cy->PlayerState), FName(TEXT("FlagAssist")));
	Game->ScoreObject(nullptr, nullptr, nullptr, FName(TEXT("FlagCapture")));
	UTStandIn::DropFlag(World, 0);
	UTStandIn::ReturnFlag(World, 0, Cy);

	EXPECT_EQ(Texts(FlagEvent, TEXT("Action")), TArray<FString>({TEXT("captured"), TEXT("returned")}));
	// The team is that of the flag and not of the player: Ann is on team 0 and captures flag 1,
	// which gives "blue".
	EXPECT_EQ(Texts(FlagEvent, TEXT("FlagTeam")), TArray<FString>({TEXT("blue"), TEXT("red")}));
	EXPECT_EQ(Texts(FlagEvent, TEXT("PlayerName")), TArray<FString>({TEXT("Ann"), TEXT("Cy")}));
	// The capture, the assist, the call without a flag and the return. All four travel down the
	// chain although two of them produce no event.
	EXPECT_EQ(Recording->Calls.Num(), 4);
}

TEST_F(KestovanMutatorTest, MatchStatesMovePhasesAndTheEndNamesTheWinner)
{
	UTStandIn::SetMatchState(World, MatchState::InProgress);
	UTStandIn::SetMatchState(World, MatchState::MatchIntermission);
	UTStandIn::EndMatch(World, 1);
	// Three state changes but two events: the intermission does not move the phase, so it
	// publishes nothing.
	EXPECT_EQ(Texts(StateDelta, TEXT("Phase")), TArray<FString>({TEXT("in_progress"), TEXT("ended")}));
	EXPECT_EQ(Texts(StateDelta, TEXT("WinnerTeam")), TArray<FString>({TEXT(""), TEXT("blue")}));

	// A new map that ends without a winner.
	World->ServerTravel(TEXT("CTF-Titan"), true, false);
	Frames(30);
	// World, Game and the players belong to the map that was left, so the rest of the test has to
	// work on the world the host holds now.
	UWorld* Next = Runtime().GetHost().GetWorld();
	Bus().Clear();
	UTStandIn::SetMatchState(Next, MatchState::InProgress);
	UTStandIn::EndMatch(Next, -1);
	EXPECT_EQ(Texts(StateDelta, TEXT("Phase")), TArray<FString>({TEXT("in_progress"), TEXT("ended")}));
	// Asks whether the field exists at all, which is stricter than comparing its text with an
	// empty string.
	EXPECT_FALSE(Bus().Of(StateDelta).Last().Data->Has(TEXT("WinnerTeam")));
}

TEST_F(KestovanMutatorTest, ChatIsRelayedOnlyWhenTheGameWillDeliverIt)
{
	Ann->ServerSay(TEXT("hello all"), false);
	Ann->ServerSay(TEXT("team plan"), true);
	AUTPlayerController* Spec = Join(TEXT("Spec"), TEXT("epic-spec"), -1);
	Spec->PlayerState->bOnlySpectator = true;
	Spec->ServerSay(TEXT("spectating"), false);

	// Team and spectator lines are handed over with their flags, and stay in the game.
	EXPECT_EQ(Texts(Chat, TEXT("Message")), TArray<FString>({TEXT("hello all")}));
	EXPECT_EQ(Texts(Chat, TEXT("PlayerGuid")), TArray<FString>({TEXT("epic-ann")}));
	// Bo holds the public line and the team line, but not the spectator's. The assertion also
	// guards the index used next.
	ASSERT_EQ(Bo->ReceivedChat.Num(), 2);
	EXPECT_EQ(Bo->ReceivedChat[1].Message, FString(TEXT("team plan")));
	EXPECT_EQ(Spec->ReceivedChat.Last().Message, FString(TEXT("spectating")));

	// A burst: the game's flood protection drops lines, and exactly those are not relayed.
	Bus().Clear();
	// Cy already holds the earlier public line, so the burst is read from this position onwards.
	const int32 Before = Cy->ReceivedChat.Num();
	for (const TCHAR* Line : {TEXT("one"), TEXT("two"), TEXT("two"), TEXT("three"), TEXT("four"), TEXT("five")})
	{
		Bo->ServerSay(Line, false);
	}
	TArray<FString> Delivered;
	for (int32 Index = Before; Index < Cy->ReceivedChat.Num(); Index++)
	{
		Delivered.Add(Cy->ReceivedChat[Index].Message);
	}
	// Compares with what Cy received instead of a fixed list, so the test does not depend on which
	// lines the throttle drops.
	EXPECT_EQ(Texts(Chat, TEXT("Message")), Delivered);
	// Between one and five lines must get through. Without these bounds, a throttle that dropped
	// nothing, or everything, would let the comparison above pass without proving anything.
	EXPECT_LT(Delivered.Num(), 6);
	EXPECT_GT(Delivered.Num(), 0);

	// Once the throttle has run out, lines flow again.
	Frames(120);
	Bus().Clear();
	Bo->ServerSay(TEXT("later"), false);
	EXPECT_EQ(Texts(Chat, TEXT("Message")), TArray<FString>({TEXT("later")}));
}

// The refusing mutator sits behind the binding's, so the binding has to get the answer of the rest
// of the chain before it relays. Relaying first would leave an event for a line that no player
// sees, and ignoring the answer would deliver it to Bo.
TEST_F(KestovanMutatorTest, ALineAnotherMutatorRefusesIsNeitherRelayedNorAllowed)
{
	Recording->bRefuseChat = true;
	const int32 Before = Bo->ReceivedChat.Num();
	Ann->ServerSay(TEXT("refused"), false);
	EXPECT_EQ(Bus().Of(Chat).Num(), 0);
	EXPECT_EQ(Bo->ReceivedChat.Num(), Before);
}

TEST_F(KestovanMutatorTest, JoinsAndLeavesReachTheRosterAtTheNextTick)
{
	AUTPlayerController* Dee = Join(TEXT("Dee"), TEXT("epic-dee"), 1);
	// The event is published on a tick and not inside the login call; the same holds for the
	// logout below.
	Frames();
	EXPECT_EQ(Texts(TEXT("v1/player/connected"), TEXT("PlayerName")), TArray<FString>({TEXT("Dee")}));

	UTStandIn::Logout(Dee);
	Frames();
	EXPECT_EQ(Texts(TEXT("v1/player/disconnected"), TEXT("PlayerName")), TArray<FString>({TEXT("Dee")}));
	// The recorder gets each notification once, so reporting through the roster does not keep the
	// call from the mutators behind.
	EXPECT_EQ(Recording->Calls, TArray<FString>({TEXT("join"), TEXT("logout")}));
}
