#pragma once

#include "CoreMinimal.h"

/**
 * Text keys that match ignoring case, as the engine's own text keys do, hashed without its per-character call into
 * the C library (a good part of a large server's busiest frames). Equal keys fold alike character
 * by character, so equal keys hash alike.
 */
struct FKvCaselessKeys
{
	/** A character in lower case as the engine folds it, ASCII without the call. */
	static FORCEINLINE TCHAR Fold(TCHAR Char)
	{
		const uint32 Code = (uint32)Char;
		if (Code < 0x80)
		{
			return (Code - 'A' < 26u) ? (TCHAR)(Code + 32) : Char;
		}
		return FChar::ToLower(Char);
	}
	static FORCEINLINE bool Matches(const FString& A, const FString& B)
	{
		const int32 Len = A.Len();
		if (Len != B.Len())
		{
			return false;
		}
		const TCHAR* CharsA = *A;
		const TCHAR* CharsB = *B;
		for (int32 Index = 0; Index < Len; ++Index)
		{
			if (CharsA[Index] != CharsB[Index] && Fold(CharsA[Index]) != Fold(CharsB[Index]))
			{
				return false;
			}
		}
		return true;
	}
	static FORCEINLINE uint32 GetKeyHash(const FString& Key)
	{
		// FNV-1a over the folded characters.
		uint32 Hash = 2166136261u;
		const TCHAR* Chars = *Key;
		for (int32 Index = 0, Len = Key.Len(); Index < Len; ++Index)
		{
			Hash = (Hash ^ (uint32)Fold(Chars[Index])) * 16777619u;
		}
		return Hash;
	}
};

/** The key functions of a set of texts. */
struct FKvCaselessSetKeyFuncs : DefaultKeyFuncs<FString>
{
	static FORCEINLINE bool Matches(const FString& A, const FString& B) { return FKvCaselessKeys::Matches(A, B); }
	static FORCEINLINE uint32 GetKeyHash(const FString& Key) { return FKvCaselessKeys::GetKeyHash(Key); }
};

/** The key functions of a map keyed by text. */
template<typename ValueType>
struct TKvCaselessMapKeyFuncs : TDefaultMapKeyFuncs<FString, ValueType, false>
{
	static FORCEINLINE bool Matches(const FString& A, const FString& B) { return FKvCaselessKeys::Matches(A, B); }
	static FORCEINLINE uint32 GetKeyHash(const FString& Key) { return FKvCaselessKeys::GetKeyHash(Key); }
};

typedef TSet<FString, FKvCaselessSetKeyFuncs> FKvCaselessSet;
template<typename ValueType>
using TKvCaselessMap = TMap<FString, ValueType, FDefaultSetAllocator, TKvCaselessMapKeyFuncs<ValueType>>;
