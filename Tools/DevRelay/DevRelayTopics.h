// The topics of the relay link with their payloads' fields, for people who run a relay: printed by
// `kestovan-devrelay --topics` and copied into Docs/Operators.md, where a test keeps the two equal.
#pragma once

#include "CoreMinimal.h"

#include <string>
#include <vector>

namespace DevRelayTopics
{
/** One member of a payload; a name in square brackets in the table is sometimes left out. */
struct FField
{
	const char* Name;
	const char* Kind;
	bool bSometimes;
};

struct FTopic
{
	/** A name of the topic catalogue: the whole topic, or the prefix that Word completes. */
	const TCHAR* Name;
	const char* Word;
	bool bOutbound;
	std::vector<FField> Fields;
	const char* When;

	/** The topic as it travels. */
	std::string Topic() const;
};

/** Every topic of the link, outbound ones in the catalogue's order, then the inbound ones. */
const std::vector<FTopic>& All();

/** The table of All() as Markdown, one row per topic, ending in a line feed. */
std::string Table();

/** Whether Field is a documented top-level member of Topic's payload (both compared exactly). */
bool Documents(const std::string& Topic, const std::string& Field);
}
