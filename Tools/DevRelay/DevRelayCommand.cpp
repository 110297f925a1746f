/*
 * Turns one typed line into an FDevRelayCommand without touching a connection. Parse splits the
 * line into tokens, takes off an optional "@N" target and picks a branch by the first word. Chat,
 * administration and event commands build a payload and end in SetSend, which stores the finished
 * JSON frame; flow commands fill in only an action and its arguments. Errors come back as false
 * with a text for the user.
 */
#include "DevRelayCommand.h"

#include "DevRelayText.h"
#include "KvJson.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>

namespace
{
// Text has lost its quotes and escapes, so End is kept to find the untouched remainder of the
// line.
struct FToken
{
	std::string Text;
	/** Offset in the line just after the token. */
	size_t End = 0;
};

/** Splits at white space; double quotes group (with \" and \\ inside them), also in the middle of a word. */
bool Tokenize(const std::string& Line, std::vector<FToken>& Out, std::string& Error)
{
	size_t Index = 0;
	while (Index < Line.size())
	{
		while (Index < Line.size() && std::isspace(static_cast<unsigned char>(Line[Index])))
		{
			++Index;
		}
		if (Index >= Line.size())
		{
			break;
		}
		// Quotes switch grouping on and off without ending the token: name="Ann Lee" gives the
		// single token name=Ann Lee, and "" gives an empty token. Callers therefore cannot assume
		// that a token has text.
		FToken Token;
		bool bQuoted = false;
		while (Index < Line.size() && (bQuoted || !std::isspace(static_cast<unsigned char>(Line[Index]))))
		{
			const char Char = Line[Index];
			if (Char == '"')
			{
				bQuoted = !bQuoted;
			}
			else if (bQuoted && Char == '\\' && Index + 1 < Line.size() &&
				(Line[Index + 1] == '"' || Line[Index + 1] == '\\'))
			{
				// Steps onto the escaped character and adds it without its backslash. Outside
				// quotes, or before another character, a backslash is kept as typed.
				Token.Text += Line[++Index];
			}
			else
			{
				Token.Text += Char;
			}
			++Index;
		}
		if (bQuoted)
		{
			Error = "a quote is not closed";
			return false;
		}
		Token.End = Index;
		Out.push_back(Token);
	}
	return true;
}

std::string Lower(std::string Text)
{
	for (char& Char : Text)
	{
		// The cast matters because tolower is undefined for negative values other than EOF, which
		// bytes of UTF-8 text can be.
		Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
	}
	return Text;
}

/** The tokens from First on, joined by single spaces. */
std::string JoinFrom(const std::vector<FToken>& Tokens, size_t First)
{
	std::string Joined;
	for (size_t Index = First; Index < Tokens.size(); ++Index)
	{
		if (!Joined.empty())
		{
			Joined += ' ';
		}
		Joined += Tokens[Index].Text;
	}
	return Joined;
}

/** The line as typed after the token, without leading white space. */
std::string RestAfter(const std::string& Line, const FToken& Token)
{
	// Needed for JSON and raw frames, whose quotes and spacing the tokens have lost: after the
	// topic in event T {"a":"b  c"} it returns {"a":"b  c"} exactly.
	size_t Index = Token.End;
	while (Index < Line.size() && std::isspace(static_cast<unsigned char>(Line[Index])))
	{
		++Index;
	}
	return Line.substr(Index);
}

// Accepts 0 to 10 million with nothing after the number, so "5s" fails. The range test also turns
// away infinity and NaN, which strtod can read. Out may have been changed even when the result is
// false.
bool ParseNumber(const std::string& Text, double& Out)
{
	if (Text.empty())
	{
		return false;
	}
	char* End = nullptr;
	// strtod sets errno on a range error but does not clear it, so an old error would otherwise
	// reject a good number.
	errno = 0;
	Out = std::strtod(Text.c_str(), &End);
	return errno == 0 && End != nullptr && *End == 0 && Out >= 0.0 && Out <= 1.0e7;
}

// Takes a sign and leaves range checks to the caller. "12x" fails on the leftover text, and a
// number too big for long long fails through errno.
bool ParseInteger(const std::string& Text, long long& Out)
{
	if (Text.empty())
	{
		return false;
	}
	char* End = nullptr;
	errno = 0;
	Out = std::strtoll(Text.c_str(), &End, 10);
	return errno == 0 && End != nullptr && *End == 0;
}

/** Short field names for the payload members of remote administration. */
std::string CanonicalField(const std::string& Name)
{
	static const char* const Aliases[][2] = {
		{"guid", "PlayerGuid"},
		{"ip", "PlayerIp"},
		{"name", "PlayerName"},
		{"map", "MapName"},
		{"game", "GameClass"},
		{"mode", "Mode"},
		{"mutators", "Mutators"},
		{"options", "Options"},
		{"user", "Username"},
		{"message", "Message"},
		{"origin", "OriginServer"},
	};
	// Only the comparison ignores case. "IP" becomes PlayerIp, while a name without an alias goes
	// out exactly as typed.
	const std::string Key = Lower(Name);
	for (const auto& Alias : Aliases)
	{
		if (Key == Alias[0])
		{
			return Alias[1];
		}
	}
	return Name;
}

/**
 * Reads FIELD=VALUE tokens from First on into a payload; a token without "=" is a value for DefaultField.
 * All values are texts.
 */
bool ReadFields(
	const std::vector<FToken>& Tokens, size_t First, const char* DefaultField, FKvObject& Payload, std::string& Error)
{
	for (size_t Index = First; Index < Tokens.size(); ++Index)
	{
		const std::string& Text = Tokens[Index].Text;
		// The first "=" divides name from value, so options=K=V gives the field Options the value
		// K=V.
		const size_t Equals = Text.find('=');
		std::string Key;
		std::string Value;
		if (Equals == std::string::npos)
		{
			// Commands without a default field refuse a bare word, since there is no field it
			// could belong to.
			if (DefaultField == nullptr)
			{
				Error = "expected FIELD=VALUE, got '" + Text + "'";
				return false;
			}
			Key = DefaultField;
			Value = Text;
		}
		else
		{
			Key = CanonicalField(Text.substr(0, Equals));
			Value = Text.substr(Equals + 1);
		}
		// Reached by a token such as "=Bob", which has a value but nothing before the sign.
		if (Key.empty())
		{
			Error = "a field has no name";
			return false;
		}
		Payload.TextAlways(DevRelayText::FromUtf8(Key), DevRelayText::FromUtf8(Value));
	}
	return true;
}

// Wraps the payload as the single element of "arguments", beside type 1 and the topic as "target".
// The separator is not part of the result; FDevRelay::Send appends it.
std::string InvocationFrame(const FString& Target, const TSharedRef<FKvObject>& Payload)
{
	TSharedRef<FKvObject> Frame = FKvObject::Make();
	Frame->Number(TEXT("type"), 1);
	Frame->TextAlways(TEXT("target"), Target);
	TArray<TSharedRef<FKvObject>> Arguments;
	Arguments.Add(Payload);
	Frame->Objects(TEXT("arguments"), Arguments);
	return DevRelayText::EncodeUtf8(*Frame);
}

// The common end of commands that send an event. It leaves Out.Target alone, because Parse may
// already have set it from "@N".
void SetSend(FDevRelayCommand& Out, const FString& Target, const TSharedRef<FKvObject>& Payload)
{
	Out.Action = FDevRelayCommand::EAction::Send;
	Out.Frame = InvocationFrame(Target, Payload);
	Out.Description = DevRelayText::ToUtf8(Target);
}

// Word is what the user types and AdminWord is what goes into the topic, so two words can share
// one topic. A null DefaultField means that bare words are refused.
struct FAdminCommand
{
	const char* Word;
	const char* AdminWord;
	const char* DefaultField;
};

const FAdminCommand AdminCommands[] = {
	{"kick", "kick", "PlayerName"},
	{"ban", "ban", "PlayerName"},
	{"unban", "unban", "PlayerGuid"},
	{"switchmap", "switchmap", "MapName"},
	{"travel", "switchmap", "MapName"},
	{"restartmap", "restartmap", nullptr},
	{"restartprocess", "restartprocess", nullptr},
};

// Expects the command word at index 0, with any "@N" already removed. For web Ann hello there, the
// Username is Ann and the Message is "hello there".
bool ParseChat(const std::vector<FToken>& Tokens, const FString& Topic, bool bWithOrigin, FDevRelayCommand& Out,
	std::string& Error)
{
	const size_t Needed = bWithOrigin ? 4 : 3;
	if (Tokens.size() < Needed)
	{
		Error =
			bWithOrigin ? "usage: network ORIGIN AUTHOR MESSAGE..." : "usage: " + Tokens[0].Text + " AUTHOR MESSAGE...";
		return false;
	}
	TSharedRef<FKvObject> Payload = FKvObject::Make();
	// Next moves on with each field taken, so the origin has to be read before the author, and the
	// message is whatever remains.
	size_t Next = 1;
	if (bWithOrigin)
	{
		Payload->TextAlways(TEXT("OriginServer"), DevRelayText::FromUtf8(Tokens[Next++].Text));
	}
	Payload->TextAlways(TEXT("Username"), DevRelayText::FromUtf8(Tokens[Next++].Text));
	// Joining the tokens shrinks runs of spaces to one; a message that needs them has to be
	// quoted.
	Payload->TextAlways(TEXT("Message"), DevRelayText::FromUtf8(JoinFrom(Tokens, Next)));
	SetSend(Out, Topic, Payload);
	return true;
}
}

