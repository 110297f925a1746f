#include "DevRelay.h"

#include "DevRelayText.h"
#include "KvJson.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t GStopRequested = 0;

/** A server that sends more than this without a separator is cut off. */
constexpr size_t MaxInboundTail = 1024 * 1024;
/** A server that does not read what the relay writes is cut off beyond this. */
constexpr size_t MaxOutbound = 16 * 1024 * 1024;
constexpr size_t MaxServers = 64;
constexpr size_t MaxInputLine = 64 * 1024;
constexpr const char* RelayVersion = "kestovan-devrelay 0.1.0";
/** Shorter secrets are not searched for in printed lines; the Token field itself is always redacted. */
constexpr size_t MinScrubbedChars = 4;
constexpr char Separator = static_cast<char>(KvJson::RecordSeparator);

/** Compares without stopping at the first difference, so the time taken does not tell how much matched. */
bool SameSecret(const std::string& A, const std::string& B)
{
	const size_t Length = A.size() > B.size() ? A.size() : B.size();
	unsigned char Difference = A.size() == B.size() ? 0 : 1;
	for (size_t Index = 0; Index < Length; ++Index)
	{
		const unsigned char Left = Index < A.size() ? static_cast<unsigned char>(A[Index]) : 0;
		const unsigned char Right = Index < B.size() ? static_cast<unsigned char>(B[Index]) : 0;
		Difference |= static_cast<unsigned char>(Left ^ Right);
	}
	return Difference == 0;
}

/** The UTF-8 line with C0 and C1 control characters and DEL shown as "?", so none reaches a terminal. */
std::string WithoutControls(const std::string& Line)
{
	std::string Clean;
	Clean.reserve(Line.size());
	for (size_t Index = 0; Index < Line.size(); ++Index)
	{
		const unsigned char Byte = static_cast<unsigned char>(Line[Index]);
		if (Byte < 0x20 || Byte == 0x7F)
		{
			Clean += '?';
		}
		else if (Byte == 0xC2 && Index + 1 < Line.size() && static_cast<unsigned char>(Line[Index + 1]) >= 0x80 &&
			static_cast<unsigned char>(Line[Index + 1]) < 0xA0)
		{
			Clean += '?';
			++Index;
		}
		else
		{
			Clean += Line[Index];
		}
	}
	return Clean;
}

std::string Describe(int Error)
{
	return std::strerror(Error);
}

double SecondsUntil(std::chrono::steady_clock::time_point When)
{
	return std::chrono::duration<double>(When - std::chrono::steady_clock::now()).count();
}

std::chrono::steady_clock::duration Seconds(double Value)
{
	return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(Value));
}
}

FDevRelay::FDevRelay(const FDevRelayOptions& InOptions)
	: Options(InOptions)
{
	Script.Name = "script";
	Script.bFinished = Options.ScriptPath.empty();
	Input.Name = "input";
	// Short tokens are not scrubbed from every line (that would mangle it); the Token field is still redacted.
	if (Options.Token.size() >= MinScrubbedChars)
	{
		Secrets.insert(Options.Token);
	}
}

FDevRelay::~FDevRelay()
{
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		if (Server->Descriptor >= 0)
		{
			::close(Server->Descriptor);
		}
	}
	if (ListenDescriptor >= 0)
	{
		::close(ListenDescriptor);
	}
}

void FDevRelay::RequestStop()
{
	GStopRequested = 1;
}

