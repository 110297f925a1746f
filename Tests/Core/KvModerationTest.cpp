/*
 * Feeds admin and chat topics to FKvModeration and checks the three places where an outcome can
 * show: the calls recorded by the scripted host, the embeds published back on the bus, and the log
 * lines. Most tests publish a topic with a JSON payload, and the results are read as soon as the
 * publish returns, so handling has to be synchronous. Others call Resolve, Field, IsDisabled or
 * BuildTravelUrl directly, to cover many inputs without going through the bus. Each test gets a
 * fresh fixture, so counts and logs start empty. Log lines are compared as whole lists, so an
 * extra, missing or reordered line fails.
 */
#include "KvModeration.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRoster.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using FStrings = std::vector<std::string>;

// A text that does not decode fails the test but does not stop it; the caller then goes on with
// whatever Out holds.
TSharedPtr<FKvObject> Json(const FString& Text)
{
	TSharedPtr<FKvObject> Out;
	EXPECT_TRUE(KvJson::TryDecode(Text, Out)) << ToStd(Text);
	return Out;
}

// Converting to standard strings lets a whole list be compared with one EXPECT_EQ and printed
// readably when it differs.
FStrings Lines(const TArray<FString>& In)
{
	FStrings Out;
	for (const FString& Line : In)
	{
		Out.push_back(ToStd(Line));
	}
	return Out;
}

// Compared as exact encoded text, so the field order and the lack of spaces between fields matter
// as much as the wording. The two raw literals join into one string.
const std::string UnknownEmbed = R"({"Description":"Command not available or not recognized. )"
								 R"(Use `/commands` to see available commands.","Color":{"R":255,"G":0,"B":0}})";

/** Moderation wired the way the client wires it, with three tracked players. */
class KvModerationTest : public ::testing::Test
{
protected:
	// Declaration order is construction order: Bus is given Log, Roster is given Host, Bus and
	// Log, and Moderation is given all of them including Roster. Moving a member above something
	// it is built from would hand it an object that does not exist yet.
	FCapturingLog Log;
	FScriptedHost Host;
	FTestSettings Settings;
	FKvEventBus Bus{&Log};
	FKvRoster Roster{Host, Bus, Log};
	FKvModeration Moderation{Host, Bus, Roster, Settings, Log};
	FBusRecorder Embeds{Bus, KvTopics::RelayEmbed};

	// Ann and Bob share an address on purpose, so an IP alone is ambiguous for them, while Cat is
	// the only player at hers.
	KvModerationTest()
	{
		Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann"), TEXT("10.0.0.5"));
		Host.AddPlayer(TEXT("guid-bob"), TEXT("Bob"), TEXT("10.0.0.5"));
		Host.AddPlayer(TEXT("guid-cat"), TEXT("Cat"), TEXT("10.0.0.7"));
		// Players added to the host are matched through the roster, so a test that adds another
		// one has to sync again before resolving.
		Roster.Sync(1.0);
	}

	// Without a payload argument this sends an empty object, not null. Tests that need a null
	// payload publish on the bus directly.
	void Admin(const FString& Command, const FString& Payload = TEXT("{}"))
	{
		Bus.Publish(FString(KvTopics::PrefixAdmin) + Command, Json(Payload));
	}

	// Dereferences the payload of every recorded event, so it relies on each embed having been
	// published with one.
	FStrings EmbedTexts() const
	{
		FStrings Out;
		for (const FBusRecorder::FEvent& Event : Embeds.Events)
		{
			Out.push_back(ToStd(KvJson::Encode(*Event.Data)));
		}
		return Out;
	}

	/** Whether the host was asked for anything at all. */
	bool HostUntouched() const
	{
		// Lists each kind of host request by hand; a new kind has to be added here, or tests
		// relying on this would not notice it.
		return Host.Kicks.Num() == 0 && Host.Bans.Num() == 0 && Host.Unbans.Num() == 0 && Host.Travels.Num() == 0 &&
			Host.RestartMapCount == 0 && Host.RestartProcessCount == 0;
	}
};
}

