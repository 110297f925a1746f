/*
 * Runs the relay as one poll loop. Run loads the script, opens the listening socket, then repeats
 * a turn that steps both command sources, sends pings that are due, sleeps in poll and serves the
 * sockets that woke it. Incoming bytes pass through ReadFrom, which cuts them into frames for
 * HandleFrame; outgoing frames pass through Send, which queues them in Out for WriteTo.
 * CloseServer marks an entry with descriptor -1 and Run erases it at the end of the turn, so code
 * in between has to check the descriptor.
 */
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
// The type is one that a signal handler may write. It is process-wide, so every relay in the
// process sees the request.
volatile std::sig_atomic_t GStopRequested = 0;

/** A server that sends more than this without a separator is cut off. */
constexpr size_t MaxInboundTail = 1024 * 1024;
/** A server that does not read what the relay writes is cut off beyond this. */
constexpr size_t MaxOutbound = 16 * 1024 * 1024;
constexpr size_t MaxServers = 64;
constexpr char Separator = static_cast<char>(KvJson::RecordSeparator);

/** The UTF-8 line with C0 and C1 control characters and DEL shown as "?", so none reaches a terminal. */
std::string WithoutControls(const std::string& Line)
{
	std::string Clean;
	Clean.reserve(Line.size());
	for (size_t Index = 0; Index < Line.size(); ++Index)
	{
		// Bytes are compared as unsigned, since a plain char may be negative for values from 0x80
		// up. A newline counts as a control too, so one call prints exactly one line.
		const unsigned char Byte = static_cast<unsigned char>(Line[Index]);
		if (Byte < 0x20 || Byte == 0x7F)
		{
			Clean += '?';
		}
		else if (Byte == 0xC2 && Index + 1 < Line.size() && static_cast<unsigned char>(Line[Index + 1]) >= 0x80 &&
			static_cast<unsigned char>(Line[Index + 1]) < 0xA0)
		{
			// In UTF-8 the C1 controls are the pairs C2 80 to C2 9F. The pair becomes one "?" and
			// its second byte is skipped; C2 A9 is outside that range and stays.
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

// Negative once the moment has passed, which Run turns into a poll that does not sleep.
double SecondsUntil(std::chrono::steady_clock::time_point When)
{
	return std::chrono::duration<double>(When - std::chrono::steady_clock::now()).count();
}

}

// Converts fractional seconds to whole clock ticks, so option values such as 0.5 can be added to
// time points.
FDevRelay::FClock::duration FDevRelay::Seconds(double Value)
{
	return std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Value));
}

FDevRelay::FDevRelay(const FDevRelayOptions& InOptions)
	: Options(InOptions)
{
	Script.Name = "script";
	// With no script there is nothing to wait for, so the script counts as done from the start.
	Script.bFinished = Options.ScriptPath.empty();
	Input.Name = "input";
	// Short tokens are not scrubbed from every line (that would mangle it); the Token field is still redacted.
	if (Options.Token.size() >= MinScrubbedChars)
	{
		Secrets.insert(Options.Token);
	}
}

// Covers the paths where Run returns early or was not called. After a full Run the servers are
// already closed and only the listening socket is left.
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

// Sets the flag and does nothing else, as a signal handler requires. Run notices it at the top of
// its next turn, which an idle poll delays by about a quarter of a second at most.
void FDevRelay::RequestStop()
{
	GStopRequested = 1;
}

