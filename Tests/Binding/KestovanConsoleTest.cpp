// The operators' console on the stand-in engine: the commands through the server console and through the game's
// remote administration, against a relay played over loopback; and a process that is no dedicated server.

#include "BindingTestFixture.h"
#include "Engine/Engine.h"
#include "KvText.h"
#include "KvTopics.h"
#include "LoopbackListener.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/CoreMisc.h"
#include "UnrealTournament.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"

#include <poll.h>
#include <sys/socket.h>

namespace
{
const TCHAR* const Token = TEXT("console-token-Zq81");

/** The lines a console command wrote to the console that asked. */
class FAnswers : public FOutputDevice
{
public:
	TArray<FString> Lines;

	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type, const FName&) override { Lines.Add(V); }

	bool Has(const FString& Fragment) const
	{
		return Lines.ContainsByPredicate([&Fragment](const FString& Line) { return Line.Contains(Fragment); });
	}
	FString Starting(const FString& Prefix) const
	{
		for (const FString& Line : Lines)
		{
			if (Line.StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				return Line;
			}
		}
		return FString();
	}
};
}

class KestovanConsoleTest : public FBindingTest
{
protected:
	void TearDown() override
	{
		if (RelayFd >= 0)
		{
			::close(RelayFd);
		}
		CoreStandIn::SetDedicatedServer(true);
		// Nothing any command wrote, to the log or to a console, shows the token.
		for (const FLogRecorder::FLine& Line : Log.Lines)
		{
			EXPECT_FALSE(Line.Text.Contains(Token)) << ToStd(Line.Text);
		}
		FBindingTest::TearDown();
	}

	/** A match whose client dials the relay played by Listener. */
	UWorld* StartMatch()
	{
		UKestovanSettings* Settings = FKestovanHost::Settings();
		Settings->HostName = TEXT("127.0.0.1");
		Settings->Port = Listener.GetPort();
		Settings->Token = Token;
		LoadModule();
		UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
		Frames();
		return World;
	}

	/** The command from the server's console, answered to Answers. */
	FAnswers Run(const TCHAR* Command)
	{
		FAnswers Answers;
		EXPECT_TRUE(GEngine->Exec(Runtime().GetHost().GetWorld(), Command, Answers)) << ToStd(Command);
		return Answers;
	}

	/** The relay accepts the dial in progress and reads the handshake. */
	void AcceptDial()
	{
		if (RelayFd >= 0)
		{
			::close(RelayFd);
		}
		RelayFd = -1;
		for (int32 Tries = 0; Tries < 100 && RelayFd < 0; ++Tries)
		{
			Frames();
			RelayFd = Listener.Accept(20);
		}
		ASSERT_GE(RelayFd, 0);
		ASSERT_FALSE(ReadFrame().IsEmpty());
	}

	/** The next frame the client wrote, waiting a few frames for it; empty when none came. */
	FString ReadFrame()
	{
		std::string Bytes;
		for (int32 Tries = 0; Tries < 200; ++Tries)
		{
			Frames();
			char Byte = 0;
			while (::recv(RelayFd, &Byte, 1, MSG_DONTWAIT) == 1)
			{
				if (Byte == '\x1e')
				{
					return FString(UTF8_TO_TCHAR(Bytes.c_str()));
				}
				Bytes += Byte;
			}
		}
		return FString();
	}

	void Write(const FString& Frame)
	{
		const std::string Bytes = std::string(TCHAR_TO_UTF8(*Frame)) + '\x1e';
		ASSERT_EQ(static_cast<ssize_t>(Bytes.size()), ::send(RelayFd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL));
		Frames(3);
	}

	/** Handshake reply, then the authentication response with Argument; returns the authentication request. */
	FString Authenticate(const TCHAR* Argument)
	{
		Write(TEXT("{}"));
		const FString Request = ReadFrame();
		Write(FString::Printf(
			TEXT("{\"type\":1,\"target\":\"%s\",\"arguments\":[%s]}"), KvTopics::AuthResponse, Argument));
		return Request;
	}

	EKvConnectionState State() { return Runtime().GetClient().GetConnection().GetState(); }

	FLoopbackListener Listener;
	int RelayFd = -1;
};

