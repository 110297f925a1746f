// The operators' guide against the code: its topic table is the development relay's, which is built from the
// topic catalogue; every inbound command word it lists is one the features act on; the log lines it quotes are in
// the engine's form; and the records it shows for a hub on ASP.NET Core are those of the relay in Tests/Relay.

#include "DevRelayTopics.h"
#include "KvChat.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvModeration.h"
#include "KvRoster.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const TableStart = "<!-- topics: the output of kestovan-devrelay --topics; a test keeps them equal -->\n";
const char* const TableEnd = "<!-- end of topics -->";

std::string ReadAll(const char* Path)
{
	std::ifstream In(Path);
	std::stringstream Text;
	Text << In.rdbuf();
	return Text.str();
}

/** The lines of Text with their leading and trailing blanks taken off, blank lines left out. */
std::vector<std::string> TrimmedLines(const std::string& Text)
{
	std::vector<std::string> Out;
	std::stringstream Lines(Text);
	std::string Line;
	while (std::getline(Lines, Line))
	{
		const size_t First = Line.find_first_not_of(" \t\r");
		if (First != std::string::npos)
		{
			Out.push_back(Line.substr(First, Line.find_last_not_of(" \t\r") - First + 1));
		}
	}
	return Out;
}

std::vector<std::string> Topics(bool bOutbound)
{
	std::vector<std::string> Out;
	for (const DevRelayTopics::FTopic& Topic : DevRelayTopics::All())
	{
		if (Topic.bOutbound == bOutbound)
		{
			Out.push_back(Topic.Topic());
		}
	}
	return Out;
}

std::string ReadGuide()
{
	std::ifstream In(KV_OPERATORS_GUIDE);
	std::stringstream Text;
	Text << In.rdbuf();
	return Text.str();
}
}

TEST(OperatorsGuideTest, TheGuideShowsTheRelaysTopicTable)
{
	const std::string Guide = ReadGuide();
	ASSERT_FALSE(Guide.empty()) << KV_OPERATORS_GUIDE;
	const size_t Start = Guide.find(TableStart);
	const size_t End = Guide.find(TableEnd);
	ASSERT_NE(Start, std::string::npos) << "the guide lost its table marker";
	ASSERT_NE(End, std::string::npos) << "the guide lost its table end marker";
	const size_t From = Start + std::string(TableStart).size();
	ASSERT_LE(From, End);
	EXPECT_EQ(Guide.substr(From, End - From), DevRelayTopics::Table())
		<< "Docs/Operators.md is out of date: paste the output of `kestovan-devrelay --topics` between the markers";
}

TEST(OperatorsGuideTest, TheTableListsTheCataloguesOutboundTopicsInOrderAndInboundOnesTheRelayMaySend)
{
	std::vector<std::string> Catalogue;
	for (const FString& Topic : KvTopics::Outbound())
	{
		Catalogue.push_back(ToStd(Topic));
	}
	EXPECT_EQ(Topics(true), Catalogue);

	const std::vector<std::string> Inbound = Topics(false);
	for (const TCHAR* Topic : {KvTopics::AuthResponse, KvTopics::GatewayShutdown, KvTopics::DiscordChatMessage,
			 KvTopics::DiscordChat, KvTopics::WebChat, KvTopics::NetworkChat, KvTopics::SettingsRelayNotice})
	{
		EXPECT_NE(std::find(Inbound.begin(), Inbound.end(), ToStd(Topic)), Inbound.end()) << ToStd(Topic);
	}
	for (const std::string& Topic : Inbound)
	{
		const FString Name(UTF8_TO_TCHAR(Topic.c_str()));
		EXPECT_TRUE(KvTopics::IsWellFormed(Name)) << Topic;
		// The authentication response is read before the session is ready, where no topic is reserved.
		if (Topic != ToStd(KvTopics::AuthResponse))
		{
			EXPECT_FALSE(KvTopics::IsReservedInbound(Name)) << Topic << " would be ignored";
		}
	}
}