namespace DevRelayCommand
{
bool Parse(const std::string& Line, FDevRelayCommand& Out, std::string& Error)
{
	// Clears what an earlier line left in Out, since the branches below set only the members they
	// need.
	Out = FDevRelayCommand();
	std::vector<FToken> Tokens;
	if (!Tokenize(Line, Tokens, Error))
	{
		return false;
	}
	// A blank or comment line succeeds with the command in its default state. "#" counts only at
	// the start of the first token, so web Ann #1 is an ordinary message.
	if (Tokens.empty() || (!Tokens[0].Text.empty() && Tokens[0].Text[0] == '#'))
	{
		return true;
	}

	// "@N command" sends to server N only.
	if (!Tokens[0].Text.empty() && Tokens[0].Text[0] == '@')
	{
		long long Target = 0;
		// The upper bound also makes the later cast to int lossless.
		if (!ParseInteger(Tokens[0].Text.substr(1), Target) || Target < 1 || Target > 1000000)
		{
			Error = "@ must be followed by a server number, as in @2";
			return false;
		}
		Out.Target = static_cast<int>(Target);
		// With the target gone, the command word is at index 0 for every branch below. The End
		// offsets still refer to the whole line, so RestAfter keeps working.
		Tokens.erase(Tokens.begin());
		if (Tokens.empty())
		{
			Error = "a command must follow @" + std::to_string(Out.Target);
			return false;
		}
	}

	const std::string Word = Lower(Tokens[0].Text);
	if (Word == "help" || Word == "?")
	{
		Out.Action = FDevRelayCommand::EAction::Help;
		return true;
	}
	if (Word == "quit" || Word == "exit")
	{
		Out.Action = FDevRelayCommand::EAction::Quit;
		return true;
	}
	if (Word == "list")
	{
		Out.Action = FDevRelayCommand::EAction::List;
		return true;
	}
	if (Word == "wait")
	{
		// The number goes straight into Out.Seconds; zero is allowed.
		if (Tokens.size() != 2 || !ParseNumber(Tokens[1].Text, Out.Seconds))
		{
			Error = "usage: wait SECONDS";
			return false;
		}
		Out.Action = FDevRelayCommand::EAction::Wait;
		return true;
	}
	if (Word == "await-servers")
	{
		// Stays at 1 when no count is typed, as ParseInteger is then not called.
		long long Count = 1;
		if (Tokens.size() > 2 ||
			(Tokens.size() == 2 && (!ParseInteger(Tokens[1].Text, Count) || Count < 1 || Count > 1000)))
		{
			Error = "usage: await-servers [COUNT]";
			return false;
		}
		Out.Action = FDevRelayCommand::EAction::AwaitServers;
		Out.Count = static_cast<int>(Count);
		return true;
	}
	if (Word == "await")
	{
		if (Tokens.size() != 2)
		{
			Error = "usage: await TOPIC";
			return false;
		}
		Out.Action = FDevRelayCommand::EAction::AwaitTopic;
		Out.Topic = Tokens[1].Text;
		return true;
	}

	if (Word == "discord")
	{
		return ParseChat(Tokens, KvTopics::DiscordChatMessage, false, Out, Error);
	}
	if (Word == "discord-chat")
	{
		return ParseChat(Tokens, KvTopics::DiscordChat, false, Out, Error);
	}
	if (Word == "web")
	{
		return ParseChat(Tokens, KvTopics::WebChat, false, Out, Error);
	}
	if (Word == "network")
	{
		return ParseChat(Tokens, KvTopics::NetworkChat, true, Out, Error);
	}

	// For travel DM-Deck the table gives the admin word switchmap and the field MapName with the
	// value DM-Deck. Fields are not required, so a bare kick is sent with an empty payload.
	for (const FAdminCommand& Admin : AdminCommands)
	{
		if (Word == Admin.Word)
		{
			TSharedRef<FKvObject> Payload = FKvObject::Make();
			if (!ReadFields(Tokens, 1, Admin.DefaultField, *Payload, Error))
			{
				return false;
			}
			SetSend(Out, FString(KvTopics::PrefixAdmin) + DevRelayText::FromUtf8(Admin.AdminWord), Payload);
			return true;
		}
	}
	if (Word == "admin" || Word == "command")
	{
		if (Tokens.size() < 2 || Tokens[1].Text.empty())
		{
			Error = "usage: " + Word + " WORD [FIELD=VALUE...]";
			return false;
		}
		TSharedRef<FKvObject> Payload = FKvObject::Make();
		if (!ReadFields(Tokens, 2, nullptr, *Payload, Error))
		{
			return false;
		}
		// Both words share this branch and differ only in the topic prefix. The typed WORD is not
		// checked against the table and keeps its letter case.
		const FString Prefix = Word == "admin" ? KvTopics::PrefixAdmin : KvTopics::PrefixCommand;
		SetSend(Out, Prefix + DevRelayText::FromUtf8(Tokens[1].Text), Payload);
		return true;
	}
	if (Word == "notice")
	{
		long long Minutes = 0;
		// Any whole number passes, including zero and negative ones.
		if (Tokens.size() != 2 || !ParseInteger(Tokens[1].Text, Minutes))
		{
			Error = "usage: notice MINUTES (a whole number)";
			return false;
		}
		TSharedRef<FKvObject> Payload = FKvObject::Make();
		Payload->Number(TEXT("RepeatMinutes"), Minutes);
		SetSend(Out, KvTopics::SettingsRelayNotice, Payload);
		return true;
	}
	if (Word == "shutdown")
	{
		TSharedRef<FKvObject> Payload = FKvObject::Make();
		if (!ReadFields(Tokens, 1, nullptr, *Payload, Error))
		{
			return false;
		}
		SetSend(Out, KvTopics::GatewayShutdown, Payload);
		return true;
	}
	if (Word == "event")
	{
		if (Tokens.size() < 2)
		{
			Error = "usage: event TOPIC [JSON-OBJECT]";
			return false;
		}
		TSharedPtr<FKvObject> Payload;
		// The payload comes from the raw line because the tokenizer would strip the quotes JSON
		// needs. No payload at all stands for an empty object.
		const std::string Json = RestAfter(Line, Tokens[1]);
		if (Json.empty())
		{
			Payload = FKvObject::Make();
		}
		else if (!KvJson::TryDecode(DevRelayText::FromUtf8(Json), Payload) || !Payload.IsValid())
		{
			Error = "the payload is not a JSON object";
			return false;
		}
		SetSend(Out, DevRelayText::FromUtf8(Tokens[1].Text), Payload.ToSharedRef());
		return true;
	}
	if (Word == "close")
	{
		Out.Action = FDevRelayCommand::EAction::SendAndClose;
		// The words after close become the error text; with none, CloseFrame gets an empty one.
		// The action then differs from Send in that the stream is to be closed after the frame.
		Out.Frame = CloseFrame(JoinFrom(Tokens, 1));
		Out.Description = Tokens.size() > 1 ? "close with error" : "close";
		return true;
	}
	if (Word == "ping")
	{
		Out.Action = FDevRelayCommand::EAction::Send;
		Out.Frame = PingFrame();
		Out.Description = "ping";
		return true;
	}
	if (Word == "raw")
	{
		if (Tokens.size() < 2)
		{
			Error = "usage: raw TEXT";
			return false;
		}
		Out.Action = FDevRelayCommand::EAction::Send;
		// Sent without any check, quotes included, so frames that are not valid JSON can be
		// produced too.
		Out.Frame = RestAfter(Line, Tokens[0]);
		Out.Description = "raw frame";
		return true;
	}
	// Like stall below, this carries no frame; the action alone tells the relay what to do with
	// the stream.
	if (Word == "drop")
	{
		Out.Action = FDevRelayCommand::EAction::Drop;
		Out.Description = "drop";
		return true;
	}
	if (Word == "stall")
	{
		Out.Action = FDevRelayCommand::EAction::Stall;
		Out.Description = "stall";
		return true;
	}
	// Quotes the word as typed, not the lower-case form used for matching.
	Error = "unknown command '" + Tokens[0].Text + "' (try help)";
	return false;
}

// Used both for the ping command and for the relay's timed pings. The text is fixed, so it needs
// no encoder.
std::string PingFrame()
{
	return "{\"type\":6}";
}

// Built with the encoder, unlike the ping, because the error is free text that may contain quotes
// or backslashes.
std::string CloseFrame(const std::string& Error)
{
	TSharedRef<FKvObject> Frame = FKvObject::Make();
	Frame->Number(TEXT("type"), 7);
	Frame->Text(TEXT("error"), DevRelayText::FromUtf8(Error));
	return DevRelayText::EncodeUtf8(*Frame);
}

// The text is maintained by hand beside Parse, AdminCommands and CanonicalField, so a new command
// or short name has to be added here as well. As a raw string it shows quotes and backslashes as
// they are, but a closing parenthesis directly followed by a double quote would end it early.
const char* Help()
{
	return R"(Commands (from standard input or a --script file; one per line, # starts a comment).
Words with spaces go in double quotes ("Ann Lee"); inside quotes \" and \\ stand for " and \.
A command goes to every connected server, or only to server N when the line starts with @N.

Chat into the game:
  discord AUTHOR MESSAGE...            v1/discord/chatmessage    {Username, Message}
  discord-chat AUTHOR MESSAGE...       v1/kestovan/discord/chat  {Username, Message}
  web AUTHOR MESSAGE...                v1/kestovan/web/chat      {Username, Message}
  network ORIGIN AUTHOR MESSAGE...     v1/kestovan/network/chat  {OriginServer, Username, Message}

Remote administration (v1/kestovan/admin/WORD); fields are FIELD=VALUE, short names allowed:
guid=PlayerGuid ip=PlayerIp name=PlayerName map=MapName game=GameClass mode=Mode mutators=Mutators
options=Options; a bare word fills the field shown in brackets.
  kick [name] [guid=G] [ip=I] [name=N]      e.g. kick Bob, kick ip=10.0.0.5:7777 name=Bob
  ban [name] [guid=G] [ip=I] [name=N]
  unban [guid]                              e.g. unban 0123456789abcdef
  switchmap [map] [game=G] [mode=M] [mutators=A,B] [options=K=V,K=V]   (also: travel)
  restartmap
  restartprocess
  admin WORD [FIELD=VALUE...]               any other admin word, e.g. to test an unknown one

Other inbound events:
  command WORD [FIELD=VALUE...]        v1/kestovan/command/WORD, e.g. command commands
  notice MINUTES                       v1/kestovan/settings/relay-notice {RepeatMinutes}
  shutdown                             v1/kestovan/gateway/shutdown (the relay is going away)
  event TOPIC [JSON-OBJECT]            any invocation, e.g. event v1/kestovan/web/chat {"Message":"hi"}

Frames and the stream:
  ping                                 {"type":6}
  close [ERROR...]                     {"type":7} or {"type":7,"error":"..."}, then close the stream
  raw TEXT                             TEXT as it stands, followed by the 0x1E separator
  drop                                 close the stream without a frame
  stall                                never read the stream again (pings still go out)

Flow:
  wait SECONDS                         pause this command source
  await-servers [COUNT]                pause until COUNT servers (default 1) are authenticated
  await TOPIC                          pause until a server sends TOPIC (from now on)
  list                                 show the connected servers
  help                                 this text
  quit                                 stop the relay
)";
}
}