TEST_F(KestovanConsoleTest, StatusShowsTheLinkAcrossALossAndARefusalAndReconnectDialsAtOnce)
{
	ASSERT_TRUE(Listener.Listen());
	StartMatch();
	AcceptDial();
	const FString Request = Authenticate(TEXT("{\"Success\":true,\"ServerVersion\":\"2.3.1\"}"));
	EXPECT_TRUE(Request.Contains(Token)) << "the relay is sent the token";
	ASSERT_EQ(State(), EKvConnectionState::Ready);

	const FString Relay = FString::Printf(TEXT("relay: 127.0.0.1:%d, version 2.3.1"), Listener.GetPort());
	FAnswers Ready = Run(TEXT("Kestovan status"));
	EXPECT_TRUE(Ready.Starting(TEXT("link: ")).StartsWith(TEXT("link: ready for ")))
		<< ToStd(Ready.Starting(TEXT("link")));
	EXPECT_EQ(Ready.Starting(TEXT("relay: ")), Relay);
	EXPECT_EQ(Ready.Starting(TEXT("last loss: ")), FString(TEXT("last loss: none since start")));
	EXPECT_TRUE(Ready.Starting(TEXT("settings: HostName")).Contains(TEXT("Token set (18 characters)")));
	EXPECT_TRUE(Ready.Has(TEXT("events since start: ")));
	EXPECT_TRUE(Ready.Has(TEXT("relay notice: 0 players remembered")));
	// Every answer is in the log too, once.
	EXPECT_EQ(Log.Count(TEXT("console: ") + Relay), 1);

	// The relay goes away: the loss is shown and a redial is waiting.
	::close(RelayFd);
	RelayFd = -1;
	Frames(5);
	ASSERT_EQ(State(), EKvConnectionState::Down);
	FAnswers Down = Run(TEXT("kestovan STATUS"));
	EXPECT_TRUE(Down.Starting(TEXT("link: ")).Contains(TEXT(", next dial in "))) << ToStd(Down.Starting(TEXT("link")));
	EXPECT_EQ(Down.Starting(TEXT("last loss: ")), FString(TEXT("last loss: transport_closed, 0s ago")));

	// A reconnect during the redial wait dials at once.
	const int32 Before = Dials();
	FAnswers Reconnect = Run(TEXT("Kestovan reconnect"));
	EXPECT_EQ(Dials(), Before + 1);
	EXPECT_EQ(Reconnect.Lines,
		TArray<FString>({FString::Printf(TEXT("Kestovan reconnect: dialling 127.0.0.1:%d now."), Listener.GetPort())}));

	// This time the relay refuses the server for good.
	AcceptDial();
	Authenticate(TEXT("{\"Success\":false,\"Retryable\":false,\"Reason\":\"token revoked\"}"));
	ASSERT_TRUE(Runtime().GetClient().GetConnection().IsRefused());
	FAnswers Refused = Run(TEXT("Kestovan status"));
	EXPECT_TRUE(Refused.Starting(TEXT("link: ")).StartsWith(TEXT("link: refused for good by the relay ")))
		<< ToStd(Refused.Starting(TEXT("link")));
	EXPECT_EQ(Refused.Starting(TEXT("last loss: ")), FString(TEXT("last loss: authentication_rejected, 0s ago")));
	EXPECT_EQ(Refused.Starting(TEXT("relay: ")), Relay);

	// The operator may try once more; a relay that refuses again stops it again.
	FAnswers Again = Run(TEXT("Kestovan reconnect"));
	EXPECT_TRUE(Again.Lines[0].EndsWith(TEXT("; the relay refused this server before, so this is one more try.")))
		<< ToStd(Again.Lines[0]);
	AcceptDial();
	Authenticate(TEXT("{\"Success\":true,\"ServerVersion\":\"2.3.2\"}"));
	EXPECT_EQ(State(), EKvConnectionState::Ready);
}

TEST_F(KestovanConsoleTest, TheRelaysTextInTheStatusKeepsAShortTokenOutOfTheLog)
{
	ASSERT_TRUE(Listener.Listen());
	StartMatch();
	// A short token is redacted only in text from outside, so the status must say which of its lines hold some.
	FKestovanHost::Settings()->Token = TEXT("Zq8x");
	AcceptDial();
	Authenticate(TEXT("{\"Success\":true,\"ServerVersion\":\"v-Zq8x\"}"));
	ASSERT_EQ(State(), EKvConnectionState::Ready);

	Log.Lines.Empty();
	FAnswers Answers = Run(TEXT("Kestovan status"));
	EXPECT_TRUE(Answers.Starting(TEXT("relay: ")).EndsWith(TEXT("version v-Zq8x"))) << "the operator who asked sees it";
	EXPECT_EQ(Log.Count(TEXT("console: relay: ")), 1);
	EXPECT_EQ(Log.Count(TEXT("version v-<redacted>")), 1);
	EXPECT_EQ(Log.Count(TEXT("Token set (4 characters)")), 1) << "the plug-in's own text stays readable";
	for (const FLogRecorder::FLine& Line : Log.Lines)
	{
		EXPECT_FALSE(Line.Text.Contains(TEXT("Zq8x"))) << ToStd(Line.Text);
	}
}

