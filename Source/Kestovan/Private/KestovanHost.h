#pragma once

#include "CoreMinimal.h"
#include "Logging/LogMacros.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "KvGameHost.h"
#include "KvPlatform.h"

class AController;
class AUTBasePlayerController;
class AUTGameMode;
class AUTLobbyMatchInfo;
class APlayerController;
class UKestovanSettings;
class UObject;
class UWorld;

DECLARE_LOG_CATEGORY_EXTERN(LogKestovan, Log, All);

/**
 * The one object through which the core sees the Unreal Tournament server: its game host, settings source,
 * relay-notice store and log sink. The runtime tells it which world is attached; every game-host operation
 * answers for that world. It decides which players are relayable (humans on a network connection) and how a
 * player's identity is formed from the account identity and the remote address.
 */
class FKestovanHost : public IKvGameHost, public IKvSettingsSource, public IKvNoticeStore, public IKvLog
{
public:
	FKestovanHost();
	virtual ~FKestovanHost();

	// IKvGameHost
	virtual void GetPlayers(TArray<FKvPlayer>& Out) override;
	virtual FKvMatchInfo GetMatchInfo() override;
	virtual void GetCatalog(FKvCatalog& Out) override;
	virtual bool GetHubMatches(TArray<FKvHubMatch>& Out) override;
	virtual void BroadcastChat(const FString& Line) override;
	virtual bool SendChatTo(const FString& PlayerGuid, const FString& Line) override;
	virtual bool Kick(const FString& PlayerGuid, const FString& Reason) override;
	virtual bool Ban(const FString& PlayerGuid, const FString& Reason) override;
	virtual void Unban(const FString& PlayerGuid) override;
	virtual void Travel(const FString& Url) override;
	virtual void RestartMap() override;
	virtual void RestartProcess() override;
	virtual int64 WallClockMinutes() override;

	// IKvSettingsSource: the configuration with the command-line overrides, computed afresh at every call.
	virtual FKvSettings Read() const override;
	virtual bool ReadDebug() const override;

	// IKvNoticeStore: the relay-notice state file.
	virtual void Load(int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen) override;
	virtual void Save(int32 RepeatMinutes, const TArray<FKvSeenPlayer>& Seen) override;

	// IKvLog: the LogKestovan category; Debug lines only while the effective settings ask for them.
	virtual void Info(const FString& Message) override;
	virtual void Error(const FString& Message) override;
	virtual void Debug(const FString& Message) override;

	/**
	 * Where the adapter writes its own lines about relay requests, so they are cleaned like the core's (the
	 * client's log); null writes them straight to the category.
	 */
	void SetLineSink(IKvLog* InLines);

	void SetWorld(UWorld* InWorld);
	UWorld* GetWorld() const;
	/** The attached world's authority game mode when it runs a UT match, else null. */
	AUTGameMode* GetGame() const;
	/** The relayable player whose identity equals Guid ignoring case, or null. */
	AUTBasePlayerController* FindPlayer(const FString& Guid) const;

	/** A human player on a network connection: no bot, no demo recorder, not being destroyed. */
	static bool IsRelayablePlayer(const APlayerController* PC);
	/** The account identity when the player has one, else the address-derived key. */
	static FString GuidOf(const APlayerController* PC);
	static FKvPlayer Describe(APlayerController* PC);
	static FKvCombatant DescribeCombatant(AController* C);
	static void DescribeHubMatch(const AUTLobbyMatchInfo& Info, float RealTimeNow, FKvHubMatch& Match);
	/** The mutable class default object of the settings. */
	static UKestovanSettings* Settings();
	/** Where the relay-notice state is kept, under the game's saved-data directory. */
	static FString NoticeStatePath();
	/** The value of an object's string property found by name; empty for a null object or a missing property. */
	static FString StringProperty(const UObject* Object, const TCHAR* PropertyName);

private:
	/** Reads the configured game modes and the installed maps; done once per process. */
	void GatherCatalog();

	TWeakObjectPtr<UWorld> World;
	IKvLog* Lines;
	/** The local address lookup has been done, successful or not. */
	bool bLocalAddressKnown;
	/** The server's local host address without port; empty when unknown. */
	FString LocalAddress;
	bool bCatalogKnown;
	FKvCatalog Catalog;
};