int FDevRelay::Run()
{
	if (!Options.ScriptPath.empty())
	{
		std::ifstream File(Options.ScriptPath);
		if (!File)
		{
			Status("cannot read the script " + Options.ScriptPath);
			return 2;
		}
		std::string Line;
		while (std::getline(File, Line))
		{
			if (!Line.empty() && Line.back() == '\r')
			{
				Line.pop_back();
			}
			Script.Lines.push_back(Line);
		}
	}
	if (!Listen())
	{
		return 2;
	}

	const FClock::time_point Start = FClock::now();
	const FClock::time_point End = Start + Seconds(Options.DurationSeconds);
	NextPing = Start + Seconds(Options.PingSeconds);
	while (!bStopping && !GStopRequested)
	{
		if (Options.DurationSeconds > 0.0 && FClock::now() >= End)
		{
			Status("stopping: the run time is over");
			break;
		}
		Step(Script);
		Step(Input);
		if (Options.bExitAfterScript && Script.bFinished)
		{
			Status("stopping: the script is done");
			break;
		}
		if (Options.bStopWhenExpected && !Options.Expected.empty() && AllExpectedSeen())
		{
			Status("stopping: every expected topic was received");
			break;
		}
		if (Options.PingSeconds > 0.0 && FClock::now() >= NextPing)
		{
			PingAll();
			NextPing = FClock::now() + Seconds(Options.PingSeconds);
		}

		// Sleep in poll until a socket or the input wakes us, or the next timer is due.
		double Timeout = 0.25;
		if (Options.PingSeconds > 0.0)
		{
			Timeout = std::min(Timeout, SecondsUntil(NextPing));
		}
		if (Options.DurationSeconds > 0.0)
		{
			Timeout = std::min(Timeout, SecondsUntil(End));
		}
		for (const FRunner* Runner : {&Script, &Input})
		{
			if (Runner->bWaiting && Runner->AwaitServers == 0 && Runner->AwaitTopic.empty())
			{
				Timeout = std::min(Timeout, SecondsUntil(Runner->WaitUntil));
			}
		}
		std::vector<pollfd> Watched;
		Watched.push_back({ListenDescriptor, POLLIN, 0});
		Watched.push_back({bInputOpen ? STDIN_FILENO : -1, POLLIN, 0});
		for (const std::unique_ptr<FServer>& Server : Servers)
		{
			const short Events =
				static_cast<short>((Server->bStalled ? 0 : POLLIN) | (Server->Out.empty() ? 0 : POLLOUT));
			Watched.push_back({Server->Descriptor, Events, 0});
		}
		const int Milliseconds = Timeout <= 0.0 ? 0 : static_cast<int>(Timeout * 1000.0) + 1;
		if (::poll(Watched.data(), Watched.size(), Milliseconds) < 0 && errno != EINTR)
		{
			Status("poll failed: " + Describe(errno));
			break;
		}
		if (Watched[0].revents & POLLIN)
		{
			Accept();
		}
		// A closed or missing standard input reads as its end.
		if (Watched[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
		{
			ReadStandardInput();
		}
		// Accept may have added servers that were not watched this turn.
		const size_t WatchedServers = Watched.size() - 2;
		for (size_t Index = 0; Index < WatchedServers && Index < Servers.size(); ++Index)
		{
			FServer& Server = *Servers[Index];
			const short Events = Watched[Index + 2].revents;
			if (Server.Descriptor >= 0 && Server.bStalled && (Events & (POLLHUP | POLLERR)))
			{
				int Unread = 0;
				::ioctl(Server.Descriptor, FIONREAD, &Unread);
				CloseServer(Server, "gone while stalled; " + std::to_string(Unread) + " bytes it sent were never read");
			}
			else if (Server.Descriptor >= 0 && (Events & (POLLIN | POLLHUP | POLLERR)))
			{
				ReadFrom(Server);
			}
			if (Server.Descriptor >= 0 && (Events & POLLOUT))
			{
				WriteTo(Server);
			}
		}
		for (size_t Index = Servers.size(); Index-- > 0;)
		{
			if (Servers[Index]->Descriptor < 0)
			{
				Servers.erase(Servers.begin() + static_cast<std::ptrdiff_t>(Index));
			}
		}
	}

	// Give the servers what was already written for them, briefly.
	const FClock::time_point FlushEnd = FClock::now() + Seconds(2.0);
	while (FClock::now() < FlushEnd)
	{
		std::vector<pollfd> Watched;
		std::vector<FServer*> Waiting;
		for (const std::unique_ptr<FServer>& Server : Servers)
		{
			if (Server->Descriptor >= 0 && !Server->Out.empty())
			{
				Watched.push_back({Server->Descriptor, POLLOUT, 0});
				Waiting.push_back(Server.get());
			}
		}
		if (Watched.empty())
		{
			break;
		}
		::poll(Watched.data(), Watched.size(), 50);
		for (FServer* Server : Waiting)
		{
			WriteTo(*Server);
		}
	}
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		if (Server->Descriptor >= 0)
		{
			CloseServer(*Server, "the relay is stopping");
		}
	}

	bool bAllSeen = true;
	for (const std::string& Topic : Options.Expected)
	{
		const bool bSeen = TopicCounts.count(Topic) > 0;
		bAllSeen = bAllSeen && bSeen;
		Status(std::string(bSeen ? "expected topic received: " : "expected topic NOT received: ") + Topic);
	}
	return bAllSeen ? 0 : 1;
}

bool FDevRelay::Listen()
{
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons(static_cast<uint16_t>(Options.Port));
	if (::inet_pton(AF_INET, Options.Address.c_str(), &Address.sin_addr) != 1)
	{
		Status("--address must be an IPv4 address such as 127.0.0.1, not '" + Options.Address + "'");
		return false;
	}
	ListenDescriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (ListenDescriptor < 0)
	{
		Status("cannot create the listening socket: " + Describe(errno));
		return false;
	}
	const int Reuse = 1;
	::setsockopt(ListenDescriptor, SOL_SOCKET, SO_REUSEADDR, &Reuse, sizeof(Reuse));
	if (::bind(ListenDescriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0 ||
		::listen(ListenDescriptor, 16) != 0)
	{
		Status("cannot listen on " + Options.Address + ":" + std::to_string(Options.Port) + ": " + Describe(errno));
		return false;
	}
	sockaddr_in Bound = {};
	socklen_t Length = sizeof(Bound);
	::getsockname(ListenDescriptor, reinterpret_cast<sockaddr*>(&Bound), &Length);
	Status("listening on " + Options.Address + ":" + std::to_string(ntohs(Bound.sin_port)) +
		(Options.Token.empty() ? " (any token is accepted)" : " (a token is required)"));
	return true;
}

void FDevRelay::Accept()
{
	for (;;)
	{
		sockaddr_in Peer = {};
		socklen_t Length = sizeof(Peer);
		const int Descriptor =
			::accept4(ListenDescriptor, reinterpret_cast<sockaddr*>(&Peer), &Length, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (Descriptor < 0)
		{
			if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
			{
				Status("accept failed: " + Describe(errno));
			}
			return;
		}
		char Text[INET_ADDRSTRLEN] = {};
		::inet_ntop(AF_INET, &Peer.sin_addr, Text, sizeof(Text));
		const std::string PeerName = std::string(Text) + ":" + std::to_string(ntohs(Peer.sin_port));
		if (Servers.size() >= MaxServers)
		{
			::close(Descriptor);
			Status("refusing a connection from " + PeerName + ": already serving " + std::to_string(MaxServers));
			continue;
		}
		std::unique_ptr<FServer> Server(new FServer());
		Server->Id = NextServerId++;
		Server->Descriptor = Descriptor;
		Server->Peer = PeerName;
		Status("[server " + std::to_string(Server->Id) + "] connected from " + PeerName);
		Servers.push_back(std::move(Server));
	}
}

void FDevRelay::ReadFrom(FServer& Server)
{
	char Buffer[65536];
	for (int Reads = 0; Reads < 16 && Server.Descriptor >= 0; ++Reads)
	{
		const ssize_t Count = ::recv(Server.Descriptor, Buffer, sizeof(Buffer), MSG_DONTWAIT);
		if (Count == 0)
		{
			CloseServer(Server, "the server closed the connection");
			return;
		}
		if (Count < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			if (errno != EAGAIN && errno != EWOULDBLOCK)
			{
				CloseServer(Server, "read failed: " + Describe(errno));
			}
			return;
		}
		if (Server.bClosing)
		{
			continue;
		}
		Server.In.append(Buffer, static_cast<size_t>(Count));
		size_t Start = 0;
		for (size_t End = Server.In.find(Separator);
			 End != std::string::npos && Server.Descriptor >= 0 && !Server.bClosing;
			 End = Server.In.find(Separator, Start))
		{
			if (RefuseLong(Server, End - Start))
			{
				break;
			}
			const std::string Frame = Server.In.substr(Start, End - Start);
			Start = End + 1;
			HandleFrame(Server, Frame);
		}
		if (Server.bClosing)
		{
			Server.In.clear();
			continue;
		}
		Server.In.erase(0, Start);
		if (RefuseLong(Server, Server.In.size()))
		{
			Server.In.clear();
			continue;
		}
		if (Server.In.size() > MaxInboundTail)
		{
			CloseServer(Server, "more than 1 MiB without a frame separator");
			return;
		}
	}
}

void FDevRelay::WriteTo(FServer& Server)
{
	while (Server.Descriptor >= 0 && !Server.Out.empty())
	{
		const ssize_t Count =
			::send(Server.Descriptor, Server.Out.data(), Server.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
		if (Count < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			if (errno != EAGAIN && errno != EWOULDBLOCK)
			{
				CloseServer(Server, "write failed: " + Describe(errno));
			}
			return;
		}
		Server.Out.erase(0, static_cast<size_t>(Count));
	}
	if (Server.Descriptor >= 0 && Server.bClosing && Server.Out.empty())
	{
		CloseServer(Server, "closed by the relay");
	}
}

void FDevRelay::Send(FServer& Server, const std::string& Frame)
{
	if (Server.Descriptor < 0)
	{
		return;
	}
	if (Server.Out.size() + Frame.size() + 1 > MaxOutbound)
	{
		CloseServer(Server, "it does not read what the relay writes (16 MiB waiting)");
		return;
	}
	if (Options.bVerbose)
	{
		Status("[server " + std::to_string(Server.Id) + "] -> " + Scrub(Frame));
	}
	Server.Out += Frame;
	Server.Out += Separator;
	WriteTo(Server);
}

bool FDevRelay::RefuseLong(FServer& Server, size_t FrameBytes)
{
	// A hub looks for the separator within its limit; a frame it cannot find one in fails the connection, and
	// what the hub read after it is never handled.
	if (Options.MaxMessageBytes <= 0 || FrameBytes < static_cast<size_t>(Options.MaxMessageBytes))
	{
		return false;
	}
	Status("[server " + std::to_string(Server.Id) + "] a frame of " + std::to_string(FrameBytes) +
		" bytes or more is over the receive limit of " + std::to_string(Options.MaxMessageBytes) +
		" bytes; closing with an error");
	Send(Server, "{\"type\":7,\"error\":\"Connection closed with an error.\",\"allowReconnect\":true}");
	Server.bClosing = true;
	WriteTo(Server);
	return true;
}

void FDevRelay::CloseServer(FServer& Server, const std::string& Why)
{
	if (Server.Descriptor < 0)
	{
		return;
	}
	::close(Server.Descriptor);
	Server.Descriptor = -1;
	Server.Out.clear();
	Server.In.clear();
	Status("[server " + std::to_string(Server.Id) + "] disconnected: " + Why);
}

void FDevRelay::PingAll()
{
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		if (Server->Descriptor >= 0 && Server->bHandshaken && !Server->bClosing)
		{
			Send(*Server, DevRelayCommand::PingFrame());
		}
	}
}

void FDevRelay::HandleFrame(FServer& Server, const std::string& Text)
{
	if (Text.empty())
	{
		return;
	}
	if (!Server.bHandshaken)
	{
		HandleHandshake(Server, Text);
	}
	else
	{
		HandleEvent(Server, Text);
	}
}

void FDevRelay::HandleHandshake(FServer& Server, const std::string& Text)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	TSharedPtr<FKvObject> Request;
	if (!KvJson::TryDecode(DevRelayText::FromUtf8(Text), Request) || !Request.IsValid())
	{
		Status(Name + "the handshake is not a JSON object (" + std::to_string(Text.size()) + " bytes)");
		Send(Server, "{\"error\":\"The handshake is not a JSON object.\"}");
		Server.bClosing = true;
		WriteTo(Server);
		return;
	}
	if (Options.bVerbose)
	{
		Status(Name + "<- " + Scrub(DevRelayText::EncodeUtf8(*DevRelayText::Redacted(*Request))));
	}
	const FString Protocol = Request->GetText(TEXT("protocol"));
	int64 Version = 0;
	if (Protocol.Equals(TEXT("json"), ESearchCase::CaseSensitive) && Request->TryGetInteger(TEXT("version"), Version) &&
		Version == 1)
	{
		Server.bHandshaken = true;
		Send(Server, "{}");
		Status(Name + "handshake done (json, version 1)");
		return;
	}
	TSharedRef<FKvObject> Refusal = FKvObject::Make();
	Refusal->TextAlways(TEXT("error"),
		FString::Printf(TEXT("Requested protocol '%s' version %lld is not available."),
			*KvJson::Sanitize(Protocol).Left(64), static_cast<long long>(Version)));
	Status(Name + "refusing the handshake: " + DevRelayText::Printable(Refusal->GetText(TEXT("error"))));
	Send(Server, DevRelayText::EncodeUtf8(*Refusal));
	Server.bClosing = true;
	WriteTo(Server);
}

void FDevRelay::HandleEvent(FServer& Server, const std::string& Text)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	TSharedPtr<FKvObject> Frame;
	if (!KvJson::TryDecode(DevRelayText::FromUtf8(Text), Frame) || !Frame.IsValid())
	{
		Status(Name + "undecodable frame (" + std::to_string(Text.size()) + " bytes)");
		return;
	}
	if (Options.bVerbose)
	{
		Status(Name + "<- " + Scrub(DevRelayText::EncodeUtf8(*DevRelayText::Redacted(*Frame))));
	}
	const FString Error = Frame->GetText(TEXT("error"));
	int64 Type = 0;
	Frame->TryGetInteger(TEXT("type"), Type);
	if (Type == 6)
	{
		return;
	}
	if (Type == 7 || !Error.IsEmpty())
	{
		CloseServer(Server,
			Error.IsEmpty() ? std::string("the server closed the session")
							: "the server closed the session with error " + Scrub(DevRelayText::Printable(Error)));
		return;
	}
	if (Type != 1)
	{
		Status(Name + "ignoring a message of type " + std::to_string(Type));
		return;
	}
	const FString Target = Frame->GetText(TEXT("target"));
	if (!Target.Equals(TEXT("ProcessEvent"), ESearchCase::IgnoreCase))
	{
		Status(Name + "ignoring an invocation of '" + Scrub(DevRelayText::Printable(Target.Left(128))) + "'");
		return;
	}
	const FKvValue* Arguments = Frame->Find(TEXT("arguments"));
	TSharedPtr<FKvObject> Event;
	if (Arguments != nullptr && Arguments->Kind == FKvValue::EKind::Array && Arguments->Items.Num() > 0 &&
		Arguments->Items[0].IsValid() && Arguments->Items[0]->Kind == FKvValue::EKind::Object)
	{
		Event = Arguments->Items[0]->Object;
	}
	const FString Topic = Event.IsValid() ? Event->GetText(TEXT("Topic")) : FString();
	if (Topic.IsEmpty())
	{
		Status(Name + "ignoring an invocation without an event topic");
		return;
	}
	const FKvValue* DataValue = Event->Find(TEXT("Data"));
	const FKvObject* Data =
		(DataValue != nullptr && DataValue->Kind == FKvValue::EKind::Object) ? DataValue->Object.Get() : nullptr;

	const bool bAuthRequest = Topic.Equals(KvTopics::AuthRequest, ESearchCase::CaseSensitive);
	if (bAuthRequest)
	{
		const std::string Presented =
			Data != nullptr ? DevRelayText::ToUtf8(Data->GetText(TEXT("Token"))) : std::string();
		if (Presented.size() >= MinScrubbedChars)
		{
			Secrets.insert(Presented);
		}
	}
	else if (!Server.bAuthenticated)
	{
		Status(Name + "the next event arrived before authentication");
	}
	PrintEvent(Server, DevRelayText::ToUtf8(Topic), Data);
	++TopicCounts[DevRelayText::ToUtf8(Topic)];
	if (bAuthRequest)
	{
		const TSharedRef<FKvObject> Empty = FKvObject::Make();
		Authenticate(Server, Data != nullptr ? *Data : *Empty);
	}
}

void FDevRelay::Authenticate(FServer& Server, const FKvObject& Request)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	const std::string Presented = DevRelayText::ToUtf8(Request.GetText(TEXT("Token")));
	const bool bAccepted = Options.Token.empty() || SameSecret(Presented, Options.Token);

	TSharedRef<FKvObject> Response = FKvObject::Make();
	if (bAccepted)
	{
		Response->Flag(TEXT("Success"), true);
		Response->TextAlways(TEXT("ServerVersion"), DevRelayText::FromUtf8(RelayVersion));
		if (Options.bHasNoticeMinutes)
		{
			Response->Number(TEXT("RelayNoticeRepeatMinutes"), Options.NoticeMinutes);
		}
	}
	else
	{
		Response->Flag(TEXT("Success"), false);
		Response->Flag(TEXT("Retryable"), false);
		Response->TextAlways(TEXT("Reason"),
			Presented.empty() ? TEXT("no token was presented") : TEXT("the token is not valid for this relay"));
	}
	TSharedRef<FKvObject> Frame = FKvObject::Make();
	Frame->Number(TEXT("type"), 1);
	Frame->TextAlways(TEXT("target"), KvTopics::AuthResponse);
	TArray<TSharedRef<FKvObject>> Arguments;
	Arguments.Add(Response);
	Frame->Objects(TEXT("arguments"), Arguments);
	Send(Server, DevRelayText::EncodeUtf8(*Frame));

	Server.bAuthenticated = bAccepted;
	if (bAccepted)
	{
		Status(Name + "authenticated (client " +
			DevRelayText::Printable(Request.GetText(TEXT("ClientVersion")).Left(32)) + ", game " +
			DevRelayText::Printable(Request.GetText(TEXT("GameKey")).Left(32)) + ")");
	}
	else
	{
		Status(Name + "refused: " + (Presented.empty() ? "no token was presented" : "the token does not match"));
	}
}

