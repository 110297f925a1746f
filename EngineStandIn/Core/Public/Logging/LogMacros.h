// UE_LOG and the log category macros.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Logging/LogCategory.h"
#include "Logging/LogVerbosity.h"

// Turns a UE_LOG statement into a call to Logf and supplies the macros that create the category
// objects it needs. A category is declared first and defined once; UE_LOG then asks that object
// whether the verbosity passes. Only a line that passes is formatted and handed on with its source
// position and category name.
struct CORE_API FMsg
{
	/** Writes one formatted line to GLog. */
	static void Logf(
		const ANSICHAR* File, int32 Line, const FName& Category, ELogVerbosity::Type Verbosity, const FString& Message);
};

// Each category gets a struct type of its own, whose default constructor passes the macro argument
// as text: LogDemo gives the type FLogCategoryLogDemo and the name "LogDemo". The extern only
// declares the object, so the program needs one DEFINE_LOG_CATEGORY for it.
#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity)                              \
	extern struct FLogCategory##CategoryName                                                                           \
		: public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity>                    \
	{                                                                                                                  \
		FLogCategory##CategoryName()                                                                                   \
			: FLogCategory(TEXT(#CategoryName))                                                                        \
		{                                                                                                              \
		}                                                                                                              \
	} CategoryName;

// The declaring macro must come first, because it creates the struct type named here.
#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

// With static in place of extern, use inside a class body declares a static member, which still
// needs a definition outside the class. At namespace scope it defines an object private to that
// source file.
#define DECLARE_LOG_CATEGORY_CLASS(CategoryName, DefaultVerbosity, CompileTimeVerbosity)                               \
	static struct FLogCategory##CategoryName                                                                           \
		: public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity>                    \
	{                                                                                                                  \
		FLogCategory##CategoryName()                                                                                   \
			: FLogCategory(TEXT(#CategoryName))                                                                        \
		{                                                                                                              \
		}                                                                                                              \
	} CategoryName;

// The format arguments are evaluated only when the line passes, so they must not have side effects
// the program relies on. The do/while makes the macro one statement, usable in an if without
// braces, and ## drops the comma when no arguments follow the format.
#define UE_LOG(CategoryName, Verbosity, Format, ...)                                                                   \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!CategoryName.IsSuppressed(ELogVerbosity::Verbosity))                                                      \
		{                                                                                                              \
			FMsg::Logf(__FILE__, __LINE__, CategoryName.GetCategoryName(), ELogVerbosity::Verbosity,                   \
				FString::Printf(Format, ##__VA_ARGS__));                                                               \
		}                                                                                                              \
	} while (0)
