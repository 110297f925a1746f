#pragma once

#include "CoreMinimal.h"
#include "SimScenario.h"
#include "UObject/WeakObjectPtrTemplates.h"

class AController;
class AUTLobbyMatchInfo;
class UClass;
class UWorld;

/**
 * The game side of the simulated server: carries out scenario actions through the stand-in game, so every
 * notification reaches the plug-in as the game would send it, and prints what players are shown.
 */
class FSimGame
{
public:
	/** StartUrl: the map URL on the server's command line, whose options every map the scenario loads gets. */
	explicit FSimGame(const FString& InStartUrl);

	/** The maps installed on the simulated server. */
	static void InstallDefaultContent();
	/** The engine configuration of a server: game mode aliases and map prefixes, one plain line a value. */
	static FString DefaultEngineConfig();

	/** Carries out one action; false when it ends the run ("quit"). Mistakes are printed and skipped. */
	bool Run(const FSimAction& Action);
	/** Prints the chat lines players were shown since the last call, and a map that came up. */
	void ReportWhatPlayersSee();

private:
	UWorld* World() const;
	AController* Player(const FSimAction& Action, int32 Index) const;
	UClass* DamageTypeFor(const FString& Weapon) const;
	void Problem(const FSimAction& Action, const FString& Why) const;
	/** Once per map: its name, its game mode, whether it needs passwords (never their values) and its name. */
	void ReportMapStart();

	bool RunMap(const FSimAction& Action);
	bool RunJoin(const FSimAction& Action);
	bool RunKill(const FSimAction& Action, bool bSuicide);
	bool RunFlag(const FSimAction& Action);
	bool RunHubMatch(const FSimAction& Action);
	bool RunHubReport(const FSimAction& Action);

	TMap<FString, TWeakObjectPtr<AUTLobbyMatchInfo>> HubMatches;
	FString StartUrl;
	TWeakObjectPtr<UWorld> ReportedWorld;
};