TEST_F(KvModerationTest, WithRemoteControlOffEveryAdminTopicOnlyLogsTheRefusal)
{
	// The switch overrides the list: the effective result is the single wildcard, and the "ban"
	// entry set below no longer appears in it.
	Settings.Settings.bAllowRemoteControl = false;
	Settings.Settings.DisabledRemoteCommands = {TEXT("ban")};
	EXPECT_EQ(Lines(Settings.Settings.EffectiveDisabledCommands()), FStrings{"*"});

	Admin(TEXT("kick"), TEXT(R"({"PlayerGuid":"guid-ann"})"));
	Admin(TEXT("unban"), TEXT(R"({"PlayerGuid":"guid-ann"})"));
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"CTF-Face"})"));
	Admin(TEXT("restartprocess"));
	// Even a command that does not exist gets the refusal line and no embed, so the disabled check
	// has to come before the command is looked up.
	Admin(TEXT("frobnicate"));

	EXPECT_TRUE(HostUntouched());
	EXPECT_EQ(Embeds.Events.Num(), 0);
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"Refused remote command v1/kestovan/admin/kick: disabled in the Kestovan settings",
			"Refused remote command v1/kestovan/admin/unban: disabled in the Kestovan settings",
			"Refused remote command v1/kestovan/admin/switchmap: disabled in the Kestovan settings",
			"Refused remote command v1/kestovan/admin/restartprocess: disabled in the Kestovan settings",
			"Refused remote command v1/kestovan/admin/frobnicate: disabled in the Kestovan settings",
		}));
}

TEST_F(KvModerationTest, ADisabledCommandIsRefusedInAnyLetterCaseAndTheRestStillWork)
{
	// Entries are trimmed, lowercased and merged, so the first two become one "kick". The third
	// holds a backslash and is dropped, not cleaned into "restartmap", which is why restarting the
	// map still works below. The empty entry is dropped too.
	Settings.Settings.DisabledRemoteCommands = {TEXT(" Kick "), TEXT("kick"), TEXT("re\\startmap"), TEXT("")};
	EXPECT_EQ(Lines(Settings.Settings.EffectiveDisabledCommands()), FStrings{"kick"});

	Admin(TEXT("KICK"), TEXT(R"({"PlayerGuid":"guid-ann"})"));
	Admin(TEXT("restartmap"));
	EXPECT_EQ(Host.Kicks.Num(), 0);
	EXPECT_EQ(Host.RestartMapCount, 1);
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"Refused remote command v1/kestovan/admin/KICK: disabled in the Kestovan settings",
			"[admin] restart map",
		}));

	// Read afresh for every command.
	Settings.Settings.DisabledRemoteCommands.Empty();
	Admin(TEXT("KICK"), TEXT(R"({"PlayerGuid":"guid-ann"})"));
	EXPECT_EQ(Host.Kicks.Num(), 1);
}

TEST_F(KvModerationTest, TheRefusalLineShowsTheTopicCleanedAndCut)
{
	Settings.Settings.bAllowRemoteControl = false;
	// The tab becomes a space and the \x01 disappears. The prefix has 18 characters and "a b" adds
	// 3, so a limit of 128 leaves room for 107 of the 200 x's. The null payload shows that
	// refusing does not depend on one.
	Bus.Publish(FString(KvTopics::PrefixAdmin) + TEXT("a\tb\x01") + FString::ChrN(200, TEXT('x')), nullptr);
	const FString Shown = FString(TEXT("v1/kestovan/admin/a b")) + FString::ChrN(128 - 21, TEXT('x'));
	EXPECT_TRUE(Log.Has(TEXT("Refused remote command ") + Shown + TEXT(": disabled in the Kestovan settings")))
		<< Log.Dump();
}