void FDevRelay::ReadStandardInput()
{
	char Buffer[4096];
	const ssize_t Count = ::read(STDIN_FILENO, Buffer, sizeof(Buffer));
	if (Count < 0 && (errno == EINTR || errno == EAGAIN))
	{
		return;
	}
	if (Count <= 0)
	{
		bInputOpen = false;
		if (!InputBuffer.empty())
		{
			Input.Lines.push_back(InputBuffer);
			InputBuffer.clear();
		}
		return;
	}
	InputBuffer.append(Buffer, static_cast<size_t>(Count));
	for (size_t End = InputBuffer.find('\n'); End != std::string::npos; End = InputBuffer.find('\n'))
	{
		std::string Line = InputBuffer.substr(0, End);
		InputBuffer.erase(0, End + 1);
		if (!Line.empty() && Line.back() == '\r')
		{
			Line.pop_back();
		}
		Input.Lines.push_back(Line);
	}
	if (InputBuffer.size() > MaxInputLine)
	{
		Status("input: a line longer than 64 KiB was ignored");
		InputBuffer.clear();
	}
}

void FDevRelay::Step(FRunner& Runner)
{
	for (;;)
	{
		if (Runner.bWaiting)
		{
			if (Runner.AwaitServers > 0)
			{
				if (AuthenticatedCount() < Runner.AwaitServers)
				{
					return;
				}
			}
			else if (!Runner.AwaitTopic.empty())
			{
				const auto Found = TopicCounts.find(Runner.AwaitTopic);
				if (Found == TopicCounts.end() || Found->second <= Runner.AwaitTopicCountAtStart)
				{
					return;
				}
			}
			else if (FClock::now() < Runner.WaitUntil)
			{
				return;
			}
			Runner.bWaiting = false;
			Runner.AwaitServers = 0;
			Runner.AwaitTopic.clear();
		}
		if (Runner.Lines.empty())
		{
			if (&Runner == &Script)
			{
				Runner.bFinished = true;
			}
			return;
		}
		const std::string Line = Runner.Lines.front();
		Runner.Lines.pop_front();
		FDevRelayCommand Command;
		std::string Error;
		if (!DevRelayCommand::Parse(Line, Command, Error))
		{
			Status(Runner.Name + ": " + Error);
			continue;
		}
		if (!Execute(Runner, Command))
		{
			return;
		}
	}
}

