/*
 * Reads one hub message into an FKvHubFrame. TryRead decodes the text and passes the object to
 * Read, which also serves callers that already hold a decoded one.
 */
#include "KvHubProtocol.h"

#include "KvJson.h"
#include "KvValue.h"

namespace KvHubProtocol
{
namespace
{
// Null unless "arguments" is an array whose first item is an object; later items are ignored.
TSharedPtr<FKvObject> FirstArgument(const FKvObject& Frame)
{
	const FKvValue* Arguments = Frame.Find(TEXT("arguments"));
	if (Arguments == nullptr || Arguments->Kind != FKvValue::EKind::Array || Arguments->Items.Num() == 0)
	{
		return nullptr;
	}
	const TSharedPtr<FKvValue>& First = Arguments->Items[0];
	if (!First.IsValid() || First->Kind != FKvValue::EKind::Object)
	{
		return nullptr;
	}
	return First->Object;
}
}

EKvHubFrameKind KindOf(int64 Type)
{
	// Named cases instead of a cast keep an unknown number from becoming an enum value without a
	// name.
	switch (Type)
	{
		case static_cast<int64>(EKvHubFrameKind::Invocation):
			return EKvHubFrameKind::Invocation;
		case static_cast<int64>(EKvHubFrameKind::Ping):
			return EKvHubFrameKind::Ping;
		case static_cast<int64>(EKvHubFrameKind::Close):
			return EKvHubFrameKind::Close;
		default:
			return EKvHubFrameKind::Other;
	}
}

// On false, Out is left as it was.
bool TryRead(const FString& Text, FKvHubFrame& Out)
{
	TSharedPtr<FKvObject> Frame;
	if (!KvJson::TryDecode(Text, Frame) || !Frame.IsValid())
	{
		return false;
	}
	Read(*Frame, Out);
	return true;
}

void Read(const FKvObject& Frame, FKvHubFrame& Out)
{
	int64 Type = 0;
	Out.Kind = Frame.TryGetInteger(TEXT("type"), Type) ? KindOf(Type) : EKvHubFrameKind::Other;
	Out.Error = Frame.GetText(TEXT("error"));
	Out.Target = Frame.GetText(TEXT("target"));
	Out.Payload = FirstArgument(Frame);
}
}
