// The simulated server against the development relay, as two processes on loopback: a short match on one side,
// a short relay script on the other, and what the relay received, checked in order.

#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
#include "DevRelayTopics.h"
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Passed to both child processes through the KESTOVAN_TOKEN environment variable, never as an
// argument. The first test searches both outputs for this exact text, so it has to be a string
// that could not turn up there by chance.
const char* const Token = "e2e-token-Wq73-never-printed";

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadFile(const std::string& Path)
{
	std::ifstream In(Path);
	std::stringstream Text;
	Text << In.rdbuf();
	return Text.str();
}

void WriteFile(const std::string& Path, const std::string& Text)
{
	// The stream is a temporary, so it is flushed and closed at the end of this statement. The
	// file is therefore complete before a program that reads it is started.
	std::ofstream(Path) << Text;
}

/** A loopback port that was free a moment ago. */
int FreePort()
{
	const int Socket = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// The port was left at zero, which asks the kernel to pick a free one; getsockname then reads
	// back which it was.
	bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
	socklen_t Length = sizeof(Address);
	getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
	// The port must be let go here so that the relay, started next, can listen on it.
	close(Socket);
	return ntohs(Address.sin_port);
}

// Probes with a real connection that is closed at once, without sending anything. The relay
// therefore sees one short, silent connection before the server's own.
bool Accepts(int Port)
{
	const int Socket = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_port = htons((uint16_t)Port);
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const bool bConnected = connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
	close(Socket);
	return bConnected;
}

/** Starts a program with its output (both streams) going to a file. */
pid_t Spawn(const std::vector<std::string>& Arguments, const std::string& OutputPath)
{
	const pid_t Child = fork();
	// Only the child enters this block, and it never leaves it: execv replaces the process, or
	// _exit ends it. Falling through would leave a second copy of the test program running.
	if (Child == 0)
	{
		const int Output = open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(Output, STDOUT_FILENO);
		dup2(Output, STDERR_FILENO);
		// The pointers refer to the strings in Arguments, which stay alive up to the execv. execv
		// takes char* for historical reasons but does not write to them, hence the const_cast, and
		// it needs the closing null to find the end of the list.
		std::vector<char*> Argv;
		for (const std::string& Argument : Arguments)
		{
			Argv.push_back(const_cast<char*>(Argument.c_str()));
		}
		Argv.push_back(nullptr);
		execv(Argv[0], Argv.data());
		// Reached only when execv fails. _exit skips the exit handlers and buffered output copied
		// from the parent, and 127 is the shell's usual status for a command that could not be
		// run, so the caller sees a nonzero status.
		_exit(127);
	}
	return Child;
}