bool FDevRelay::Execute(FRunner& Runner, const FDevRelayCommand& Command)
{
	switch (Command.Action)
	{
		case FDevRelayCommand::EAction::Nothing:
			return true;
		case FDevRelayCommand::EAction::Help:
			std::fputs(DevRelayCommand::Help(), stderr);
			return true;
		case FDevRelayCommand::EAction::Quit:
			bStopping = true;
			return false;
		case FDevRelayCommand::EAction::List:
			if (Servers.empty())
			{
				Status("no server is connected");
			}
			for (const std::unique_ptr<FServer>& Server : Servers)
			{
				Status("[server " + std::to_string(Server->Id) + "] " + Server->Peer +
					(Server->bAuthenticated       ? " authenticated"
							: Server->bHandshaken ? " handshake done"
												  : " connecting"));
			}
			return true;
		case FDevRelayCommand::EAction::Wait:
			Runner.bWaiting = true;
			Runner.WaitUntil = FClock::now() + Seconds(Command.Seconds);
			return false;
		case FDevRelayCommand::EAction::AwaitServers:
			Runner.bWaiting = true;
			Runner.AwaitServers = Command.Count;
			return false;
		case FDevRelayCommand::EAction::AwaitTopic:
		{
			Runner.bWaiting = true;
			Runner.AwaitTopic = Command.Topic;
			const auto Found = TopicCounts.find(Command.Topic);
			Runner.AwaitTopicCountAtStart = Found == TopicCounts.end() ? 0 : Found->second;
			return false;
		}
		default:
			Deliver(Command);
			return true;
	}
}

