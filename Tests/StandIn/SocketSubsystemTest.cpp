// The socket subsystem behaviours the transport relies on that its own tests do not reach directly: which
// names find the subsystem, dotted-quad parsing, the receive results on a stream, and the last error.
#include "CoreMinimal.h"
#include "IPAddress.h"
#include "SocketSubsystem.h"
#include "LoopbackListener.h"
#include "Sockets.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

// These tests drive the subsystem through its public interface, from lookup by name, through
// address objects, to a real TCP connection over loopback. The stream test takes one socket
// through three states in order: connected but idle, one byte waiting, and closed by the peer. Its
// steps depend on each other, because each state is set up by the one before. The last error
// belongs to the subsystem and not to the socket, so it is read straight after the call it
// describes.
TEST(SocketSubsystemTest, OnlyThePlatformNameFindsTheSubsystem)
{
	ISocketSubsystem* Platform = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	ASSERT_NE(Platform, nullptr);
	EXPECT_EQ(ISocketSubsystem::Get(TEXT("LINUX")), Platform);
	EXPECT_EQ(ISocketSubsystem::Get(TEXT("linux")), Platform);
	EXPECT_EQ(ISocketSubsystem::Get(), Platform);
	EXPECT_EQ(ISocketSubsystem::Get(TEXT("WINDOWS")), nullptr);
	// The subsystem makes stream sockets, as the last test shows; a datagram request yields null.
	EXPECT_EQ(Platform->CreateSocket(NAME_DGram, TEXT("udp"), false), nullptr);
}

TEST(SocketSubsystemTest, AddressesParseDottedQuadsOnly)
{
	const struct
	{
		const TCHAR* Text;
		bool bValid;
		uint32 Ip;
		int32 Port;
	} Cases[] = {
		{TEXT("10.0.0.5"), true, 0x0A000005u, 0},
		{TEXT("127.0.0.1:7777"), true, 0x7F000001u, 7777},
		{TEXT("255.255.255.255"), true, 0xFFFFFFFFu, 0},
		{TEXT("0.0.0.0"), true, 0u, 0},
		{TEXT("999.1.1.1"), false, 0u, 0},
		{TEXT("256.1.1.1"), false, 0u, 0},
		{TEXT("1.2.3"), false, 0u, 0},
		{TEXT("1.2.3.4."), false, 0u, 0},
		{TEXT("1.2.3.4:"), false, 0u, 0},
		{TEXT("1.2.3.4:65536"), false, 0u, 0},
		{TEXT("localhost"), false, 0u, 0},
		{TEXT(""), false, 0u, 0},
	};
	for (int32 Index = 0; Index < static_cast<int32>(sizeof(Cases) / sizeof(Cases[0])); ++Index)
	{
		const auto& Case = Cases[Index];
		TSharedRef<FInternetAddr> Address = ISocketSubsystem::Get()->CreateInternetAddr(0, 0);
		// The flag starts as the opposite of the expected result, so a SetIp that never writes it
		// fails the case.
		bool bValid = !Case.bValid;
		Address->SetIp(Case.Text, bValid);
		// This start value matches no expected address. A rejected text must therefore leave the
		// address reading as 0, not merely leave Ip untouched.
		uint32 Ip = 12345;
		Address->GetIp(Ip);
		EXPECT_EQ(bValid, Case.bValid) << "case " << Index;
		EXPECT_EQ(Ip, Case.Ip) << "case " << Index;
		EXPECT_EQ(Address->GetPort(), Case.Port) << "case " << Index;
	}
	// The number is in host order with the first quad in the top byte: 0x7F is 127 and the last
	// byte is 1.
	TSharedRef<FInternetAddr> Address = ISocketSubsystem::Get()->CreateInternetAddr(0x7F000001u, 13000);
	EXPECT_EQ(Address->ToString(true), FString(TEXT("127.0.0.1:13000")));
	EXPECT_EQ(Address->ToString(false), FString(TEXT("127.0.0.1")));
}

TEST(SocketSubsystemTest, StreamReceiveTellsWouldBlockFromClosed)
{
	// A listener on a free loopback port.
	FLoopbackListener Listener;
	ASSERT_TRUE(Listener.Listen(1));

	ISocketSubsystem* Subsystem = ISocketSubsystem::Get();
	FSocket* Socket = Subsystem->CreateSocket(NAME_Stream, TEXT("test"), false);
	ASSERT_NE(Socket, nullptr);
	EXPECT_EQ(Socket->GetSocketType(), SOCKTYPE_Streaming);
	ASSERT_TRUE(Socket->SetNonBlocking(true));
	TSharedRef<FInternetAddr> Target = Subsystem->CreateInternetAddr(0x7F000001u, Listener.GetPort());
	// A non-blocking connect may finish at once or still be under way, and both are accepted here.
	if (!Socket->Connect(*Target))
	{
		EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_EINPROGRESS);
	}
	const int Peer = Listener.Accept(5000);
	ASSERT_GE(Peer, 0);
	// Becoming writable is how a non-blocking connect reports that it has finished.
	EXPECT_TRUE(Socket->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(5)));

	// Nothing yet: success with no bytes, and the last error says why.
	uint8 Byte = 0;
	int32 Read = -1;
	EXPECT_TRUE(Socket->Recv(&Byte, 1, Read, ESocketReceiveFlags::Peek));
	EXPECT_EQ(Read, 0);
	EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_EWOULDBLOCK);
	// A start value other than 0 shows that HasPendingData writes the count even when it returns
	// false.
	uint32 Pending = 7;
	EXPECT_FALSE(Socket->HasPendingData(Pending));
	EXPECT_EQ(Pending, 0u);

	// A byte arrives: a peek leaves it, a read takes it.
	ASSERT_EQ(::send(Peer, "x", 1, 0), 1);
	// The wait comes first because a finished send does not prove that the byte has reached this
	// socket yet.
	EXPECT_TRUE(Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
	EXPECT_TRUE(Socket->HasPendingData(Pending));
	EXPECT_EQ(Pending, 1u);
	EXPECT_TRUE(Socket->Recv(&Byte, 1, Read, ESocketReceiveFlags::Peek));
	EXPECT_EQ(Read, 1);
	EXPECT_TRUE(Socket->Recv(&Byte, 1, Read));
	EXPECT_EQ(Byte, 'x');
	EXPECT_EQ(Socket->GetConnectionState(), SCS_Connected);

	// The peer closes in order: readable, and the read fails.
	::close(Peer);
	EXPECT_TRUE(Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
	// Both this case and the idle one give zero bytes; only the return value tells them apart,
	// true for idle and false for closed.
	EXPECT_FALSE(Socket->Recv(&Byte, 1, Read, ESocketReceiveFlags::Peek));
	EXPECT_EQ(Read, 0);

	EXPECT_TRUE(Socket->Close());
	Subsystem->DestroySocket(Socket);
}