/** The exit status, or -1 when the program had to be stopped after Seconds. */
int WaitFor(pid_t Child, double Seconds)
{
	// The steady clock is used so that a change to the system time can neither shorten nor stretch
	// the wait.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
	int Status = 0;
	// With WNOHANG, waitpid returns 0 for as long as the child is running, so the loop polls every
	// 20 ms until it ends or the deadline passes.
	while (waitpid(Child, &Status, WNOHANG) == 0)
	{
		if (std::chrono::steady_clock::now() > Deadline)
		{
			// SIGKILL cannot be caught or ignored, so the blocking waitpid that follows returns
			// and reaps the child instead of leaving a zombie.
			kill(Child, SIGKILL);
			waitpid(Child, &Status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	// A child ended by a signal also gives -1, so a crash and a timeout both fail a check for
	// status 0.
	return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Data is null when the printed line had no "data" member, so it needs a check before it is
// dereferenced.
struct FReceived
{
	FString Topic;
	TSharedPtr<FKvObject> Data;
};

/** The events the relay printed as JSON lines, in arrival order. */
std::vector<FReceived> ParseEvents(const std::string& Json)
{
	std::vector<FReceived> Events;
	std::istringstream Lines(Json);
	std::string Line;
	while (std::getline(Lines, Line))
	{
		TSharedPtr<FKvObject> Object;
		// The relay's output mixes JSON events with readable lines, such as the one that reports a
		// client as authenticated. Whatever does not start with a brace or does not decode is
		// skipped rather than treated as an error.
		if (Line.empty() || Line[0] != '{' || !KvJson::TryDecode(FString(UTF8_TO_TCHAR(Line.c_str())), Object))
		{
			continue;
		}
		const FKvValue* Data = Object->Find(TEXT("data"));
		Events.push_back({Object->GetText(TEXT("topic")), Data ? Data->Object : nullptr});
	}
	return Events;
}

// One step of an ordered expectation: the topic must be equal, and Matches then decides on the
// payload. The predicate is what tells apart several steps on the same topic.
struct FExpected
{
	const TCHAR* Topic;
	std::function<bool(const FKvObject&)> Matches;
};

bool Text(const FKvObject& Data, const TCHAR* Key, const TCHAR* Value)
{
	return Data.GetText(Key) == FString(Value);
}

// Splits at newlines and drops them; a last line without a newline is still returned. This lets a
// check apply to the lines of one log category only.
std::vector<std::string> Lines(const std::string& Text)
{
	std::vector<std::string> Out;
	std::istringstream In(Text);
	std::string Line;
	while (std::getline(In, Line))
	{
		Out.push_back(Line);
	}
	return Out;
}

bool StartsWith(const std::string& Text, const std::string& Prefix)
{
	// compare clamps the length to what Text has, so a Text shorter than Prefix is simply unequal
	// and does not throw.
	return Text.compare(0, Prefix.size(), Prefix) == 0;
}

#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
// The statuses come from WaitFor, so -1 stands for a program that was stopped or died of a signal.
struct FRun
{
	int ServerStatus;
	int RelayStatus;
	std::string ServerOutput;
	std::string RelayOutput;
};

/** The simulated server, with this command line after its scenario, against the development relay's script. */
FRun RunServerAndRelay(const std::string& Match, const std::string& Script, const std::vector<std::string>& Engine)
{
	char Template[] = "/tmp/kv-e2e-XXXXXX";
	// mkdtemp writes the unique name over the X's, which is why Template is a writable array and
	// not a literal. Each run gets its own directory, so runs side by side do not overwrite each
	// other's files.
	const std::string Dir = mkdtemp(Template);
	WriteFile(Dir + "/match.txt", Match);
	WriteFile(Dir + "/relay.txt", Script);
	const int Port = FreePort();
	const pid_t Relay = Spawn({KV_DEVRELAY, "--port", std::to_string(Port), "--json", "--script", Dir + "/relay.txt",
								  "--exit-after-script", "--duration", "30"},
		Dir + "/relay.out");
	// Waits at most 250 times 20 ms, about 5 seconds, for the relay to listen, so that the
	// server's first dial is not refused. If the relay never comes up the run goes on, and the
	// caller's checks show it.
	for (int Attempt = 0; Attempt < 250 && !Accepts(Port); Attempt++)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	std::vector<std::string> Arguments = {KV_SIMSERVER, "--scenario", Dir + "/match.txt", "--saved", Dir + "/Saved"};
	Arguments.insert(Arguments.end(), Engine.begin(), Engine.end());
	Arguments.push_back("-KestovanHost=127.0.0.1");
	Arguments.push_back("-KestovanPort=" + std::to_string(Port));
	const pid_t Server = Spawn(Arguments, Dir + "/server.out");
	FRun Run;
	// The server is awaited first, then the relay, each with its own 30 second limit. Both must
	// have ended before their output files are read, or the text could be incomplete.
	Run.ServerStatus = WaitFor(Server, 30.0);
	Run.RelayStatus = WaitFor(Relay, 30.0);
	Run.ServerOutput = ReadFile(Dir + "/server.out");
	Run.RelayOutput = ReadFile(Dir + "/relay.out");
	std::system(("rm -rf '" + Dir + "'").c_str());
	return Run;
}
#endif
}

TEST(SimServerDemoTest, TheRelayReceivesAShortMatchInOrder)
{
#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
	char Template[] = "/tmp/kv-e2e-XXXXXX";
	const std::string Dir = mkdtemp(Template);
	WriteFile(Dir + "/match.txt",
		"0   map CTF-Face\n"
		"0.3 join Ann id=epic-ann ip=10.0.0.5 team=red\n"
		"0.4 join Bo ip=10.0.0.6 port=7778 team=blue\n"
		"0.5 bot Crusher team=blue\n"
		"1.0 state InProgress\n"
		"1.5 say Ann \"hello relay\"\n"
		"2.0 kill Ann Bo weapon=SniperHeadshot\n"
		"2.5 flag take blue Ann\n"
		"3.0 flag capture blue\n"
		"4.0 end red\n"
		"4.5 leave Bo\n"
		"5.5 quit\n");
	// The Discord line is sent only once a player has connected, so that there is somebody in the
	// match to read it.
	WriteFile(Dir + "/relay.txt",
		"await-servers\n"
		"await v1/player/connected\n"
		"discord Zed \"hi from discord\"\n"
		"await v1/player/disconnected\n"
		"wait 1\n");
	// Set in this process because the children inherit its environment at the fork; it must come
	// before either Spawn.
	setenv("KESTOVAN_TOKEN", Token, 1);
	const int Port = FreePort();
	const pid_t Relay = Spawn({KV_DEVRELAY, "--port", std::to_string(Port), "--json", "--script", Dir + "/relay.txt",
								  "--exit-after-script", "--duration", "30", "--expect", "v1/player/chat"},
		Dir + "/relay.out");
	for (int Attempt = 0; Attempt < 250 && !Accepts(Port); Attempt++)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	const pid_t Server =
		Spawn({KV_SIMSERVER, "--scenario", Dir + "/match.txt", "--saved", Dir + "/Saved", "CTF-Face?Game=CTF",
				  "-KestovanHost=127.0.0.1", "-KestovanPort=" + std::to_string(Port)},
			Dir + "/server.out");
	const int ServerStatus = WaitFor(Server, 30.0);
	const int RelayStatus = WaitFor(Relay, 30.0);
	// Removed once both programs have ended, so that later tests in this process do not inherit
	// it.
	unsetenv("KESTOVAN_TOKEN");

	const std::string ServerOutput = ReadFile(Dir + "/server.out");
	const std::string RelayOutput = ReadFile(Dir + "/relay.out");
	std::system(("rm -rf '" + Dir + "'").c_str());
	// A failing ASSERT leaves the test at once. The outputs are already in memory, the directory
	// removed and the variable unset by now, so nothing is left behind.
	ASSERT_EQ(ServerStatus, 0) << ServerOutput;
	ASSERT_EQ(RelayStatus, 0) << RelayOutput;

	// Inbound chat reached the players, and the token reached nobody's output: the server's command line, which
	// it writes to its log as the engine does, never held it, so nothing says it came from there.
	EXPECT_NE(ServerOutput.find(": [Discord] Zed: hi from discord"), std::string::npos) << ServerOutput;
	// No output is streamed on failure here, since that would print the very token being searched
	// for.
	EXPECT_EQ(ServerOutput.find(Token), std::string::npos);
	EXPECT_NE(ServerOutput.find("LogInit: Command line:  CTF-Face?Game=CTF -KestovanHost=127.0.0.1 -KestovanPort="),
		std::string::npos)
		<< ServerOutput;
	EXPECT_EQ(ServerOutput.find("comes from the command line"), std::string::npos) << ServerOutput;
	EXPECT_EQ(RelayOutput.find(Token), std::string::npos);

	// The list is matched as a subsequence: other events may come in between, but these must
	// appear in this order. The three v1/match/state/delta steps are told apart by MapName, Phase
	// and WinnerTeam.
	const std::vector<FExpected> Expected =
		{
			{TEXT("v1/match/state/delta"),
				[](const FKvObject& D) { return Text(D, TEXT("MapName"), TEXT("CTF-Face")); }},
			{TEXT("v1/server/players/sync"), [](const FKvObject&) { return true; }},
			{TEXT("v1/server/catalog/sync"), [](const FKvObject&) { return true; }},
			{TEXT("v1/player/connected"),
				[](const FKvObject& D) { return Text(D, TEXT("PlayerGuid"), TEXT("epic-ann")); }},
			{TEXT("v1/player/connected"),
				[](const FKvObject& D) { return Text(D, TEXT("PlayerGuid"), TEXT("addr-10.0.0.6-7778")); }},
			{TEXT("v1/match/state/delta"),
				[](const FKvObject& D) { return Text(D, TEXT("Phase"), TEXT("in_progress")); }},
			{TEXT("v1/player/chat"), [](const FKvObject& D) { return Text(D, TEXT("Message"), TEXT("hello relay")); }},
			{TEXT("v1/player/died"),
				[](const FKvObject& D)
				{
		// The scenario's SniperHeadshot is expected as two facts, the weapon name "Sniper Rifle"
		// and a Headshot flag that is both present and true.
		bool bHeadshot = false;
		return Text(D, TEXT("KillerName"), TEXT("Ann")) && Text(D, TEXT("Weapon"), TEXT("Sniper Rifle")) &&
			D.TryGetFlag(TEXT("Headshot"), bHeadshot) && bHeadshot;
			 }},
			{TEXT("v1/match/firstblood"), [](const FKvObject& D) { return Text(D, TEXT("PlayerName"), TEXT("Ann")); }},
			{TEXT("v1/match/flag/event"), [](const FKvObject& D) { return Text(D, TEXT("Action"), TEXT("taken")); }},
			{TEXT("v1/match/flag/event"), [](const FKvObject& D) { return Text(D, TEXT("Action"), TEXT("captured")); }},
			{TEXT("v1/match/team/score"),
				[](const FKvObject& D)
				{
		// Ann, on red, captured the blue flag, so red is expected to stand at exactly 1.
		int64 Score = 0;
		return Text(D, TEXT("Team"), TEXT("red")) && D.TryGetInteger(TEXT("Score"), Score) && Score == 1;
			 }},
								 {TEXT("v1/match/state/delta"),
									 [](const FKvObject& D) { return Text(D, TEXT("WinnerTeam"), TEXT("red")); }},
								 {TEXT("v1/player/disconnected"),
									 [](const FKvObject& D) { return Text(D, TEXT("PlayerName"), TEXT("Bo")); }},
								 };
	const std::vector<FReceived> Events = ParseEvents(RelayOutput);
	size_t Next = 0;
	for (const FReceived& Event : Events)
	{
		// Next is the step still awaited, and it moves on by at most one per event. If the
		// in_progress delta never came, Next would stay at 5 and later events such as the chat
		// would not count, even if they arrived.
		if (Next < Expected.size() && Event.Topic == FString(Expected[Next].Topic) && Event.Data.IsValid() &&
			Expected[Next].Matches(*Event.Data))
		{
			Next++;
		}
		// Every member of every payload is one the operators' guide lists for its topic.
		for (int32 Index = 0; Event.Data.IsValid() && Index < Event.Data->Num(); ++Index)
		{
			EXPECT_TRUE(DevRelayTopics::Documents(ToStd(Event.Topic), ToStd(Event.Data->KeyAt(Index))))
				<< ToStd(Event.Topic) << " carries the undocumented member " << ToStd(Event.Data->KeyAt(Index));
		}
		// The bot never reaches the relay.
		EXPECT_FALSE(Event.Data.IsValid() && Event.Data->GetText(TEXT("PlayerName")) == FString(TEXT("Crusher")) &&
			Event.Topic.StartsWith(TEXT("v1/player/connected")));
	}
	// Next is both the number of steps matched and the index of the first one missing, so the
	// message can name the topic where the order broke.
	EXPECT_EQ(Next, Expected.size()) << "missing from here: "
									 << ToStd(Next < Expected.size() ? Expected[Next].Topic : TEXT("")) << "\n"
									 << RelayOutput;
#else
	GTEST_SKIP() << "the simulated server or the development relay is not built";
#endif
}

TEST(SimServerDemoTest, ARelayMapSwitchKeepsThePasswordsAndTheNameTheServerWasStartedWith)
{
#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
	setenv("KESTOVAN_TOKEN", Token, 1);
	// The join comes at 0.3 and the script's waits add 3.5 seconds, so the quit at 6 leaves time
	// for the second switch to finish. The first switch names ServerPassword and is the one to be
	// refused; the second names only TimeLimit, which the start URL had set to 20.
	const FRun Run = RunServerAndRelay("0   map CTF-Face\n"
									   "0.3 join Ann id=epic-ann ip=10.0.0.5 team=red\n"
									   "6   quit\n",
		"await-servers\n"
		"await v1/player/connected\n"
		"switchmap DM-Deck options=ServerPassword=open\n"
		"wait 0.5\n"
		"switchmap DM-Deck game=DM options=TimeLimit=5\n"
		"wait 3\n",
		{"CTF-Face?Game=CTF?ServerPassword=pw-Kq81?SpectatePassword=sp-Zt42?ServerName=Srv-Mv63?TimeLimit=20"});
	unsetenv("KESTOVAN_TOKEN");
	ASSERT_EQ(Run.ServerStatus, 0) << Run.ServerOutput;
	ASSERT_EQ(Run.RelayStatus, 0) << Run.RelayOutput;

	// A request that names one of them is refused; the other one is carried out, and the new map still needs both
	// passwords and carries the name, while the relay's own option replaced the old map's.
	EXPECT_NE(
		Run.ServerOutput.find(
			"LogKestovan: [admin] switchmap: the option ServerPassword is the server operator's to set; nothing done"),
		std::string::npos)
		<< Run.ServerOutput;
	// The newline in the searched text pins the end of the line: had the passwords or the name
	// been appended to this log line, the search would fail.
	EXPECT_NE(
		Run.ServerOutput.find("LogKestovan: [admin] switch map: DM-Deck?Game=DM?TimeLimit=5\n"), std::string::npos)
		<< Run.ServerOutput;
	EXPECT_NE(Run.ServerOutput.find(
				  "[game] DM-Deck is up (UTGameMode); a password to join, a password to spectate, named 'Srv-Mv63'"),
		std::string::npos)
		<< Run.ServerOutput;
	EXPECT_NE(Run.ServerOutput.find("LogNet: Browse: /Game/Maps/DM-Deck?Game=DM?TimeLimit=5?ServerPassword=pw-Kq81?"
									"SpectatePassword=sp-Zt42?ServerName=Srv-Mv63\n"),
		std::string::npos)
		<< "the engine writes the whole URL it travels to\n"
		<< Run.ServerOutput;

	// None of the values is in a line of the plug-in's, nor in anything the relay received.
	for (const char* Value : {"pw-Kq81", "sp-Zt42", "Srv-Mv63"})
	{
		// The server's output as a whole does hold these values, in the LogNet line checked above,
		// so the search goes line by line and looks only at those that start with LogKestovan.
		for (const std::string& Line : Lines(Run.ServerOutput))
		{
			EXPECT_FALSE(StartsWith(Line, "LogKestovan") && Line.find(Value) != std::string::npos) << Line;
		}
		EXPECT_EQ(Run.RelayOutput.find(Value), std::string::npos) << Value << "\n" << Run.RelayOutput;
	}
#else
	GTEST_SKIP() << "the simulated server or the development relay is not built";
#endif
}

namespace
{
// The search resumes one character after each hit, so overlapping occurrences count separately:
// "aa" is found twice in "aaa".
int CountOf(const std::string& Text, const std::string& Part)
{
	int Count = 0;
	for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
	{
		++Count;
	}
	return Count;
}

struct FLimitRun
{
	std::string ServerOutput;
	std::string RelayOutput;
	// Starts at -1 so that a run that never took place cannot pass for a clean exit.
	int ServerStatus = -1;
};

/**
 * A server with about 37 KB of map names against the development relay refusing frames of 32768 bytes or more, as
 * a hub at its default limit does; ExtraSettings go into the server's Kestovan.ini.
 */
FLimitRun RunAgainstALimitedRelay(int QuitAt, const std::string& ExtraSettings)
{
#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
	char Template[] = "/tmp/kv-e2e-XXXXXX";
	const std::string Dir = mkdtemp(Template);
	std::string Scenario = "0 map DM-Deck\n";
	// Writes 12 content lines of 100 names each. A name has 28 characters, so as a JSON string
	// with its quotes and comma it takes 31 bytes, and 1200 of them come to about 37200, well
	// above the relay's 32768.
	for (int Index = 0; Index < 1200; ++Index)
	{
		char Name[64];
		std::snprintf(
			Name, sizeof(Name), "%sDM-Relayed-Arena-Number-%04d", Index % 100 == 0 ? "\n0 content " : " ", Index);
		Scenario += Name;
	}
	// The leading newline ends the last content line; without it the join would be read as part of
	// the map names.
	Scenario += "\n0.5 join Ann id=epic-ann ip=10.0.0.5\n";
	// One chat line every 5 seconds from 2, stopping before the quit: a QuitAt of 12 gives lines
	// at 2 and 7, and a QuitAt of 6 gives only the one at 2. The test's chat checks rely on these
	// times.
	for (int At = 2; At < QuitAt; At += 5)
	{
		Scenario += std::to_string(At) + " say Ann \"line at " + std::to_string(At) + "\"\n";
	}
	Scenario += std::to_string(QuitAt) + " quit\n";
	WriteFile(Dir + "/maps.txt", Scenario);
	if (!ExtraSettings.empty())
	{
		// The directory has to exist first, because opening a file for writing does not create its
		// parents.
		std::system(("mkdir -p '" + Dir + "/Saved/Config/LinuxServer'").c_str());
		WriteFile(Dir + "/Saved/Config/LinuxServer/Kestovan.ini",
			"[/Script/Kestovan.KestovanSettings]\n" + ExtraSettings + "\n");
	}
	setenv("KESTOVAN_TOKEN", Token, 1);
	const int Port = FreePort();
	// This relay runs no script; its duration is set one second beyond the scenario's quit so that
	// it is meant to outlast the server.
	const pid_t Relay = Spawn({KV_DEVRELAY, "--port", std::to_string(Port), "--json", "--max-message-bytes", "32768",
								  "--duration", std::to_string(QuitAt + 1)},
		Dir + "/relay.out");
	for (int Attempt = 0; Attempt < 250 && !Accepts(Port); Attempt++)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	const pid_t Server =
		Spawn({KV_SIMSERVER, "--scenario", Dir + "/maps.txt", "--saved", Dir + "/Saved", "DM-Deck?Game=DM",
				  "-KestovanHost=127.0.0.1", "-KestovanPort=" + std::to_string(Port)},
			Dir + "/server.out");
	FLimitRun Run;
	Run.ServerStatus = WaitFor(Server, QuitAt + 15.0);
	// The relay's status is not kept; the call is there so that its output is complete before it
	// is read.
	WaitFor(Relay, 10.0);
	unsetenv("KESTOVAN_TOKEN");
	Run.ServerOutput = ReadFile(Dir + "/server.out");
	Run.RelayOutput = ReadFile(Dir + "/relay.out");
	std::system(("rm -rf '" + Dir + "'").c_str());
	return Run;
#else
	(void)QuitAt;
	(void)ExtraSettings;
	return FLimitRun();
#endif
}
}

TEST(SimServerDemoTest, ARelayAtAHubsDefaultLimitIsNamedOnceAndAFrameSizeWithinItKeepsTheLink)
{
#if defined(KV_SIMSERVER) && defined(KV_DEVRELAY)
	// Every session ends on the map list: 3 sessions in 12 s at the base interval, 2 as the delay grows (5, then 10).
	const FLimitRun Refused = RunAgainstALimitedRelay(12, "");
	ASSERT_EQ(0, Refused.ServerStatus) << Refused.ServerOutput;
	const int Sessions = CountOf(Refused.RelayOutput, "] authenticated (client ");
	EXPECT_EQ(2, Sessions) << Refused.RelayOutput;
	// Each session the relay counted must also have ended in an error on the server's side, so the
	// two logs have to agree.
	EXPECT_EQ(Sessions, CountOf(Refused.ServerOutput, "connection lost (Connection closed with an error.)"));
	// Two sessions end this way, yet the explanation may appear only once.
	EXPECT_EQ(1, CountOf(Refused.ServerOutput, "wire: the relay ended the session just after a frame of "))
		<< Refused.ServerOutput;
	EXPECT_EQ(0, CountOf(Refused.RelayOutput, "v1/server/catalog/sync"));
	// What arrived, arrived once and in order.
	std::vector<std::string> Lines;
	for (const FReceived& Event : ParseEvents(Refused.RelayOutput))
	{
		if (Event.Topic == FString(TEXT("v1/player/chat")))
		{
			Lines.push_back(ToStd(Event.Data->GetText(TEXT("Message"))));
		}
	}
	// Without this check, an empty list would let the loop below pass without comparing anything.
	ASSERT_FALSE(Lines.empty()) << Refused.RelayOutput;
	for (size_t Index = 0; Index < Lines.size(); ++Index)
	{
		// The expected text follows the scenario's times: index 0 gives "line at 2" and index 1
		// gives "line at 7". A repeated, missing or swapped line would shift the sequence and fail
		// here.
		EXPECT_EQ("line at " + std::to_string(2 + 5 * Index), Lines[Index]);
	}

	// 32000 is just under the relay's 32768, so the map list of about 37 KB has to be cut to fit,
	// and the link is expected to hold for the whole run.
	const FLimitRun Fitting = RunAgainstALimitedRelay(6, "MaxFrameBytes=32000");
	ASSERT_EQ(0, Fitting.ServerStatus) << Fitting.ServerOutput;
	EXPECT_EQ(1, CountOf(Fitting.RelayOutput, "] authenticated (client ")) << Fitting.RelayOutput;
	EXPECT_EQ(0, CountOf(Fitting.ServerOutput, "connection lost")) << Fitting.ServerOutput;
	EXPECT_EQ(1, CountOf(Fitting.ServerOutput, "The map list is longer than can be sent; it was cut."));
	// Searching for the JSON member counts the event itself and not a readable line that happens
	// to mention the topic.
	EXPECT_EQ(1, CountOf(Fitting.RelayOutput, "\"topic\":\"v1/server/catalog/sync\"")) << Fitting.RelayOutput;
	EXPECT_EQ(1, CountOf(Fitting.RelayOutput, "\"topic\":\"v1/player/chat\""));
#else
	GTEST_SKIP() << "the simulated server or the development relay is not built";
#endif
}