TEST_F(KvModerationTest, IsDisabledMatchesWholeWordsIgnoringCase)
{
	// The wildcard matches any command; other entries must equal the whole name, so "kick" does
	// not cover "kickban". An empty list disables nothing.
	EXPECT_TRUE(FKvModeration::IsDisabled({TEXT("*")}, TEXT("anything")));
	EXPECT_TRUE(FKvModeration::IsDisabled({TEXT("ban"), TEXT("kick")}, TEXT("KiCk")));
	EXPECT_FALSE(FKvModeration::IsDisabled({TEXT("kick")}, TEXT("kickban")));
	EXPECT_FALSE(FKvModeration::IsDisabled({}, TEXT("kick")));
}

TEST_F(KvModerationTest, KickAndBanActOnTheResolvedPlayerAndReportTheGamesAnswer)
{
	// The host must receive the tracked spelling "guid-ann", not the capitals that were sent. The
	// ban that follows finds Cat by address with the port ignored.
	Admin(TEXT("kick"), TEXT(R"({"PlayerGuid":"GUID-ANN"})"));
	Admin(TEXT("ban"), TEXT(R"({"PlayerIp":"10.0.0.7:7777"})"));
	// From here the host turns removals down. Cat still resolves after her ban because the roster
	// has not been synced since, so these two requests reach the host and are logged as refused by
	// the engine. The host double does not record them, which keeps both counts at 1.
	Host.bAcceptRemovals = false;
	Admin(TEXT("kick"), TEXT(R"({"PlayerName":"cat"})"));
	Admin(TEXT("ban"), TEXT(R"({"PlayerName":"cat"})"));
	Admin(TEXT("kick"), TEXT(R"({"PlayerName":"nobody"})"));
	// No payload at all.
	Bus.Publish(TEXT("v1/kestovan/admin/ban"), nullptr);

	// ASSERT instead of EXPECT, because the next lines index the array and must not run when it is
	// empty.
	ASSERT_EQ(Host.Kicks.Num(), 1);
	EXPECT_EQ(ToStd(Host.Kicks[0].Guid), "guid-ann");
	EXPECT_EQ(ToStd(Host.Kicks[0].Reason), "Kicked by an administrator");
	ASSERT_EQ(Host.Bans.Num(), 1);
	EXPECT_EQ(ToStd(Host.Bans[0].Guid), "guid-cat");
	EXPECT_EQ(ToStd(Host.Bans[0].Reason), "Banned by an administrator");
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"[admin] kick applied",
			"[admin] ban applied",
			"[admin] kick was refused by the engine",
			"[admin] ban was refused by the engine",
			"[admin] kick: could not resolve exactly one player; nothing done",
			"[admin] ban: could not resolve exactly one player; nothing done",
		}));
	EXPECT_EQ(Embeds.Events.Num(), 0);
}

