/*
 * Exercises FKvChat in both directions on a real event bus with a scripted host. Lines typed in
 * the game enter through OnPlayerChat and are read back from a recorder on the player chat topic;
 * lines from the relay are published on the bus and read back from Host.Broadcasts. Both paths
 * clean and shorten text, and the tests pin the order of those steps, since cutting before
 * stripping gives another result than the reverse. The limits are counted in string elements: 384
 * for an outgoing message, 300 for a whole shown line, 48 for an author or origin label.
 */
#include "KvChat.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
FString Repeat(TCHAR Char, int32 Count)
{
	FString Out;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Out.AppendChar(Char);
	}
	return Out;
}

// Converts to standard types so that one EXPECT_EQ compares the whole list, order included, and
// can print both sides when they differ.
std::vector<std::string> Std(const TArray<FString>& Texts)
{
	std::vector<std::string> Out;
	for (const FString& Text : Texts)
	{
		Out.push_back(ToStd(Text));
	}
	return Out;
}

/** An inbound chat payload as the relay connection publishes it. */
TSharedPtr<FKvObject> Inbound(const FString& Username, const FString& Message)
{
	TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("Username"), Username).Text(TEXT("Message"), Message);
	return Data;
}

/** A character above U+FFFF as a surrogate pair, the form text from the relay takes (U+1F600). */
FString Pair()
{
	FString Out;
	// The two halves combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The text is two elements
	// long, so a cut can fall between them.
	Out.AppendChar(static_cast<TCHAR>(0xD83D));
	Out.AppendChar(static_cast<TCHAR>(0xDE00));
	return Out;
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse, so
// the log, host and bus exist before the chat bridge and the recorder that use them, and outlive
// both.
class KvChatTest : public ::testing::Test
{
protected:
	FCapturingLog Log;
	FScriptedHost Host;
	FKvEventBus Bus{&Log};
	FKvChat Chat{Host, Bus, Log};
	FBusRecorder Outbound{Bus, KvTopics::PlayerChat};

	// A speaker with every member filled in; tests change or copy it to take something away.
	FKvPlayer Ann;

	KvChatTest()
	{
		Ann.Guid = TEXT("0123456789abcdef");
		Ann.Name = TEXT("Ann");
		Ann.Ip = TEXT("10.0.0.7");
	}

	// The chat bridge writes nothing to the log, whatever it drops.
	virtual void TearDown() override { EXPECT_EQ(0, Log.Lines.Num()) << Log.Dump(); }

	/** Wire form of every published chat event, in order. */
	std::vector<std::string> Published() const
	{
		std::vector<std::string> Out;
		for (const FBusRecorder::FEvent& Event : Outbound.Events)
		{
			// An event without a payload is listed as "null", so it shows up in the comparison
			// instead of crashing the helper.
			Out.push_back(Event.Data.IsValid() ? ToStd(KvJson::Encode(*Event.Data)) : "null");
		}
		return Out;
	}

	/** The Message member of the only published event, as published (before the encoder sees it). */
	FString OnlyMessage() const
	{
		// ASSERT_EQ cannot be used in a function that returns a value, so the count is tested
		// again below to keep the index within range; on a mismatch the caller gets empty text.
		EXPECT_EQ(1, Outbound.Events.Num());
		return Outbound.Events.Num() == 1 ? Outbound.Events[0].Data->GetText(TEXT("Message")) : FString();
	}
};

TEST_F(KvChatTest, SubscribesToTheFourInboundTopicsInOrder)
{
	// The fixture's bus already carries the subscriptions of Chat and the recorder, so a new bus
	// is needed to see those of one bridge alone.
	FKvEventBus Fresh(&Log);
	FKvChat Subscriber(Host, Fresh, Log);
	EXPECT_EQ((std::vector<std::string>{"v1/discord/chatmessage", "v1/kestovan/discord/chat", "v1/kestovan/web/chat",
				  "v1/kestovan/network/chat"}),
		Std(Fresh.Prefixes()));
}

TEST_F(KvChatTest, PublicLineIsPublishedWithSpeakerAndStrippedMessage)
{
	Chat.OnPlayerChat(Ann, TEXT("  gg all \t"), false, false);

	EXPECT_EQ((std::vector<std::string>{
				  R"({"PlayerName":"Ann","PlayerIp":"10.0.0.7","PlayerGuid":"0123456789abcdef","Message":"gg all"})"}),
		Published());
	EXPECT_EQ("v1/player/chat", ToStd(Outbound.Events[0].Topic));
}

TEST_F(KvChatTest, SpeakerWithoutAddressOrIdentityLeavesThoseMembersOut)
{
	FKvPlayer Nameless;
	Nameless.Name = TEXT("Bob");
	Chat.OnPlayerChat(Nameless, TEXT("hi"), false, false);

	EXPECT_EQ((std::vector<std::string>{R"({"PlayerName":"Bob","Message":"hi"})"}), Published());
}

TEST_F(KvChatTest, NameAndMessageAreSanitizedBeforeTheyArePublished)
{
	// A tab or line break becomes a blank, while other control characters vanish without leaving
	// one: the tab gives "A n" and the bell disappears before the last letter.
	Ann.Name = TEXT("A\tn\an");
	Chat.OnPlayerChat(Ann, TEXT("one\ntwo\x01three\x7f"), false, false);

	ASSERT_EQ(1, Outbound.Events.Num());
	const FKvObject& Data = *Outbound.Events[0].Data;
	EXPECT_EQ("A nn", ToStd(Data.GetText(TEXT("PlayerName"))));
	EXPECT_EQ("one twothree", ToStd(Data.GetText(TEXT("Message"))));
}

TEST_F(KvChatTest, LinesThatStayInTheGame)
{
	struct FCase
	{
		const char* Why;
		FString Name;
		FString Message;
		bool bTeamOnly;
		bool bSpectatorOnly;
	};
	const FCase Cases[] = {
		{"team chat", TEXT("Ann"), TEXT("hello"), true, false},
		{"spectator chat", TEXT("Ann"), TEXT("hello"), false, true},
		{"addressed to the game", TEXT("Ann"), TEXT("@admin help"), false, false},
		{"addressed after a blank", TEXT("Ann"), TEXT(" @admin help"), false, false},
		{"blank", TEXT("Ann"), TEXT(" \t \r\n "), false, false},
		{"control characters only", TEXT("Ann"), TEXT("\a\x01\x7f"), false, false},
		{"empty", TEXT("Ann"), TEXT(""), false, false},
		{"speaker without a name", TEXT(""), TEXT("hello"), false, false},
		{"speaker name of control characters", TEXT("\a\x02"), TEXT("hello"), false, false},
	};
	for (const FCase& Case : Cases)
	{
		// Works on a copy, so a case that blanks the name does not affect the next one.
		FKvPlayer Speaker = Ann;
		Speaker.Name = Case.Name;
		Chat.OnPlayerChat(Speaker, Case.Message, Case.bTeamOnly, Case.bSpectatorOnly);
		EXPECT_EQ(0, Outbound.Events.Num()) << Case.Why;
		// Without this, one event published by mistake would make every later case fail too.
		Outbound.Clear();
	}
}

TEST_F(KvChatTest, LongLineIsCutBeforeItIsStripped)
{
	// The first 384 characters end in spaces, which the strip then removes.
	Chat.OnPlayerChat(Ann, Repeat('x', 380) + TEXT("    ") + Repeat('y', 116), false, false);
	// 380 letters and four blanks fill the 384 elements exactly, so no y survives the cut.
	// Stripping first would have left the blanks in the middle and kept them.
	EXPECT_EQ(ToStd(Repeat('x', 380)), ToStd(OnlyMessage()));
	Outbound.Clear();

	// Leading blanks count towards the cut.
	Chat.OnPlayerChat(Ann, TEXT("  ") + Repeat('z', 500), false, false);
	// The two blanks use up part of the 384, which leaves room for 382 letters.
	EXPECT_EQ(ToStd(Repeat('z', 382)), ToStd(OnlyMessage()));
	Outbound.Clear();

	// A line that only its tail would make publishable stays out.
	Chat.OnPlayerChat(Ann, Repeat(' ', 384) + TEXT("late words"), false, false);
	EXPECT_EQ(0, Outbound.Events.Num());

	// A message of exactly the limit passes whole.
	Chat.OnPlayerChat(Ann, Repeat('w', 384), false, false);
	EXPECT_EQ(384, OnlyMessage().Len());
}

TEST_F(KvChatTest, InboundChatIsShownWithItsOriginTag)
{
	// Both Discord topics share one tag, and the web topic has its own. Only network chat takes
	// its tag from the payload.
	Bus.Publish(KvTopics::DiscordChatMessage, Inbound(TEXT("  Ann  "), TEXT(" hi ")));
	Bus.Publish(KvTopics::DiscordChat, Inbound(TEXT("Bob"), TEXT("yo")));
	Bus.Publish(KvTopics::WebChat, Inbound(TEXT("Cat"), TEXT("hey")));
	TSharedPtr<FKvObject> Network = Inbound(TEXT("Dan"), TEXT("sup"));
	Network->Text(TEXT("OriginServer"), TEXT("  EU #2 "));
	Bus.Publish(KvTopics::NetworkChat, Network);

	EXPECT_EQ(
		(std::vector<std::string>{"[Discord] Ann: hi", "[Discord] Bob: yo", "[Web] Cat: hey", "[EU #2] Dan: sup"}),
		Std(Host.Broadcasts));
	// Inbound chat is for the players; nothing goes back out.
	EXPECT_EQ(0, Outbound.Events.Num());
}

TEST_F(KvChatTest, NetworkChatCannotClaimAnotherOrigin)
{
	struct FCase
	{
		FString Origin;
		const char* Expected;
	};
	// The label is cleaned first and then compared as a whole, ignoring case, with the reserved
	// names. "Discord EU" therefore passes although it contains one, while " [ WEB ] " comes down
	// to a reserved name and falls back to Network.
	const FCase Cases[] = {
		{TEXT("[Discord]"), "[Network] Dan: sup"},
		{TEXT("discord"), "[Network] Dan: sup"},
		{TEXT(" [ WEB ] "), "[Network] Dan: sup"},
		{TEXT("Kestovan"), "[Network] Dan: sup"},
		{TEXT("sYsTeM"), "[Network] Dan: sup"},
		{TEXT("[]"), "[Network] Dan: sup"},
		{TEXT(" \t "), "[Network] Dan: sup"},
		{TEXT(""), "[Network] Dan: sup"},
		{TEXT("[EU] #2"), "[EU #2] Dan: sup"},
		{TEXT("Discord EU"), "[Discord EU] Dan: sup"},
		{TEXT("EU\t#2\a"), "[EU #2] Dan: sup"},
		// Characters that show nothing neither disguise a reserved label nor stay in the one shown.
		{TEXT("Kestovan\u200B"), "[Network] Dan: sup"},
		{TEXT("\uFEFFDis\u00ADcord"), "[Network] Dan: sup"},
		{TEXT("[\u2060System\u200D]"), "[Network] Dan: sup"},
		{TEXT("\u200B\u200C"), "[Network] Dan: sup"},
		{TEXT("EU\u200B #2"), "[EU #2] Dan: sup"},
		// A tag character (U+E0041) as a surrogate pair.
		{TEXT("Web\xDB40\xDC41"), "[Network] Dan: sup"},
	};
	for (const FCase& Case : Cases)
	{
		// The comparison expects a list of one line, so the line of the previous case has to go
		// first.
		Host.Broadcasts.Empty();
		TSharedPtr<FKvObject> Data = Inbound(TEXT("Dan"), TEXT("sup"));
		Data->Set(TEXT("OriginServer"), FKvValue::OfText(Case.Origin));
		Bus.Publish(KvTopics::NetworkChat, Data);
		EXPECT_EQ(std::vector<std::string>{Case.Expected}, Std(Host.Broadcasts)) << ToStd(Case.Origin);
	}

	// A label that is not text, or is missing, is no label.
	Host.Broadcasts.Empty();
	TSharedPtr<FKvObject> NumberOrigin = Inbound(TEXT("Dan"), TEXT("sup"));
	NumberOrigin->Number(TEXT("OriginServer"), 7);
	Bus.Publish(KvTopics::NetworkChat, NumberOrigin);
	Bus.Publish(KvTopics::NetworkChat, Inbound(TEXT("Dan"), TEXT("sup")));
	EXPECT_EQ((std::vector<std::string>{"[Network] Dan: sup", "[Network] Dan: sup"}), Std(Host.Broadcasts));

	// The label is cut to 48 characters before its brackets go.
	Host.Broadcasts.Empty();
	TSharedPtr<FKvObject> Long = Inbound(TEXT("Dan"), TEXT("sup"));
	Long->Text(TEXT("OriginServer"), TEXT("[") + Repeat('s', 60) + TEXT("]"));
	Bus.Publish(KvTopics::NetworkChat, Long);
	// The first 48 elements are the bracket and 47 letters, so 47 remain once the bracket is
	// removed. Removing brackets first would have left 48.
	EXPECT_EQ(std::vector<std::string>{"[" + ToStd(Repeat('s', 47)) + "] Dan: sup"}, Std(Host.Broadcasts));
}

TEST_F(KvChatTest, InboundAuthorIsOptional)
{
	// A Username that is not text counts as no author; the message is still shown, with only its
	// tag in front.
	TSharedPtr<FKvObject> NumberAuthor = FKvObject::Make();
	NumberAuthor->Number(TEXT("Username"), 42).Text(TEXT("Message"), TEXT("three"));

	Bus.Publish(KvTopics::WebChat, Inbound(TEXT(""), TEXT("one")));
	Bus.Publish(KvTopics::WebChat, Inbound(TEXT(" \a\t"), TEXT("two")));
	Bus.Publish(KvTopics::WebChat, NumberAuthor);

	EXPECT_EQ((std::vector<std::string>{"[Web] one", "[Web] two", "[Web] three"}), Std(Host.Broadcasts));
}

TEST_F(KvChatTest, InboundWithoutTextOrPayloadIsNotShown)
{
	// Unlike the author, the message is required: a number in its place is not turned into text,
	// and the whole line is dropped.
	TSharedPtr<FKvObject> NumberMessage = FKvObject::Make();
	NumberMessage->Text(TEXT("Username"), TEXT("Ann")).Number(TEXT("Message"), 5);
	TSharedPtr<FKvObject> NoMessage = FKvObject::Make();
	NoMessage->Text(TEXT("Username"), TEXT("Ann"));

	Bus.Publish(KvTopics::DiscordChatMessage, Inbound(TEXT("Ann"), TEXT("  \t\r\n ")));
	Bus.Publish(KvTopics::DiscordChatMessage, Inbound(TEXT("Ann"), TEXT("\a\x01")));
	Bus.Publish(KvTopics::DiscordChatMessage, NumberMessage);
	Bus.Publish(KvTopics::DiscordChatMessage, NoMessage);
	// A null payload must be tolerated as well, because the bus passes on events that carry none.
	Bus.Publish(KvTopics::DiscordChatMessage, TSharedPtr<FKvObject>());

	EXPECT_EQ(0, Host.Broadcasts.Num());
}

TEST_F(KvChatTest, OnlyTheFourTopicsThemselvesAreShown)
{
	// Longer topics reach the handler through the prefix match; other letter case never reaches it.
	Bus.Publish(TEXT("v1/kestovan/web/chat/extra"), Inbound(TEXT("Ann"), TEXT("longer")));
	// The prefix also matches inside a longer word, so the handler itself has to compare the whole
	// topic.
	Bus.Publish(TEXT("v1/discord/chatmessages"), Inbound(TEXT("Ann"), TEXT("longer")));
	Bus.Publish(TEXT("V1/kestovan/web/chat"), Inbound(TEXT("Ann"), TEXT("capital")));
	EXPECT_EQ(0, Host.Broadcasts.Num());

	// Once delivered, the topic is compared ignoring case.
	Chat.OnInbound(TEXT("V1/KESTOVAN/WEB/CHAT"), Inbound(TEXT("Ann"), TEXT("direct")));
	// Calling OnInbound directly goes round the bus and its case-sensitive match, which leaves
	// only the handler's own comparison to be tested.
	EXPECT_EQ(std::vector<std::string>{"[Web] Ann: direct"}, Std(Host.Broadcasts));
}

TEST_F(KvChatTest, LongInboundLineIsCutToThreeHundredCharactersTagIncluded)
{
	Bus.Publish(KvTopics::DiscordChat, Inbound(Repeat('a', 60), TEXT("  ") + Repeat('m', 400)));

	ASSERT_EQ(1, Host.Broadcasts.Num());
	// The tag with its blank takes 10 elements, the author is cut from 60 to 48 and the separator
	// takes 2, so 240 of the 400 message letters fit. The leading blanks of the message are gone
	// before the line is cut and cost nothing.
	const FString Expected = TEXT("[Discord] ") + Repeat('a', 48) + TEXT(": ") + Repeat('m', 300 - 10 - 48 - 2);
	EXPECT_EQ(ToStd(Expected), ToStd(Host.Broadcasts[0]));
	EXPECT_EQ(300, Host.Broadcasts[0].Len());
}

TEST_F(KvChatTest, NoCutLeavesHalfACharacterInEitherDirection)
{
	// Each text puts a pair across its limit: the whole character goes, never only its second half.
	Chat.OnPlayerChat(Ann, Repeat('x', 383) + Pair() + TEXT("tail"), false, false);
	// The pair sits on elements 384 and 385, so keeping 384 would split it; the cut moves back to
	// 383.
	EXPECT_EQ(ToStd(Repeat('x', 383)), ToStd(OnlyMessage()));
	// Here the pair ends exactly on element 384 and is kept whole.
	Chat.OnPlayerChat(Ann, Repeat('x', 382) + Pair() + TEXT("tail"), false, false);
	ASSERT_EQ(2, Outbound.Events.Num());
	EXPECT_EQ(ToStd(Repeat('x', 382) + Pair()), ToStd(Outbound.Events[1].Data->GetText(TEXT("Message"))));

	// "[Web] " is six elements, so the pair would straddle the 300th.
	Bus.Publish(KvTopics::WebChat, Inbound(TEXT(""), Repeat('m', 293) + Pair() + TEXT("z")));
	// The author limit of 48 falls between the halves after 47 letters, so the author ends one
	// element short. The origin label below is built the same way.
	Bus.Publish(KvTopics::WebChat, Inbound(Repeat('a', 47) + Pair() + TEXT("b"), TEXT("hi")));
	TSharedPtr<FKvObject> Network = Inbound(TEXT("Dan"), TEXT("sup"));
	Network->Text(TEXT("OriginServer"), Repeat('s', 47) + Pair() + TEXT("s"));
	Bus.Publish(KvTopics::NetworkChat, Network);
	EXPECT_EQ((std::vector<std::string>{"[Web] " + ToStd(Repeat('m', 293)), "[Web] " + ToStd(Repeat('a', 47)) + ": hi",
				  "[" + ToStd(Repeat('s', 47)) + "] Dan: sup"}),
		Std(Host.Broadcasts));
}

TEST_F(KvChatTest, FormatInbound)
{
	struct FCase
	{
		FString Tag;
		FString Author;
		FString Message;
		const char* Expected;
	};
	// An empty result means there is nothing to show: a blank message gives no line at all, not a
	// bare tag.
	const FCase Cases[] = {
		{TEXT("Web"), TEXT("  Ann "), TEXT("hi"), "[Web] Ann: hi"},
		{TEXT("Web"), TEXT(""), TEXT("hi"), "[Web] hi"},
		{TEXT("Web"), TEXT("Ann"), TEXT("  "), ""},
		{TEXT("Web"), TEXT("A\tnn"), TEXT("line\none"), "[Web] A nn: line one"},
		// The author is cut before it is stripped.
		{TEXT("Web"), Repeat(' ', 48) + TEXT("Ann"), TEXT("hi"), "[Web] hi"},
		// The tag is used as given, even one that looks like a format.
		{TEXT("%s %d"), TEXT("Ann"), TEXT("hi"), "[%s %d] Ann: hi"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Case.Expected, ToStd(FKvChat::FormatInbound(Case.Tag, Case.Author, Case.Message)))
			<< ToStd(Case.Author) << " / " << ToStd(Case.Message);
	}
}
}