TEST_F(KestovanConsoleTest, ReloadReadsTheFileAgainAndNamesWhatChangedWithoutTheToken)
{
	ASSERT_TRUE(Listener.Listen());
	StartMatch();
	AcceptDial();
	Authenticate(TEXT("{\"Success\":true}"));
	ASSERT_EQ(State(), EKvConnectionState::Ready);

	// The operator edits the file the server wrote at start-up.
	const FString File = FKestovanHost::Settings()->GetClass()->GetConfigName();
	FFileHelper::SaveStringToFile(FString::Printf(TEXT("[/Script/Kestovan.KestovanSettings]\n"
													   "HostName=relay.example.org\n"
													   "Port=%d\n"
													   "Token=new-token-Qx\n"
													   "bDebug=True\n"),
									  Listener.GetPort()),
		*File);
	FAnswers Reload = Run(TEXT("Kestovan reload"));
	EXPECT_EQ(Reload.Lines,
		TArray<FString>({
			TEXT("Kestovan reload: read ") + File + TEXT(" and the command line again."),
			TEXT("Kestovan reload: HostName: 127.0.0.1 -> relay.example.org"),
			TEXT("Kestovan reload: Token changed"),
			TEXT("Kestovan reload: bDebug: off -> on"),
			TEXT("Kestovan reload: the link uses them from its next dial; 'Kestovan reconnect' "
				 "dials now."),
		}));
	for (const FString& Line : Reload.Lines)
	{
		EXPECT_FALSE(Line.Contains(TEXT("new-token-Qx"))) << ToStd(Line);
	}
	EXPECT_EQ(Runtime().GetHost().Read().Host, FString(TEXT("relay.example.org")));
	// The session goes on with the address it has; the next dial takes the new one.
	EXPECT_EQ(State(), EKvConnectionState::Ready);
	EXPECT_EQ(Run(TEXT("Kestovan status")).Starting(TEXT("relay: ")),
		FString::Printf(TEXT("relay: 127.0.0.1:%d (the next dial goes to relay.example.org:%d), version unknown"),
			Listener.GetPort(), Listener.GetPort()));

	// A value given on the command line stays in force whatever the file says.
	FCommandLine::Set(TEXT("-KestovanHost=relay.example.org"));
	FFileHelper::SaveStringToFile(TEXT("[/Script/Kestovan.KestovanSettings]\nHostName=relay.other.org\n"), *File);
	FAnswers Same = Run(TEXT("Kestovan reload"));
	EXPECT_EQ(Same.Lines.Last(),
		FString(TEXT("Kestovan reload: no effective setting changed (values given on the "
					 "command line stay in force).")));
	EXPECT_EQ(FKestovanHost::Settings()->HostName, FString(TEXT("relay.other.org")));
}

TEST_F(KestovanConsoleTest, AnythingElseAfterKestovanGetsTheUsageAndOtherCommandsAreLeftToTheEngine)
{
	SettingsThatDial();
	LoadModule();
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	Frames();
	const int32 Before = Dials();
	for (const TCHAR* Command : {TEXT("Kestovan"), TEXT("Kestovan frobnicate"), TEXT("Kestovan status now"),
			 TEXT("Kestovan reconnect reload"), TEXT("  kestovan   help  ")})
	{
		FAnswers Answers = Run(Command);
		ASSERT_EQ(Answers.Lines.Num(), 5)
			<< ToStd(Command) << ": " << ToStd(Answers.Lines[0]) << " | " << ToStd(Answers.Lines.Last());
		EXPECT_EQ(Answers.Lines[0], TEXT("Kestovan: not a command: ") + KvText::Trim(Command));
		EXPECT_EQ(Answers.Lines[1], FString(TEXT("usage: Kestovan status | Kestovan reconnect | Kestovan reload")));
	}
	EXPECT_EQ(Dials(), Before) << "nothing was run";

	FAnswers Answers;
	EXPECT_FALSE(GEngine->Exec(World, TEXT("KestovanStatus"), Answers));
	EXPECT_FALSE(GEngine->Exec(World, TEXT("Status Kestovan"), Answers));
	EXPECT_EQ(Answers.Lines.Num(), 0);

	// The server's own console is the log: each answer is written there once.
	Log.Lines.Empty();
	EXPECT_TRUE(GEngine->Exec(World, TEXT("Kestovan status"), *GLog));
	EXPECT_EQ(Log.Count(TEXT("link: ")), 1);
	int32 Uncategorized = 0;
	for (const FLogRecorder::FLine& Line : Log.Lines)
	{
		Uncategorized += Line.Text.Contains(TEXT("link: ")) && Line.Category != TEXT("LogKestovan") ? 1 : 0;
	}
	EXPECT_EQ(Uncategorized, 0);
}

