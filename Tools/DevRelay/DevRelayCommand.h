// One line of the development relay's command language, parsed into what the relay should do.
#pragma once

#include <string>
#include <vector>

struct FDevRelayCommand
{
	enum class EAction
	{
		/** Blank line or comment. */
		Nothing,
		/** Write Frame (JSON text, without separator) to the target servers. */
		Send,
		/** Write Frame, then close the stream once it is written. */
		SendAndClose,
		/** Close the stream at once, without a frame. */
		Drop,
		/** Stop reading the stream for good (pings still go out), as a relay that hangs on its input would. */
		Stall,
		Wait,
		AwaitServers,
		AwaitTopic,
		List,
		Help,
		Quit,
	};

	EAction Action = EAction::Nothing;
	/** Server number given with @N; 0 means every server. */
	int Target = 0;
	/** UTF-8 JSON text of the frame to send. */
	std::string Frame;
	/** What was sent, for the relay's own messages (a topic, "close", "raw frame"...). */
	std::string Description;
	double Seconds = 0.0;
	int Count = 0;
	std::string Topic;
};

namespace DevRelayCommand
{
/** Parses one line; false with Error set when the line cannot be understood. */
bool Parse(const std::string& Line, FDevRelayCommand& Out, std::string& Error);

/** The command reference, as shown by "help" and --help. */
const char* Help();

/** Frames the relay writes on its own. */
std::string PingFrame();
std::string CloseFrame(const std::string& Error);
}
