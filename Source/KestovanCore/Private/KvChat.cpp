#include "KvChat.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvText.h"
#include "KvTopics.h"
#include "KvValue.h"

constexpr int32 FKvChat::MaxInboundChars;
constexpr int32 FKvChat::MaxAuthorChars;
constexpr int32 FKvChat::MaxOutboundChars;

FKvChat::FKvChat(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Log(InLog)
{
	const TCHAR* const Topics[] = {
		KvTopics::DiscordChatMessage, KvTopics::DiscordChat, KvTopics::WebChat, KvTopics::NetworkChat};
	for (const TCHAR* Topic : Topics)
	{
		Bus.Subscribe(
			Topic, [this](const FString& InTopic, const TSharedPtr<FKvObject>& Data) { OnInbound(InTopic, Data); });
	}
	// Nothing is logged: a rejected chat line is not worth a line in the server log.
	(void)Log;
}

void FKvChat::OnPlayerChat(const FKvPlayer& Speaker, const FString& Message, bool bTeamOnly, bool bSpectatorOnly)
{
	if (bTeamOnly || bSpectatorOnly)
	{
		return;
	}
	// Cut before stripping, so a cut that ends in spaces leaves no trailing blanks.
	const FString Text = KvText::Trim(KvText::LeftWhole(KvJson::Sanitize(Message), MaxOutboundChars));
	if (Text.IsEmpty() || Text.StartsWith(TEXT("@"), ESearchCase::CaseSensitive))
	{
		return;
	}
	const FString Name = KvJson::Sanitize(Speaker.Name);
	if (Name.IsEmpty())
	{
		return;
	}
	TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("PlayerName"), Name)
		.Text(TEXT("PlayerIp"), Speaker.Ip)
		.Text(TEXT("PlayerGuid"), Speaker.Guid)
		.Text(TEXT("Message"), Text);
	Bus.Publish(KvTopics::PlayerChat, Data);
}

void FKvChat::OnInbound(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (!Data.IsValid())
	{
		return;
	}
	FString Tag;
	if (Topic.Equals(KvTopics::DiscordChatMessage, ESearchCase::IgnoreCase) ||
		Topic.Equals(KvTopics::DiscordChat, ESearchCase::IgnoreCase))
	{
		Tag = TEXT("Discord");
	}
	else if (Topic.Equals(KvTopics::WebChat, ESearchCase::IgnoreCase))
	{
		Tag = TEXT("Web");
	}
	else if (Topic.Equals(KvTopics::NetworkChat, ESearchCase::IgnoreCase))
	{
		Tag = NetworkTag(Data->GetText(TEXT("OriginServer")));
	}
	else
	{
		// A longer topic that only begins with one of ours.
		return;
	}
	const FString Line = FormatInbound(Tag, Data->GetText(TEXT("Username")), Data->GetText(TEXT("Message")));
	if (!Line.IsEmpty())
	{
		Host.BroadcastChat(Line);
	}
}

FString FKvChat::FormatInbound(const FString& Tag, const FString& Author, const FString& Message)
{
	const FString CleanAuthor = KvText::Trim(KvText::LeftWhole(KvJson::Sanitize(Author), MaxAuthorChars));
	const FString CleanMessage = KvText::Trim(KvJson::Sanitize(Message));
	if (CleanMessage.IsEmpty())
	{
		return FString();
	}
	FString Line = FString::Printf(TEXT("[%s] "), *Tag);
	if (!CleanAuthor.IsEmpty())
	{
		Line += CleanAuthor;
		Line += TEXT(": ");
	}
	Line += CleanMessage;
	return KvText::LeftWhole(Line, MaxInboundChars);
}

FString FKvChat::NetworkTag(const FString& OriginServer)
{
	// Brackets and characters that show nothing are removed, so a server cannot dress its label up as another
	// origin's tag, not even as one that only looks the same.
	FString Label =
		KvText::Trim(KvText::LeftWhole(KvText::WithoutInvisible(KvJson::Sanitize(OriginServer)), MaxAuthorChars));
	Label.ReplaceInline(TEXT("["), TEXT(""), ESearchCase::CaseSensitive);
	Label.ReplaceInline(TEXT("]"), TEXT(""), ESearchCase::CaseSensitive);
	Label = KvText::Trim(Label);
	const TCHAR* const Claimed[] = {TEXT("Discord"), TEXT("Web"), TEXT("Kestovan"), TEXT("System")};
	for (const TCHAR* Other : Claimed)
	{
		if (Label.Equals(Other, ESearchCase::IgnoreCase))
		{
			return TEXT("Network");
		}
	}
	return Label.IsEmpty() ? FString(TEXT("Network")) : Label;
}