TEST_F(KestovanConsoleTest, TheGameRunsARemoteCommandOnlyForAnAdministrator)
{
	SettingsThatDial();
	LoadModule();
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	Frames();

	UTStandIn::FPlayerSpec Guest;
	Guest.Name = TEXT("Guest");
	Guest.Ip = TEXT("10.0.0.5");
	AUTPlayerController* GuestPC = UTStandIn::Login(World, Guest);
	UTStandIn::FPlayerSpec Admin;
	Admin.Name = TEXT("Admin");
	Admin.Ip = TEXT("10.0.0.6");
	Admin.bAdmin = true;
	AUTPlayerController* AdminPC = UTStandIn::Login(World, Admin);
	ASSERT_TRUE(GuestPC && AdminPC);

	const int32 Before = Dials();
	GuestPC->ServerRconExec(TEXT("Kestovan reconnect"));
	EXPECT_EQ(Dials(), Before);
	ASSERT_EQ(GuestPC->ReceivedChat.Num(), 1);
	EXPECT_EQ(GuestPC->ReceivedChat[0].Message, FString(TEXT("Rcon not authenticated")));
	EXPECT_FALSE(Log.Has(TEXT("console: ")));

	AdminPC->ServerRconExec(TEXT("Kestovan reconnect"));
	EXPECT_EQ(Dials(), Before + 1);
	EXPECT_TRUE(Log.Has(TEXT("console: Kestovan reconnect: dialling 127.0.0.1:1 now.")));
	AdminPC->ServerRconExec(TEXT("Kestovan status"));
	EXPECT_TRUE(Log.Has(TEXT("console: link: ")));
}

TEST_F(KestovanConsoleTest, AHubInstanceThatIsNotRelayedSaysSoAndDoesNotDial)
{
	SettingsThatDial();
	LoadModule();
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	Cast<AUTGameMode>(World->GetAuthGameMode())->LobbyInstanceID = 1;
	Frames(3);
	ASSERT_EQ(Dials(), 0);

	const FString Why = TEXT("this process is a hub match instance and bRelayHubInstances is off");
	EXPECT_EQ(Run(TEXT("Kestovan status")).Starting(TEXT("link: ")), TEXT("link: not started (") + Why + TEXT(")"));
	EXPECT_EQ(Run(TEXT("Kestovan reconnect")).Lines,
		TArray<FString>({TEXT("Kestovan reconnect: the link is not started (") + Why + TEXT("); nothing to do.")}));
	Frames(3);
	EXPECT_EQ(Dials(), 0);
}

TEST_F(KestovanConsoleTest, AProcessThatIsNoDedicatedServerStaysIdle)
{
	SettingsThatDial();
	CoreStandIn::SetDedicatedServer(false);
	FModuleManager::Get().LoadModuleFromEntryPoint(TEXT("Kestovan"), &InitializeModule_Kestovan);
	EXPECT_EQ(FKestovanRuntime::Get(), nullptr);
	EXPECT_TRUE(Log.Has(TEXT("Kestovan 0.1.0 loaded (game 'ut4')")));
	EXPECT_EQ(Log.Count(TEXT("This process is not a dedicated server; Kestovan stays idle.")), 1);

	// A listen server's match: nothing attaches, nothing dials, the commands are not there.
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	UTStandIn::LoginLocal(World, TEXT("Host"));
	Frames(5);
	FAnswers Answers;
	EXPECT_FALSE(GEngine->Exec(World, TEXT("Kestovan status"), Answers));
	const FString ConfigFile = FKestovanHost::Settings()->GetClass()->GetConfigName();
	EXPECT_FALSE(GConfig->DoesSectionExist(TEXT("/Script/Kestovan.KestovanSettings"), ConfigFile))
		<< "no settings section is written either";
	EXPECT_EQ(Log.Count(TEXT("dialling")), 0);

	// The game's client, which loads the modules too (the game has no client-only build): on another server's
	// map its world has no game mode of its own. Nothing there either.
	EngineStandIn::DestroyWorld(World);
	UWorld* Client = CreateWorld(TEXT("DM-Deck"), nullptr);
	UTStandIn::LoginLocal(Client, TEXT("Player"));
	Frames(5);
	EXPECT_FALSE(GEngine->Exec(Client, TEXT("Kestovan status"), Answers));
	EXPECT_EQ(Log.Count(TEXT("dialling")), 0);
	EXPECT_EQ(Log.Count(TEXT("This process is not a dedicated server; Kestovan stays idle.")), 1);
}