TEST_F(KvModerationTest, ResolutionActsOnlyOnExactlyOneTrackedPlayer)
{
	struct FCase
	{
		const char* Why;
		const TCHAR* Payload;
		// The GUID that should be chosen, or an empty string when nobody may be.
		const char* Expected;
	};
	const FString LongName = FString::ChrN(129, TEXT('a'));
	const FString LongPayload = TEXT(R"({"PlayerName":")") + LongName + TEXT(R"("})");
	// A player with this name is put on the server, so the refusal of the long name further down
	// is not simply a case of nobody being called that.
	Host.AddPlayer(TEXT("guid-long"), LongName, TEXT("10.0.0.9"));
	Roster.Sync(2.0);
	const FCase Cases[] = {
		{"GUID ignoring case", TEXT(R"({"PlayerGuid":"Guid-Bob","PlayerIp":"10.0.0.5"})"), "guid-bob"},
		{"unknown GUID never falls back", TEXT(R"({"PlayerGuid":"guid-zed","PlayerName":"Cat"})"), ""},
		{"GUID with a trailing space", TEXT(R"({"PlayerGuid":"guid-cat ","PlayerIp":"10.0.0.7","PlayerName":"Cat"})"),
			""},
		// A GUID or IP that is not a text counts as absent, like a missing one.
		{"GUID that is not a text", TEXT(R"({"PlayerGuid":42,"PlayerIp":"10.0.0.7","PlayerName":"Cat"})"), "guid-cat"},
		{"GUID that is null", TEXT(R"({"PlayerGuid":null,"PlayerName":"Cat"})"), "guid-cat"},
		{"empty GUID counts as absent", TEXT(R"({"PlayerGuid":"","PlayerName":"Cat"})"), "guid-cat"},
		{"IP with port, one player there", TEXT(R"({"PlayerIp":"10.0.0.7:7777"})"), "guid-cat"},
		{"two players at one IP, no name", TEXT(R"({"PlayerIp":"10.0.0.5"})"), ""},
		{"two players at one IP, name narrows", TEXT(R"({"PlayerIp":"10.0.0.5","PlayerName":"BOB"})"), "guid-bob"},
		{"the IP decides, the name alone is not tried", TEXT(R"({"PlayerIp":"10.0.0.5","PlayerName":"Cat"})"), ""},
		{"nobody at the IP, the name is tried", TEXT(R"({"PlayerIp":"10.9.9.9","PlayerName":"Cat"})"), "guid-cat"},
		{"name with a control character", TEXT(R"({"PlayerName":"Cat\u0007"})"), ""},
		// Fields that name different players act on nobody, whichever field would have decided.
		{"the IP names Cat, the name Ann", TEXT(R"({"PlayerIp":"10.0.0.7","PlayerName":"Ann"})"), ""},
		{"the GUID names Bob, the IP Cat", TEXT(R"({"PlayerGuid":"guid-bob","PlayerIp":"10.0.0.7"})"), ""},
		{"the GUID names Cat, the name Ann", TEXT(R"({"PlayerGuid":"guid-cat","PlayerName":"ann"})"), ""},
		{"a name nobody has contradicts nothing", TEXT(R"({"PlayerIp":"10.0.0.7","PlayerName":"Zed"})"), "guid-cat"},
		{"all three agree", TEXT(R"({"PlayerGuid":"guid-cat","PlayerIp":"10.0.0.7","PlayerName":"Cat"})"), "guid-cat"},
		// An address that was given but refused never falls through to the name; a usable GUID still decides.
		{"IP with a trailing space", TEXT(R"({"PlayerIp":"10.0.0.7 ","PlayerName":"Cat"})"), ""},
		{"GUID decides over a refused IP", TEXT(R"({"PlayerGuid":"guid-cat","PlayerIp":" 10.0.0.7"})"), "guid-cat"},
		{"refused IP, the name still contradicts the GUID",
			TEXT(R"({"PlayerGuid":"guid-cat","PlayerIp":" 10.0.0.7","PlayerName":"Ann"})"), ""},
		{"IP that is not a text", TEXT(R"({"PlayerIp":7,"PlayerName":"Cat"})"), "guid-cat"},
		{"empty IP counts as absent", TEXT(R"({"PlayerIp":"","PlayerName":"Cat"})"), "guid-cat"},
		{"nothing usable", TEXT(R"({"PlayerName":5})"), ""},
	};
	for (const FCase& Case : Cases)
	{
		// The preset value shows that a failed Resolve leaves the output parameter as it was.
		FString Guid = TEXT("untouched");
		const bool bResolved = Moderation.Resolve(Json(Case.Payload), Guid);
		// A first character other than the terminator means that the case expects a player.
		EXPECT_EQ(bResolved, Case.Expected[0] != 0) << Case.Why;
		EXPECT_EQ(ToStd(Guid), bResolved ? Case.Expected : "untouched") << Case.Why;
	}
	// A 129-character name is absent; 128 would be accepted.
	FString Guid;
	EXPECT_FALSE(Moderation.Resolve(Json(LongPayload), Guid));

	// Through the bus, the outcome is what the host is asked to do, and the log says why nothing was.
	Admin(TEXT("kick"), TEXT(R"({"PlayerIp":"10.0.0.5","PlayerName":"bob"})"));
	Admin(TEXT("kick"), TEXT(R"({"PlayerIp":"10.0.0.5"})"));
	// Each field finds a player here, but not the same one, so the log gives a different reason
	// from the ambiguous address above.
	Admin(TEXT("ban"), TEXT(R"({"PlayerIp":"10.0.0.7","PlayerName":"Ann"})"));
	ASSERT_EQ(Host.Kicks.Num(), 1);
	EXPECT_EQ(ToStd(Host.Kicks[0].Guid), "guid-bob");
	EXPECT_EQ(Host.Bans.Num(), 0);
	// Only the three bus commands appear, so the direct Resolve calls above must not write info
	// lines themselves.
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"[admin] kick applied",
			"[admin] kick: could not resolve exactly one player; nothing done",
			"[admin] ban: the player fields name different players; nothing done",
		}));
}