void FDevRelay::Deliver(const FDevRelayCommand& Command)
{
	std::vector<FServer*> Targets;
	std::string Reached;
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		if (Server->Descriptor >= 0 && Server->bHandshaken && !Server->bClosing &&
			(Command.Target == 0 || Server->Id == Command.Target))
		{
			Targets.push_back(Server.get());
			Reached += (Reached.empty() ? "" : ", ") + std::to_string(Server->Id);
		}
	}
	if (Targets.empty())
	{
		Status("no connected server" +
			(Command.Target != 0 ? " numbered " + std::to_string(Command.Target) : std::string()) + "; " +
			Command.Description + " not sent");
		return;
	}
	Status("sending " + Command.Description + " to server " + Reached);
	for (FServer* Server : Targets)
	{
		if (Command.Action == FDevRelayCommand::EAction::Drop)
		{
			CloseServer(*Server, "dropped by command");
			continue;
		}
		if (Command.Action == FDevRelayCommand::EAction::Stall)
		{
			Server->bStalled = true;
			continue;
		}
		Send(*Server, Command.Frame);
		if (Command.Action == FDevRelayCommand::EAction::SendAndClose)
		{
			Server->bClosing = true;
			WriteTo(*Server);
		}
	}
}

int FDevRelay::AuthenticatedCount() const
{
	int Count = 0;
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		Count += (Server->Descriptor >= 0 && Server->bAuthenticated) ? 1 : 0;
	}
	return Count;
}

