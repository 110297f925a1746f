#include "KvHubProtocol.h"

#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
FString U(const char* Utf8)
{
	return KvJson::FromUtf8(reinterpret_cast<const uint8*>(Utf8), static_cast<int32>(std::strlen(Utf8)));
}

/** The payload as JSON text, or "none" when there is none, so a row can name it plainly. */
FString PayloadText(const TSharedPtr<FKvObject>& Payload)
{
	return Payload.IsValid() ? KvJson::Encode(*Payload) : FString(TEXT("none"));
}

TSharedRef<FKvObject> ChatData()
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("Message"), TEXT("hi")).Number(TEXT("N"), 2);
	return Data;
}

struct FWireCase
{
	const char* Wire;
	EKvHubFrameKind Kind;
	const char* Error;
	const char* Target;
	const char* Payload;
	/** The client's writer of this very text, for the frames the client sends; empty for the others. */
	std::function<FString()> Written;
};

// Each row is one frame on the wire and what the client reads from it; the frames the client sends are written
// back to the same text.
const FWireCase WireCases[] = {
	{R"({"protocol":"json","version":1})", EKvHubFrameKind::Other, "", "", "none",
		[] { return FString(KvHubProtocol::Handshake); }},
	{R"({"type":6})", EKvHubFrameKind::Ping, "", "", "none", [] { return FString(KvHubProtocol::PingFrame); }},
	{R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{}}]})",
		EKvHubFrameKind::Invocation, "", "ProcessEvent", R"({"Topic":"v1/player/chat","Data":{}})",
		[] { return KvJson::EncodeEventFrame(TEXT("v1/player/chat"), nullptr); }},
	// The topic is cleaned before it goes out: the tab becomes a space, the bell goes.
	{"{\"type\":1,\"target\":\"ProcessEvent\",\"arguments\":[{\"Topic\":\"v1/\\\" \",\"Data\":{\"Message\":\"hi\","
	 "\"N\":2}}]}",
		EKvHubFrameKind::Invocation, "", "ProcessEvent", R"({"Topic":"v1/\" ","Data":{"Message":"hi","N":2}})",
		[] { return KvJson::EncodeEventFrame(FString(TEXT("v1/\"")) + TCHAR(9) + TCHAR(7), ChatData()); }},
	{"{}", EKvHubFrameKind::Other, "", "", "none", nullptr},
	{R"({"type":7})", EKvHubFrameKind::Close, "", "", "none", nullptr},
	{R"({"type":7,"error":"going down"})", EKvHubFrameKind::Close, "going down", "", "none", nullptr},
	{R"({"type":1,"target":"v1/kestovan/web/chat","arguments":[{"Author":"Ann"},{"x":1}]})",
		EKvHubFrameKind::Invocation, "", "v1/kestovan/web/chat", R"({"Author":"Ann"})", nullptr},
	// Only an object as the first argument is a payload; only a string is a target or an error.
	{R"({"type":1,"target":"v1/kestovan/web/chat","arguments":[5,{"a":1}]})", EKvHubFrameKind::Invocation, "",
		"v1/kestovan/web/chat", "none", nullptr},
	{R"({"type":1,"target":"v1/kestovan/web/chat","arguments":{"a":1}})", EKvHubFrameKind::Invocation, "",
		"v1/kestovan/web/chat", "none", nullptr},
	{R"({"type":1,"target":"v1/kestovan/web/chat","arguments":[]})", EKvHubFrameKind::Invocation, "",
		"v1/kestovan/web/chat", "none", nullptr},
	{R"({"type":1,"target":5,"arguments":[{}]})", EKvHubFrameKind::Invocation, "", "", "{}", nullptr},
	{R"({"target":"v1/kestovan/admin/kick","error":""})", EKvHubFrameKind::Other, "", "v1/kestovan/admin/kick", "none",
		nullptr},
	{R"({"type":6,"error":5})", EKvHubFrameKind::Ping, "", "", "none", nullptr},
	// A kind the client has no use for, or a "type" that is no integer, is handled as an invocation.
	{R"({"type":3,"target":"t"})", EKvHubFrameKind::Other, "", "t", "none", nullptr},
	{R"({"type":"6"})", EKvHubFrameKind::Other, "", "", "none", nullptr},
	{R"({"type":6.5})", EKvHubFrameKind::Other, "", "", "none", nullptr},
};

TEST(KvHubProtocol, WireTextAndFramesBothWays)
{
	for (const FWireCase& Case : WireCases)
	{
		const FString Wire = U(Case.Wire);
		FKvHubFrame Frame;
		ASSERT_TRUE(KvHubProtocol::TryRead(Wire, Frame)) << Case.Wire;
		EXPECT_EQ(Case.Kind, Frame.Kind) << Case.Wire;
		EXPECT_EQ(U(Case.Error), Frame.Error) << Case.Wire;
		EXPECT_EQ(U(Case.Target), Frame.Target) << Case.Wire;
		EXPECT_EQ(U(Case.Payload), PayloadText(Frame.Payload)) << Case.Wire;
		if (Case.Written)
		{
			EXPECT_EQ(Wire, Case.Written()) << Case.Wire;
		}
	}
	EXPECT_EQ(31, FString(KvHubProtocol::Handshake).Len());
}

TEST(KvHubProtocol, TextThatIsNoObjectIsNoFrameAndLeavesTheOutputAlone)
{
	for (const char* Wire : {"", "[1,2]", "not json", R"({"type":1)", "6", R"({"type":6}{})"})
	{
		FKvHubFrame Frame;
		Frame.Target = TEXT("kept");
		EXPECT_FALSE(KvHubProtocol::TryRead(U(Wire), Frame)) << Wire;
		EXPECT_EQ(TEXT("kept"), Frame.Target) << Wire;
	}
}

TEST(KvHubProtocol, KindsCarryTheirWireNumbers)
{
	EXPECT_EQ(EKvHubFrameKind::Invocation, KvHubProtocol::KindOf(1));
	EXPECT_EQ(EKvHubFrameKind::Ping, KvHubProtocol::KindOf(6));
	EXPECT_EQ(EKvHubFrameKind::Close, KvHubProtocol::KindOf(7));
	for (const int64 Other : {int64(0), int64(2), int64(5), int64(8), int64(-7), int64(6) + (int64(1) << 32)})
	{
		EXPECT_EQ(EKvHubFrameKind::Other, KvHubProtocol::KindOf(Other)) << Other;
	}
}
}