TEST_F(KvModerationTest, FieldRefusesValuesThatWouldNeedRepair)
{
	// Keys are found in any letter case, while values keep theirs. The \t sits in a raw literal,
	// so the JSON decoder turns it into a tab, and the value is then refused. The number 7 is not
	// converted to text.
	const TSharedPtr<FKvObject> Data = Json(TEXT(R"({"A":"Arena","B":" Arena","C":"Ar\tena","D":7,"E":"ArENA"})"));
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("A"))), "Arena");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("a"))), "Arena");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("B"))), "");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("C"))), "");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("D"))), "");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("E"))), "ArENA");
	EXPECT_EQ(ToStd(FKvModeration::Field(Data, TEXT("Missing"))), "");
	EXPECT_EQ(ToStd(FKvModeration::Field(nullptr, TEXT("A"))), "");
	const TSharedRef<FKvObject> Long = FKvObject::Make();
	// The limit is inclusive: 128 characters pass whole, and 129 give an empty result instead of a
	// shortened text.
	Long->Text(TEXT("Exact"), FString::ChrN(128, TEXT('m'))).Text(TEXT("Over"), FString::ChrN(129, TEXT('m')));
	EXPECT_EQ(FKvModeration::Field(Long, TEXT("Exact")).Len(), 128);
	EXPECT_EQ(ToStd(FKvModeration::Field(Long, TEXT("Over"))), "");
}

TEST_F(KvModerationTest, UnbanNeedsOnlyAUsableGuid)
{
	// The banned player is normally not on the server, so there is nothing to resolve.
	Admin(TEXT("unban"), TEXT(R"({"PlayerGuid":"guid-gone"})"));
	// The decoder turns \n into a real newline, which makes the GUID unusable; it is not trimmed
	// to the valid "guid-gone". A name is no substitute either, as the next request shows, even
	// though Ann is online.
	Admin(TEXT("unban"), TEXT(R"({"PlayerGuid":"guid-gone\n"})"));
	Admin(TEXT("unban"), TEXT(R"({"PlayerName":"Ann"})"));
	EXPECT_EQ(Lines(Host.Unbans), FStrings{"guid-gone"});
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"[admin] unban applied",
			"[admin] unban: no usable guid; nothing done",
			"[admin] unban: no usable guid; nothing done",
		}));
}

