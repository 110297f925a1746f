/*
 * Holds the relay link's topics as one hand-written list and answers from it in two ways: as a
 * Markdown table for people, and as a yes-or-no lookup of a payload member. Build makes the list,
 * All keeps the single copy, and Table and Documents both walk that copy, so a row added to Build
 * reaches the two together. Both also take the topic's text from FTopic::Topic, so what the table
 * shows is exactly what a lookup compares with. The list is constant once built, and nothing here
 * reads or writes a payload.
 */
#include "DevRelayTopics.h"

#include "DevRelayText.h"
#include "KvTopics.h"

namespace DevRelayTopics
{
namespace
{
// The fields of a player as the roster reports them; the address is missing when the game gives none.
FField Name()
{
	return {"PlayerName", "text", false};
}
// Marked as sometimes left out. Rows that list the address as present each time, such as
// PlayerTeamChanged, spell out PlayerIp with false instead of calling this, so a change here does
// not reach them.
FField Ip()
{
	return {"PlayerIp", "text", true};
}
FField Guid()
{
	return {"PlayerGuid", "text", false};
}

// Rows are filled by position: name, word, direction, fields, remark. An empty word means the name
// is the whole topic; the administration rows share one prefix and differ by word. Rows and fields
// are printed in the order they have here. Remarks and kinds go into a Markdown cell unescaped, so
// a vertical bar or a line feed in one would break its table row.
std::vector<FTopic> Build()
{
	using namespace KvTopics;
	// The pointer is local, but the literal behind it lives as long as the program, so the kind
	// stored in the ServerPlayersSync row stays valid after the return. Members named inside such
	// a text are prose to the code: Documents finds `Players` there, not `Team`.
	const char* const PlayerList = "array of {`PlayerName`, [`PlayerIp`], `PlayerGuid`, [`Team`], `IsSpectator`}";
	return {
		{PlayerConnecting, "", true, {}, "never sent by this version; kept in the catalogue"},
		{PlayerConnected, "", true, {Name(), Ip(), Guid()},
			"a human player joined (bots and demo recorders are never reported)"},
		{PlayerDisconnected, "", true, {Name(), Ip(), Guid()},
			"a player left; while the server changes map, departures wait 45 s"},
		{PlayerChat, "", true, {Name(), Ip(), Guid(), {"Message", "text", false}},
			"a player said a public line (team and spectator chat and lines starting with @ stay on the server)"},
		{PlayerDied, "", true,
			{{"KillerName", "text", true}, {"PlayerName", "text", false}, {"Weapon", "text", true},
				{"Headshot", "flag", true}},
			"a player was killed by another; `Headshot` only when true"},
		{PlayerSuicided, "", true,
			{{"KilledName", "text", false}, {"KilledGuid", "text", true}, {"Weapon", "text", true}},
			"a player died without a killer (not when the game kills a player for changing team or spectating)"},
		{PlayerEliminated, "", true, {Name()}, "a player is out of lives"},
		{PlayerNameChanged, "", true, {{"LastName", "text", false}, {"NewName", "text", false}, Ip(), Guid()},
			"a player changed name"},
		{PlayerTeamChanged, "", true, {Name(), {"PlayerIp", "text", false}, Guid(), {"Team", "integer", false}},
			"a player changed team in a team game (0 red, 1 blue, ...)"},
		{PlayerSpectatorChanged, "", true,
			{Name(), {"PlayerIp", "text", false}, Guid(), {"IsSpectator", "flag", false}},
			"a player became or stopped being a spectator"},
		{PlayerAdminLogin, "", true, {Name(), {"PlayerIp", "text", false}, Guid()},
			"a player logged in as administrator"},
		{PlayerAdminLogout, "", true, {Name(), {"PlayerIp", "text", false}, Guid()},
			"a player logged out as administrator"},
		{MatchStateDelta, "", true,
			{{"ServerIp", "text", true}, {"ModeLabel", "text", true}, {"MapName", "text", true},
				{"MaxPlayers", "integer", true}, {"WinnerTeam", "text", true}, {"Status", "text", false},
				{"Phase", "text", false}, {"Resync", "flag", true}},
			"a map started, and after every authentication (`Resync`); the phase changed (`WinnerTeam` at the end of a "
			"team game); a map change was announced (`Status` \"switching\"). `Status`: pending_start, in_progress, "
			"ended, switching; `Phase`: waiting, in_progress, ended"},
		{MatchTeamScore, "", true,
			{{"Team", "text", false}, {"Score", "integer", false}, {"Label", "text", false},
				{"ColorKey", "text", false}},
			"a team's score changed (`Team` \"red\", \"blue\", \"green\" or \"gold\")"},
		{MatchFlagEvent, "", true,
			{{"Action", "text", false}, {"FlagTeam", "text", false}, {"FlagLabel", "text", false},
				{"PlayerName", "text", true}},
			"a flag was \"taken\", \"returned\" or \"captured\""},
		{MatchFirstBlood, "", true, {Name()}, "the first kill of an enemy in the match"},
		{ServerPlayersSync, "", true, {{"Players", PlayerList, false}},
			"after every authentication: everybody present"},
		{ServerCatalogSync, "", true,
			{{"Maps", "array of texts", false}, {"Modes", "array of {`Key`, [`Label`], [`Prefixes`]}", true}},
			"after every authentication: the server's maps and game modes"},
		{ServerHubMatchesSync, "", true,
			{{"Matches",
				"array of {`Key`, `Map`, [`ModeLabel`], [`ModeKey`], `State`, [`ElapsedSeconds`], [`TeamScores`], "
				"`Players`: array of {`Name`, [`PlayerGuid`], [`Team`], `Score`, `IsSpectator`}}",
				false}},
			"on a hub only: after authentication, when the list changes (at most every 5 s) and every 60 s"},
		{RelayEmbed, "", true,
			{{"Title", "text", true}, {"Color", "{`R`, `G`, `B`}", false}, {"Description", "text", false}},
			"the answer to a chat command"},
		{AuthRequest, "", true,
			{{"ClientVersion", "text", false}, {"GameKey", "text", false}, {"Token", "text", false},
				{"DisabledRemoteCommands", "array of texts", false}},
			"once per session, after the handshake reply"},
		{Reestablished, "", true,
			{{"Reason", "text", true}, {"Attempts", "integer", false}, {"DowntimeSeconds", "integer", false},
				{"PreviousServerVersion", "text", true}},
			"after every authentication but the first in the process: the outage just ended"},

		{AuthResponse, "", false,
			{{"Success", "flag", false}, {"Reason", "text", true}, {"Retryable", "flag", true},
				{"ServerVersion", "text", true}, {"RelayNoticeRepeatMinutes", "integer", true}},
			"the answer to the authentication request; `Retryable` false stops all redialling"},
		{GatewayShutdown, "", false, {}, "the relay is about to go away; the next loss is reported as server_shutdown"},
		{DiscordChatMessage, "", false, {{"Username", "text", true}, {"Message", "text", false}},
			"chat from Discord, shown as [Discord] Username: Message"},
		{DiscordChat, "", false, {{"Username", "text", true}, {"Message", "text", false}},
			"chat from Discord, the same way"},
		{WebChat, "", false, {{"Username", "text", true}, {"Message", "text", false}},
			"chat from the web portal, shown as [Web] Username: Message"},
		{NetworkChat, "", false,
			{{"OriginServer", "text", true}, {"Username", "text", true}, {"Message", "text", false}},
			"chat from another server, shown as [OriginServer] Username: Message"},
		{SettingsRelayNotice, "", false, {{"RepeatMinutes", "integer", false}},
			"how often players are told that chat is relayed: 0 (every visit) or 60 to 43200"},
		{PrefixAdmin, "kick", false,
			{{"PlayerGuid", "text", true}, {"PlayerIp", "text", true}, {"PlayerName", "text", true}},
			"kick the one player these fields name"},
		{PrefixAdmin, "ban", false,
			{{"PlayerGuid", "text", true}, {"PlayerIp", "text", true}, {"PlayerName", "text", true}},
			"ban the one player these fields name"},
		{PrefixAdmin, "unban", false, {{"PlayerGuid", "text", false}}, "lift a ban"},
		{PrefixAdmin, "switchmap", false,
			{{"MapName", "text", false}, {"GameClass", "text", true}, {"Mode", "text", true},
				{"Mutators", "text", true}, {"Options", "text", true}},
			"travel to a map; `Mutators` comma-separated; `Options` comma-separated `Key=Value` URL options, "
			"except those the server's operator keeps (see Remote map switches); ASCII only"},
		{PrefixAdmin, "restartmap", false, {}, "restart the current map"},
		{PrefixAdmin, "restartprocess", false, {},
			"end the server process in order; whatever runs the server starts it again"},
		{PrefixCommand, "commands", false, {},
			"a chat command; answered with v1/kestovan/relay/embed (any other word: \"not recognized\")"},
	};
}

// The brackets go outside the backquotes: PlayerIp with bSometimes set becomes "[`PlayerIp`]
// text", PlayerName without it "`PlayerName` text".
std::string Cell(const FField& Field)
{
	std::string Name = std::string("`") + Field.Name + "`";
	if (Field.bSometimes)
	{
		Name = "[" + Name + "]";
	}
	return Name + " " + Field.Kind;
}
}

std::string FTopic::Topic() const
{
	// The name is engine text and the word plain bytes, so the name is converted before the two
	// are joined. No separator is put between them; a prefix has to bring its own. The string is
	// built anew at each call.
	return DevRelayText::ToUtf8(FString(Name)) + Word;
}

const std::vector<FTopic>& All()
{
	// Built at the first call and kept until the program ends, so references to it and to its rows
	// stay good. The language makes this first construction happen once even when several threads
	// arrive together.
	static const std::vector<FTopic> Topics = Build();
	return Topics;
}

std::string Table()
{
	// The heading and the rule below it fix four columns; the row appended in the loop must keep
	// the same number and order of cells.
	std::string Out = "| Topic | Way | Fields | When |\n|---|---|---|---|\n";
	for (const FTopic& Topic : All())
	{
		std::string Fields;
		for (const FField& Field : Topic.Fields)
		{
			// The comma is put before a field rather than after it, so the first gets none and
			// nothing has to be trimmed at the end.
			Fields += (Fields.empty() ? "" : ", ") + Cell(Field);
		}
		// A topic without fields shows "none" instead of an empty cell. The unban row, for one,
		// ends in "| in | `PlayerGuid` text | lift a ban |".
		Out += "| `" + Topic.Topic() + "` | " + (Topic.bOutbound ? "out" : "in") + " | " +
			(Fields.empty() ? "none" : Fields) + " | " + Topic.When + " |\n";
	}
	return Out;
}

// An unknown topic and an unknown field of a known topic both give false; a caller cannot tell
// them apart from the result.
bool Documents(const std::string& Topic, const std::string& Field)
{
	for (const FTopic& Entry : All())
	{
		// The whole topic is compared, prefix and word joined, so a bare prefix does not match the
		// rows built on it.
		if (Entry.Topic() != Topic)
		{
			continue;
		}
		for (const FField& Known : Entry.Fields)
		{
			// Compares the characters, not the pointers, since the left side is a std::string.
			// Case counts: "playername" is not PlayerName.
			if (Field == Known.Name)
			{
				return true;
			}
		}
	}
	return false;
}
}