// The script is read in full before the port is opened, so an unreadable script ends the run
// before a server can connect. A failing poll ends the loop but still goes through the flush and
// the check of expected topics.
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
			// getline removes only the line feed, so a script with Windows line ends would leave a
			// carriage return on each command.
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
		// End equals Start when no duration is set, so the option has to be tested before the
		// clock.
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
		// AllExpectedSeen is true for an empty list; without the emptiness test the relay would
		// stop on its first turn.
		if (Options.bStopWhenExpected && !Options.Expected.empty() && AllExpectedSeen())
		{
			Status("stopping: every expected topic was received");
			break;
		}
		if (Options.PingSeconds > 0.0 && FClock::now() >= NextPing)
		{
			PingAll();
			// Counted from now and not from the missed time, so a late turn sends one ping and not
			// a burst to catch up.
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
			// Only a timed wait has a known end. A runner that awaits servers or a topic is
			// checked again after socket activity or when the quarter second is over.
			if (Runner->bWaiting && Runner->AwaitServers == 0 && Runner->AwaitTopic.empty())
			{
				Timeout = std::min(Timeout, SecondsUntil(Runner->WaitUntil));
			}
		}
		std::vector<pollfd> Watched;
		Watched.push_back({ListenDescriptor, POLLIN, 0});
		// poll ignores a negative descriptor, so the entry keeps its place when input has ended.
		// The code below relies on index 0 for the listener, 1 for input and 2 onwards for
		// servers.
		Watched.push_back({bInputOpen ? STDIN_FILENO : -1, POLLIN, 0});
		for (const std::unique_ptr<FServer>& Server : Servers)
		{
			// POLLOUT is asked for only while something is queued, because an idle socket is
			// nearly always writable and would wake poll at once. A stalled server is not watched
			// for input for the same reason: its unread bytes would end every sleep.
			const short Events =
				static_cast<short>((Server->bStalled ? 0 : POLLIN) | (Server->Out.empty() ? 0 : POLLOUT));
			Watched.push_back({Server->Descriptor, Events, 0});
		}
		// Rounded up, so that the relay does not spin through zero-length polls just before a
		// timer: 0.0004 s becomes 1 ms and 0.25 s becomes 251 ms.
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
			// poll reports hang-ups and errors even when they were not asked for, which is how the
			// end of a stalled server is noticed without reading it.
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
			// The descriptor is tested again because ReadFrom may just have closed this server.
			if (Server.Descriptor >= 0 && (Events & POLLOUT))
			{
				WriteTo(Server);
			}
		}
		// Erasing waits until here so that references and poll indexes stay valid through the
		// turn. Going backwards keeps the indexes still to be visited correct.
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
		// These pointers stay good while WriteTo runs, since closing a server does not remove it
		// from Servers.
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

	// Every expected topic is reported, also after the first missing one; a single missing topic
	// makes the exit code 1.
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
	// Lets a restarted relay bind its port while connections of the previous run are still in
	// TIME_WAIT.
	const int Reuse = 1;
	::setsockopt(ListenDescriptor, SOL_SOCKET, SO_REUSEADDR, &Reuse, sizeof(Reuse));
	if (::bind(ListenDescriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0 ||
		::listen(ListenDescriptor, 16) != 0)
	{
		Status("cannot listen on " + Options.Address + ":" + std::to_string(Options.Port) + ": " + Describe(errno));
		return false;
	}
	// The port is read back because port 0 lets the system choose one, and the status line must
	// show the real number.
	sockaddr_in Bound = {};
	socklen_t Length = sizeof(Bound);
	::getsockname(ListenDescriptor, reinterpret_cast<sockaddr*>(&Bound), &Length);
	Status("listening on " + Options.Address + ":" + std::to_string(ntohs(Bound.sin_port)) +
		(Options.Token.empty() ? " (any token is accepted)" : " (a token is required)"));
	return true;
}

// Takes every waiting connection until accept would block. After an interruption it simply
// returns, and the next poll reports what is still waiting.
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
		// A surplus connection is accepted and closed at once; left in the queue, it would keep
		// waking poll.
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

// Reads at most 16 blocks of 64 KiB, 1 MiB in all, so one busy server cannot hold up the others;
// poll reports the remainder next turn.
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
		// Input from a server that is being closed is read and dropped. Left in the socket, it
		// would wake poll again and again while Out drains.
		if (Server.bClosing)
		{
			continue;
		}
		Server.In.append(Buffer, static_cast<size_t>(Count));
		size_t Start = 0;
		// Handling a frame can close the server or mark it as closing, so both are tested before
		// the next frame. With "A|B|C", where | is the separator, A and B are handled, Start ends
		// at 4 and C stays for the next read.
		for (size_t End = Server.In.find(Separator);
			 End != std::string::npos && Server.Descriptor >= 0 && !Server.bClosing;
			 End = Server.In.find(Separator, Start))
		{
			if (RefuseLong(Server, End - Start))
			{
				break;
			}
			// The frame is a copy because closing the server clears In while the frame is still
			// being handled.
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
		// The unfinished tail is measured too, so an endless frame is refused without waiting for
		// its separator.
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

// Sends until Out is empty or the socket is full; what is left waits for POLLOUT. It is also the
// place where a server marked as closing is closed, once its last bytes are handed over.
void FDevRelay::WriteTo(FServer& Server)
{
	while (Server.Descriptor >= 0 && !Server.Out.empty())
	{
		// MSG_NOSIGNAL turns a write to a gone peer into an error; otherwise SIGPIPE could end the
		// process.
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

// Queues the frame, adds the separator and tries to write at once. The server may be closed on
// return, by the size limit or a failed write, so callers have to look at its descriptor before
// using it further.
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

// With a limit of 100, a frame of 99 bytes passes and one of 100 is refused. A true result means
// the server is closing or already closed, and the caller should drop its input.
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
	// Send has usually emptied Out before bClosing was set, and an empty Out is not watched for
	// writing. This second call is what closes the server then.
	WriteTo(Server);
	return true;
}

// Harmless to repeat, as the first call leaves the descriptor at -1. The entry stays in Servers,
// which lets loops such as PingAll reach this through Send.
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

int FDevRelay::AuthenticatedCount() const
{
	int Count = 0;
	for (const std::unique_ptr<FServer>& Server : Servers)
	{
		// Closed servers remain in the list until the end of the turn, so the descriptor is tested
		// as well as the flag.
		Count += (Server->Descriptor >= 0 && Server->bAuthenticated) ? 1 : 0;
	}
	return Count;
}

// Secrets are removed twice: Redacted works on the payload's fields, then Scrub looks for known
// token texts in the finished line, topic included. Without data an empty object is shown.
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

// Does not scrub, unlike Status; callers must pass a line that has been through Scrub.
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
			// Skips the 10 characters of "<redacted>", so a secret that occurs inside that word is
			// not replaced again without end.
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