TEST_F(KvModerationTest, SwitchMapTravelsOnlyToAUrlBuiltFromCleanParts)
{
	// Mutators stay together as one comma-separated option, while each entry in Options becomes an
	// option of its own: "A=1,B=2" ends as ?A=1?B=2.
	Admin(TEXT("switchmap"),
		TEXT(R"({"MapName":"Arena-1","GameClass":"/Script/Mode.Rules","Mutators":"M1,M2","Options":"A=1,B=2"})"));
	// The mode stands in for a missing game class.
	Admin(
		TEXT("switchmap"), TEXT(R"({"MapName":"/Game/Maps/Arena-1","Mode":"CTF","Options":"RespawnWait=2.5,Bots=4"})"));
	// A map name that is refused gets the same log line as one that is missing.
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"Arena-1;x"})"));
	// Refusals name what they refused.
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"Arena-1","Options":"TimeLimit=20,serverpassword=x"})"));
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"Arena-1","Options":"-Listen"})"));
	// The message names the field that was actually sent, Mode, even though its value would have
	// become the Game option.
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"Arena-1","Mode":"CTF\u00e9"})"));
	Admin(TEXT("switchmap"), TEXT(R"({"MapName":"Arena-1","Mutators":"M\u00fc"})"));
	Admin(TEXT("switchmap"));
	Bus.Publish(TEXT("v1/kestovan/admin/switchmap"), nullptr);

	EXPECT_EQ(Lines(Host.Travels),
		(FStrings{"Arena-1?Game=/Script/Mode.Rules?Mutator=M1,M2?A=1?B=2",
			"/Game/Maps/Arena-1?Game=CTF?RespawnWait=2.5?Bots=4"}));
	EXPECT_EQ(Lines(Log.Infos()),
		(FStrings{
			"[admin] switch map: Arena-1?Game=/Script/Mode.Rules?Mutator=M1,M2?A=1?B=2",
			"[admin] switch map: /Game/Maps/Arena-1?Game=CTF?RespawnWait=2.5?Bots=4",
			"[admin] switchmap: no map named; nothing done",
			"[admin] switchmap: the option serverpassword is the server operator's to set; nothing done",
			"[admin] switchmap: the option -Listen is the server operator's to set; nothing done",
			"[admin] switchmap: Mode holds a character outside ASCII; nothing done",
			"[admin] switchmap: Mutators holds a character outside ASCII; nothing done",
			"[admin] switchmap: no map named; nothing done",
			"[admin] switchmap: no map named; nothing done",
		}));
}

