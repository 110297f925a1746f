// The development relay: a loopback stand-in for the relay service that game servers dial.
#pragma once

#include "DevRelayCommand.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct FDevRelayOptions
{
	std::string Address = "127.0.0.1";
	int Port = 13000;
	/** Empty: any token is accepted. */
	std::string Token;
	/** Sent as RelayNoticeRepeatMinutes when set. */
	bool bHasNoticeMinutes = false;
	long long NoticeMinutes = 0;
	double PingSeconds = 15.0;
	/** A frame of this many bytes or more before its separator closes the session, as on a hub; 0: no limit. */
	int MaxMessageBytes = 0;
	bool bJson = false;
	bool bVerbose = false;
	std::string ScriptPath;
	bool bExitAfterScript = false;
	/** 0: run until told to stop. */
	double DurationSeconds = 0.0;
	std::vector<std::string> Expected;
	bool bStopWhenExpected = false;
};

class FDevRelay
{
public:
	explicit FDevRelay(const FDevRelayOptions& InOptions);
	~FDevRelay();

	/** Serves until stopped; returns the process exit code (0 ok, 1 expected topics missing, 2 could not start). */
	int Run();

	/** Asks Run to stop at its next turn; safe from a signal handler. */
	static void RequestStop();

private:
	typedef std::chrono::steady_clock FClock;
	/** Shorter secrets are not searched for in printed lines; the Token field itself is always redacted. */
	static constexpr size_t MinScrubbedChars = 4;

	static FClock::duration Seconds(double Value);

	/** One connected game server. */
	struct FServer
	{
		int Id = 0;
		int Descriptor = -1;
		std::string Peer;
		std::string In;
		std::string Out;
		bool bHandshaken = false;
		bool bAuthenticated = false;
		/** Close once Out is written. */
		bool bClosing = false;
		/** Never read again; closed, unread, when the server goes away. */
		bool bStalled = false;
		/** The token this server presented, kept only to scrub it from anything printed. */
		std::string PresentedToken;
	};

	/** A source of commands (the script, standard input) with its own pauses. */
	struct FRunner
	{
		std::string Name;
		std::deque<std::string> Lines;
		bool bFinished = false;
		FClock::time_point WaitUntil;
		bool bWaiting = false;
		int AwaitServers = 0;
		std::string AwaitTopic;
		int AwaitTopicCountAtStart = 0;
	};

	bool Listen();
	void Accept();
	void ReadFrom(FServer& Server);
	void WriteTo(FServer& Server);
	void HandleFrame(FServer& Server, const std::string& Text);
	void HandleHandshake(FServer& Server, const std::string& Text);
	void HandleEvent(FServer& Server, const std::string& Text);
	void Authenticate(FServer& Server, const class FKvObject& Request);
	void Send(FServer& Server, const std::string& Frame);
	void CloseServer(FServer& Server, const std::string& Why);
	/** Whether the text of a frame, whole or still growing, is over the receive limit; if so, closes as a hub. */
	bool RefuseLong(FServer& Server, size_t FrameBytes);
	void PingAll();

	void ReadStandardInput();
	void Step(FRunner& Runner);
	/** False when the runner must pause. */
	bool Execute(FRunner& Runner, const FDevRelayCommand& Command);
	void Deliver(const FDevRelayCommand& Command);
	int AuthenticatedCount() const;

	void PrintEvent(const FServer& Server, const std::string& Topic, const class FKvObject* Data);
	/** A line for a person on standard error. */
	void Status(const std::string& Line);
	void Print(const std::string& Line);
	/** The line with every known token replaced by <redacted>. */
	std::string Scrub(std::string Line) const;
	bool AllExpectedSeen() const;

	FDevRelayOptions Options;
	int ListenDescriptor = -1;
	int NextServerId = 1;
	std::vector<std::unique_ptr<FServer>> Servers;
	FRunner Script;
	FRunner Input;
	bool bInputOpen = true;
	std::string InputBuffer;
	std::map<std::string, int> TopicCounts;
	std::set<std::string> Secrets;
	FClock::time_point NextPing;
	bool bStopping = false;
};
