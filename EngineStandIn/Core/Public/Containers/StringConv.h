// Conversions between TCHAR text and 8-bit text. The macros yield a pointer that lives until the end of
// the full expression, as in the engine.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"

/** TCHAR text to UTF-8 bytes (lone surrogates and invalid code points become U+FFFD). */
class CORE_API FTCHARToUTF8
{
public:
	explicit FTCHARToUTF8(const TCHAR* Source);
	FTCHARToUTF8(const TCHAR* Source, int32 SourceLen);
	const ANSICHAR* Get() const { return Buffer.GetData(); }
	/** Bytes written, without the terminator. */
	int32 Length() const { return Buffer.Num() - 1; }

private:
	void Convert(const TCHAR* Source, int32 SourceLen);
	TArray<ANSICHAR> Buffer;
};

/** UTF-8 bytes to TCHAR text (invalid sequences become U+FFFD). */
class CORE_API FUTF8ToTCHAR
{
public:
	explicit FUTF8ToTCHAR(const ANSICHAR* Source);
	FUTF8ToTCHAR(const ANSICHAR* Source, int32 SourceLen);
	const TCHAR* Get() const { return Buffer.GetData(); }
	int32 Length() const { return Buffer.Num() - 1; }

private:
	void Convert(const ANSICHAR* Source, int32 SourceLen);
	TArray<TCHAR> Buffer;
};

/** TCHAR text to 8-bit text: characters above 255 become '?'. */
class CORE_API FTCHARToANSI
{
public:
	explicit FTCHARToANSI(const TCHAR* Source);
	FTCHARToANSI(const TCHAR* Source, int32 SourceLen);
	const ANSICHAR* Get() const { return Buffer.GetData(); }
	int32 Length() const { return Buffer.Num() - 1; }

private:
	TArray<ANSICHAR> Buffer;
};

/** 8-bit text to TCHAR text, byte by byte. */
class CORE_API FANSIToTCHAR
{
public:
	explicit FANSIToTCHAR(const ANSICHAR* Source);
	FANSIToTCHAR(const ANSICHAR* Source, int32 SourceLen);
	const TCHAR* Get() const { return Buffer.GetData(); }
	int32 Length() const { return Buffer.Num() - 1; }

private:
	TArray<TCHAR> Buffer;
};

typedef FTCHARToUTF8 FTCHARToUTF8_Convert;

#define TCHAR_TO_ANSI(str) (ANSICHAR*)FTCHARToANSI((const TCHAR*)(str)).Get()
#define ANSI_TO_TCHAR(str) (TCHAR*)FANSIToTCHAR((const ANSICHAR*)(str)).Get()
#define TCHAR_TO_UTF8(str) (ANSICHAR*)FTCHARToUTF8((const TCHAR*)(str)).Get()
#define UTF8_TO_TCHAR(str) (TCHAR*)FUTF8ToTCHAR((const ANSICHAR*)(str)).Get()