TEST(OperatorsGuideTest, EveryInboundChatAndCommandTheTableListsIsActedOn)
{
	FCapturingLog Log;
	FScriptedHost Host;
	FTestSettings Settings;
	FKvEventBus Bus{&Log};
	FKvRoster Roster{Host, Bus, Log};
	FKvChat Chat{Host, Bus, Log};
	FKvModeration Moderation{Host, Bus, Roster, Settings, Log};
	FBusRecorder Embeds{Bus, KvTopics::RelayEmbed};
	Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann"), TEXT("10.0.0.5"));
	Roster.Sync(1.0);

	const FString Unknown = TEXT("Command not available or not recognized.");
	for (const DevRelayTopics::FTopic& Topic : DevRelayTopics::All())
	{
		const FString Name(UTF8_TO_TCHAR(Topic.Topic().c_str()));
		const bool bAdmin = Name.StartsWith(KvTopics::PrefixAdmin);
		const bool bCommand = Name.StartsWith(KvTopics::PrefixCommand);
		const bool bChat = !Topic.bOutbound && (Name.EndsWith(TEXT("/chat")) || Name.EndsWith(TEXT("/chatmessage")));
		if (!bAdmin && !bCommand && !bChat)
		{
			continue;
		}
		TSharedPtr<FKvObject> Data;
		ASSERT_TRUE(KvJson::TryDecode(TEXT("{\"PlayerGuid\":\"guid-ann\",\"MapName\":\"DM-Deck\",\"Username\":\"Zed\","
										   "\"Message\":\"hi\",\"OriginServer\":\"EU\"}"),
			Data));
		const int32 Broadcasts = Host.Broadcasts.Num();
		Embeds.Events.Empty();
		Bus.Publish(Name, Data);
		if (bChat)
		{
			EXPECT_EQ(Host.Broadcasts.Num(), Broadcasts + 1) << Topic.Topic() << " is not shown in game";
		}
		for (const FBusRecorder::FEvent& Event : Embeds.Events)
		{
			EXPECT_FALSE(Event.Data->GetText(TEXT("Description")).StartsWith(Unknown))
				<< Topic.Topic() << " is not a command the server knows";
		}
	}
}

TEST(OperatorsGuideTest, TheLogLinesItQuotesAreInTheEnginesForm)
{
	// The engine writes a warning as "LogKestovan:Warning: ...": a space after the category's colon makes a line
	// that no search of a real log finds.
	const std::string Guide = ReadGuide();
	ASSERT_FALSE(Guide.empty()) << KV_OPERATORS_GUIDE;
	const std::regex Spaced("Log[A-Za-z]+: (Warning|Error|Display|Verbose|Fatal):");
	for (std::sregex_iterator It(Guide.begin(), Guide.end(), Spaced), End; It != End; ++It)
	{
		ADD_FAILURE() << "quoted in a form the engine never writes: " << It->str();
	}
	EXPECT_NE(Guide.find("LogKestovan:Warning: "), std::string::npos) << "the guide shows no warning at all";
}

TEST(OperatorsGuideTest, TheHubsRecordsInTheGuideAreTheExampleRelays)
{
	const std::string Guide = ReadAll(KV_OPERATORS_GUIDE);
	const std::string Start = "```csharp\npublic sealed record RelayEvent(";
	const size_t From = Guide.find(Start);
	ASSERT_NE(From, std::string::npos) << "the guide lost its records for a hub on ASP.NET Core";
	const size_t Code = From + std::string("```csharp\n").size();
	const std::vector<std::string> Shown = TrimmedLines(Guide.substr(Code, Guide.find("```", Code) - Code));
	const std::vector<std::string> Contract = TrimmedLines(ReadAll(KV_RELAY_CONTRACT));
	ASSERT_FALSE(Contract.empty()) << KV_RELAY_CONTRACT;
	// Each line shown is in the relay's file, in the same order.
	auto At = Contract.begin();
	for (const std::string& Line : Shown)
	{
		At = std::find(At, Contract.end(), Line);
		ASSERT_NE(At, Contract.end()) << "Docs/Operators.md shows a record line Tests/Relay/Hub/Relay/RelayContract.cs "
										 "does not have, or not in this order: "
									  << Line;
	}
}
