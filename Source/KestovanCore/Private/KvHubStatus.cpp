#include "KvHubStatus.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvPlatform.h"
#include "KvRules.h"
#include "KvTopics.h"
#include "KvValue.h"

FKvHubStatus::FKvHubStatus(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Log(InLog)
	, bHub(false)
	, NextOrder(0)
	, bWarnedDuplicate(false)
	, NextPollAt(0.0)
	, bSent(false)
	, LastSentAt(0.0)
	, bShapeChanged(false)
	, bWarnedCut(false)
	, PayloadLimit(MaxPayloadBytes)
{
}

void FKvHubStatus::SetPayloadLimit(int32 Bytes)
{
	PayloadLimit = FMath::Min(Bytes, MaxPayloadBytes);
}

void FKvHubStatus::Tick(double Now, bool bLive)
{
	if (Now >= NextPollAt)
	{
		Poll(Now);
	}
	// The first list goes out from OnAuthenticated; ticks only keep it fresh.
	if (!bHub || !bLive || !bSent)
	{
		return;
	}
	const double Since = Now - LastSentAt;
	if (Since >= ResyncSeconds)
	{
		Send(Now);
	}
	else if (Since >= CoalesceSeconds && bShapeChanged)
	{
		Send(Now);
	}
}

void FKvHubStatus::OnAuthenticated(double Now)
{
	Poll(Now);
	if (bHub)
	{
		Send(Now);
	}
}

void FKvHubStatus::Send(double Now)
{
	LastSentShape = CurrentShape;
	bShapeChanged = false;
	LastSentAt = Now;
	bSent = true;
	Bus.Publish(KvTopics::ServerHubMatchesSync, Build(Now, true));
}

void FKvHubStatus::Poll(double Now)
{
	NextPollAt = Now + PollSeconds;
	// The host writes over the last list, so a large hub's thousands of texts keep their memory from poll to poll:
	// freeing and taking them again cost more than the rest of the poll.
	bHub = Host.GetHubMatches(Running);
	if (!bHub)
	{
		Running.Empty();
		Anchors.Empty();
		TeamScores.Empty();
		CurrentShape.Empty();
		bShapeChanged = !CurrentShape.Equals(LastSentShape, ESearchCase::IgnoreCase);
		return;
	}

	FKvCaselessSet Seen;
	// The first-seen order of each match taken, so the order is checked without looking the keys up again.
	TArray<int64> Orders;
	Orders.Reserve(Running.Num());
	int32 Kept = 0;
	for (int32 Index = 0; Index < Running.Num(); ++Index)
	{
		FKvHubMatch& Match = Running[Index];
		Match.Key = KvRules::HubText(Match.Key);
		if (Match.Key.IsEmpty() || !KvRules::HubMatchIsListed(Match))
		{
			continue;
		}
		if (Seen.Contains(Match.Key))
		{
			if (!bWarnedDuplicate)
			{
				bWarnedDuplicate = true;
				Log.Info(FString::Printf(
					TEXT("The hub lists two matches under one key (%s); only the first is reported."), *Match.Key));
			}
			continue;
		}
		Seen.Add(Match.Key);
		FFirstSeen* Entry = FirstSeen.Find(Match.Key);
		if (!Entry)
		{
			Entry = &FirstSeen.Add(Match.Key, FFirstSeen{NextOrder, Now});
			++NextOrder;
		}
		Entry->LastSeenAt = Now;
		// An instance between reports may send no scores; the last ones it did send still hold.
		if (Match.TeamScores.Num() == 0)
		{
			if (const TArray<int32>* Remembered = TeamScores.Find(Match.Key))
			{
				Match.TeamScores = *Remembered;
			}
		}
		else
		{
			TeamScores.Add(Match.Key, Match.TeamScores);
		}
		Orders.Add(Entry->Order);
		if (Kept != Index)
		{
			Running.Swap(Kept, Index);
		}
		++Kept;
	}
	Running.SetNum(Kept);

	// A match keeps its place while its key is remembered; a new one goes to the end. The host mostly lists its
	// matches in the same order every time, and then nothing needs to move.
	bool bInOrder = true;
	for (int32 Index = 1; Index < Orders.Num() && bInOrder; ++Index)
	{
		bInOrder = Orders[Index - 1] < Orders[Index];
	}
	if (!bInOrder)
	{
		Running.StableSort([this](const FKvHubMatch& A, const FKvHubMatch& B)
			{ return FirstSeen.FindChecked(A.Key).Order < FirstSeen.FindChecked(B.Key).Order; });
	}
	for (auto It = FirstSeen.CreateIterator(); It; ++It)
	{
		if (Now - It.Value().LastSeenAt > ForgetSeconds)
		{
			It.RemoveCurrent();
		}
	}
	for (auto It = TeamScores.CreateIterator(); It; ++It)
	{
		if (!Seen.Contains(It.Key()))
		{
			It.RemoveCurrent();
		}
	}

	CurrentShape = KvJson::Encode(*Build(Now, false));
	bShapeChanged = !CurrentShape.Equals(LastSentShape, ESearchCase::IgnoreCase);

	FKvCaselessSet Live;
	for (const FKvHubMatch& Match : Running)
	{
		const FString State = KvRules::HubMatchState(Match.LobbyState, Match.MatchState);
		if (State != TEXT("in-progress") && State != TEXT("overtime"))
		{
			continue;
		}
		int32 Seconds = 0;
		if (KvRules::HubReportedElapsed(Match.MatchState, Match.TimeLimit, Match.GameTime, Seconds))
		{
			// The report was already this old when read, and the instance played on meanwhile.
			Anchors.Add(Match.Key, FAnchor{FMath::Max(Match.ReportAgeSeconds, 0.0) + Seconds, Now});
		}
		if (Anchors.Contains(Match.Key))
		{
			Live.Add(Match.Key);
		}
	}
	for (auto It = Anchors.CreateIterator(); It; ++It)
	{
		if (!Live.Contains(It.Key()))
		{
			It.RemoveCurrent();
		}
	}
}

TSharedRef<FKvObject> FKvHubStatus::Build(double Now, bool bWithElapsed)
{
	TKvCaselessMap<int32> Elapsed;
	if (bWithElapsed)
	{
		for (const auto& Pair : Anchors)
		{
			const double Seconds = Now - Pair.Value.At + Pair.Value.Elapsed;
			Elapsed.Add(Pair.Key, FMath::Max(0, FMath::FloorToInt(static_cast<float>(Seconds))));
		}
	}
	bool bCut = false;
	const TSharedRef<FKvObject> Data =
		KvRules::BuildHubMatches(Running, bWithElapsed ? &Elapsed : nullptr, PayloadLimit, &bCut);
	if (bCut && !bWarnedCut)
	{
		bWarnedCut = true;
		Log.Info(TEXT("The hub's match list is longer than can be sent; rosters were cut to their best scores."));
	}
	return Data;
}