TEST_F(KvModerationTest, TravelUrlsRefuseBadMapsAndLetNoPartStartAnOptionOfItsOwn)
{
	struct FCase
	{
		const TCHAR* Map;
		const TCHAR* Game;
		const TCHAR* Mutators;
		const TCHAR* Options;
		// The complete URL, or an empty string when the request is refused.
		const char* Expected;
	};
	const FCase Cases[] = {
		{TEXT("Arena-1"), TEXT("/Script/Mode.Rules"), TEXT("M1,M2"), TEXT("A=1,B=2"),
			"Arena-1?Game=/Script/Mode.Rules?Mutator=M1,M2?A=1?B=2"},
		{TEXT("/Game/Maps/Arena-1"), TEXT(""), TEXT(""), TEXT(""), "/Game/Maps/Arena-1"},
		{TEXT("/game/maps/Arena-1"), TEXT(""), TEXT(""), TEXT(""), "/game/maps/Arena-1"},
		// Map names are refused, not repaired.
		{TEXT("/Other/Maps/Arena-1"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("Arena-1;x"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("Arena-1?Game=Evil"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("Arena 1"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("/Game/../Arena"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT(""), TEXT("X"), TEXT(""), TEXT(""), ""},
		// The other parts keep only their own characters, so none of them can add an option.
		{TEXT("Arena"), TEXT("A,B?Mutator=Evil"), TEXT(""), TEXT(""), "Arena?Game=ABMutatorEvil"},
		{TEXT("Arena"), TEXT(""), TEXT("M1?Game=X M2"), TEXT(""), "Arena?Mutator=M1GameXM2"},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("a=1,,b=2?"), "Arena?a=1?b=2"},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("TimeLimit=20?listen;x"), "Arena?TimeLimit=20listenx"},
		// Options are the match's to choose, whatever their values.
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("RespawnWait=2.5,TimeLimit=-5,Bots=4,MaxPlayers=8"),
			"Arena?RespawnWait=2.5?TimeLimit=-5?Bots=4?MaxPlayers=8"},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("ServerNameX=1,Password=x,Ranked"),
			"Arena?ServerNameX=1?Password=x?Ranked"},
		// Except those that are the server operator's, in any spelling the game reads.
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("TimeLimit=20,ServerPassword=x"), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("rconpassword"), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("-Listen"), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("HubKey=a=b"), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("Server?Name=Evil"), ""},
		// A character beyond ASCII refuses the request rather than vanishing from it.
		{TEXT("Ar\u00e9na"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("Ar\u0661na"), TEXT(""), TEXT(""), TEXT(""), ""},
		{TEXT("Arena"), TEXT("G\u00e9"), TEXT(""), TEXT(""), ""},
		{TEXT("Arena"), TEXT(""), TEXT("M1,M\u00fc"), TEXT(""), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("TimeLimit=\u0662\u0660"), ""},
		{TEXT("Arena"), TEXT(""), TEXT(""), TEXT("TimeLimit=20\u00a0"), ""},
		// Commas alone make an empty class (left out) and no options; only the mutator list keeps them.
		{TEXT("Arena"), TEXT(",,,"), TEXT(",,"), TEXT(",,,"), "Arena?Mutator=,,"},
	};
	for (const FCase& Case : Cases)
	{
		// The cases carry no description, so a failure prints all four inputs to identify the row.
		EXPECT_EQ(ToStd(FKvModeration::BuildTravelUrl(Case.Map, Case.Game, Case.Mutators, Case.Options)), Case.Expected)
			<< ToStd(Case.Map) << " " << ToStd(Case.Game) << " " << ToStd(Case.Mutators) << " " << ToStd(Case.Options);
	}
}

TEST_F(KvModerationTest, RestartsAreLoggedAndCarriedOut)
{
	Admin(TEXT("restartmap"));
	// Mixed case reaches the same command, and the log line has fixed wording instead of repeating
	// what was sent.
	Admin(TEXT("RestartProcess"));
	EXPECT_EQ(Host.RestartMapCount, 1);
	EXPECT_EQ(Host.RestartProcessCount, 1);
	EXPECT_EQ(Lines(Log.Infos()), (FStrings{"[admin] restart map", "[admin] restart process"}));
}

TEST_F(KvModerationTest, UnknownAdminCommandsAreAnsweredWithTheUnrecognisedEmbed)
{
	Admin(TEXT("frobnicate"));
	// Everything after the prefix is the command, so this is not a kick. The payload names a real
	// player, so dispatching on the first segment alone would show up as a kick on the host.
	Admin(TEXT("kick/extra"), TEXT(R"({"PlayerGuid":"guid-ann"})"));
	Admin(TEXT(""));
	EXPECT_TRUE(HostUntouched());
	EXPECT_EQ(EmbedTexts(), (FStrings{UnknownEmbed, UnknownEmbed, UnknownEmbed}));
	// Checks every log line, not just the info ones: an unknown command is answered but leaves no
	// trace in the log.
	EXPECT_EQ(Log.Lines.Num(), 0) << Log.Dump();
}

TEST_F(KvModerationTest, ChatCommandsAnswerTheListOrTheUnrecognisedEmbedWhateverTheSettings)
{
	// The switch covers admin topics only; chat commands must still be answered while it is off.
	Settings.Settings.bAllowRemoteControl = false;
	// Letter case and a null or empty payload make no difference: the first two requests both get
	// the list.
	Bus.Publish(TEXT("v1/kestovan/command/Commands"), nullptr);
	Bus.Publish(TEXT("v1/kestovan/command/commands"), Json(TEXT("{}")));
	Bus.Publish(TEXT("v1/kestovan/command/help"), nullptr);

	// Here the title and colour come before the description, unlike in the unrecognised embed, and
	// the comparison depends on that order.
	const std::string List = R"({"Title":"Available Commands","Color":{"R":73,"G":35,"B":255},)"
							 R"("Description":"`/commands` - Get available commands"})";
	EXPECT_EQ(EmbedTexts(), (FStrings{List, List, UnknownEmbed}));
	EXPECT_EQ(Log.Lines.Num(), 0) << Log.Dump();
}