void FDevRelay::PrintEvent(const FServer& Server, const std::string& Topic, const FKvObject* Data)
{
	const TSharedRef<FKvObject> Shown = Data != nullptr ? DevRelayText::Redacted(*Data) : FKvObject::Make();
	if (Options.bJson)
	{
		TSharedRef<FKvObject> Line = FKvObject::Make();
		Line->Number(TEXT("server"), Server.Id);
		Line->TextAlways(TEXT("topic"), DevRelayText::FromUtf8(Topic));
		Line->Child(TEXT("data"), Shown);
		Print(Scrub(DevRelayText::EncodeUtf8(*Line)));
		return;
	}
	const std::string Fields = DevRelayText::Describe(*Shown);
	Print(Scrub("[server " + std::to_string(Server.Id) + "] " + DevRelayText::Printable(DevRelayText::FromUtf8(Topic)) +
		(Fields.empty() ? "" : " " + Fields)));
}

void FDevRelay::Status(const std::string& Line)
{
	const std::string Clean = WithoutControls(Scrub(Line));
	std::fprintf(stderr, "%s\n", Clean.c_str());
	std::fflush(stderr);
}

void FDevRelay::Print(const std::string& Line)
{
	const std::string Clean = WithoutControls(Line);
	std::fprintf(stdout, "%s\n", Clean.c_str());
	std::fflush(stdout);
}

std::string FDevRelay::Scrub(std::string Line) const
{
	for (const std::string& Secret : Secrets)
	{
		for (size_t At = Line.find(Secret); At != std::string::npos; At = Line.find(Secret, At))
		{
			Line.replace(At, Secret.size(), "<redacted>");
			At += 10;
		}
	}
	return Line;
}

bool FDevRelay::AllExpectedSeen() const
{
	for (const std::string& Topic : Options.Expected)
	{
		if (TopicCounts.count(Topic) == 0)
		{
			return false;
		}
	}
	return true;
}
