/*
 * Feeds typed and scripted commands to the relay. ReadStandardInput cuts incoming bytes into lines
 * and queues them on the Input runner; Step takes lines from a runner's queue, parses them and
 * passes them to Execute, which either acts at once, hands frames and connection actions to
 * Deliver, or puts the runner into a wait. A wait never blocks: Step returns and must be called
 * again to test the condition. Each runner holds its own wait state, while TopicCounts and Servers
 * are shared, so a pause in one does not hold up the other.
 */
#include "DevRelay.h"

#include "DevRelayText.h"
#include "KvJson.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <cerrno>
#include <fstream>
#include <unistd.h>

// The script and standard input: commands run in turn, each runner with its own pauses.

namespace
{
// Limit for the unfinished line kept in InputBuffer between reads: 65536 bytes may stay, one more
// clears the buffer.
constexpr size_t MaxInputLine = 64 * 1024;
}

void FDevRelay::ReadStandardInput()
{
	char Buffer[4096];
	const ssize_t Count = ::read(STDIN_FILENO, Buffer, sizeof(Buffer));
	// An interrupted read or one with no data ready is not the end of input, so bInputOpen stays
	// true and a later call tries again.
	if (Count < 0 && (errno == EINTR || errno == EAGAIN))
	{
		return;
	}
	// End of input or a real error. A last line without a newline is still queued, so piped
	// commands need no final line break.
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
	// One read may hold several lines, or only part of one. With "help\nli" in the buffer, "help"
	// is queued and "li" waits for the next read.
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
		// A runner waits for one thing at a time, tested in this order: servers, topic, then the
		// clock.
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
			// Both conditions are reset along with the flag. A topic left in AwaitTopic would make
			// a later timed wait be tested as a topic wait.
			Runner.bWaiting = false;
			Runner.AwaitServers = 0;
			Runner.AwaitTopic.clear();
		}
		if (Runner.Lines.empty())
		{
			// Only the script can finish; an empty Input queue may be filled again by the next
			// read.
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
		// False means the runner must pause, either for a wait just set up or because the relay is
		// stopping. The remaining lines stay queued.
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
			// Remembers how often the topic has been seen so far, since Step needs a higher count.
			// If it was already received twice, the wait ends at the third, not at once.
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
		// A finished handshake is enough; authentication is not required, so frames can also be
		// sent to a server that was refused or has not asked yet. Servers already closing are
		// passed over.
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
			// Only sets the flag. The server still matches the filter above, so later commands can
			// send to it.
			Server->bStalled = true;
			continue;
		}
		Send(*Server, Command.Frame);
		if (Command.Action == FDevRelayCommand::EAction::SendAndClose)
		{
			// From here on the filter above skips this server, so no later command adds a frame
			// behind the closing one.
			Server->bClosing = true;
			WriteTo(*Server);
		}
	}
}
