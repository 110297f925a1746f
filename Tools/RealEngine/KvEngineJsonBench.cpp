// The engine's own JSON reader and writer (FJsonSerializer over TJsonReader and a condensed TJsonWriter) on the
// documents the plug-in's codec is measured on, from and to UTF-8 as the codec's benchmarks are.
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "KvBenchDoubles.h"

#include <benchmark/benchmark.h>

namespace
{
/** The document read once by the engine, for its writer. */
TSharedPtr<FJsonObject> EngineObject(const std::string& Utf8)
{
	// The converted text is a temporary that ends with this statement; the FString keeps its own
	// copy for the reader.
	const FString Text = UTF8_TO_TCHAR(Utf8.c_str());
	TSharedPtr<FJsonObject> Object;
	TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
	// The read stands inside verify because verify still evaluates its expression in builds where
	// checks are off; check would drop the read with the test.
	verify(FJsonSerializer::Deserialize(Reader, Object) && Object.IsValid());
	return Object;
}

// Call after the timing loop, when the iteration count is final. Both directions are rated by the
// document's UTF-8 size, so their throughputs compare: 1000 passes over 200 bytes count as 200000.
void Finish(benchmark::State& State, int32 Index)
{
	const std::string& Utf8 = KvBench::JsonDocumentUtf8(Index);
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Utf8.size()));
	State.SetLabel(KvBench::JsonDocumentName(Index));
	State.counters["doc_bytes"] = static_cast<double>(Utf8.size());
}

void BM_EngineJsonWrite(benchmark::State& State)
{
	const int32 Index = static_cast<int32>(State.range(0));
	// Parsed before the loop, so the writer's time does not include the reader's.
	const TSharedPtr<FJsonObject> Object = EngineObject(KvBench::JsonDocumentUtf8(Index));
	for (auto _ : State)
	{
		FString Text;
		TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
			TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
		FJsonSerializer::Serialize(Object.ToSharedRef(), Writer);
		// The conversion to UTF-8 belongs to the measured work, as does building a fresh string
		// and writer in each pass.
		FTCHARToUTF8 Utf8(*Text);
		benchmark::DoNotOptimize(Utf8.Get());
	}
	Finish(State, Index);
}

void BM_EngineJsonParse(benchmark::State& State)
{
	const int32 Index = static_cast<int32>(State.range(0));
	const std::string& Utf8 = KvBench::JsonDocumentUtf8(Index);
	for (auto _ : State)
	{
		const FString Text = FString(UTF8_TO_TCHAR(Utf8.c_str()));
		TSharedPtr<FJsonObject> Object;
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
		const bool bOk = FJsonSerializer::Deserialize(Reader, Object);
		benchmark::DoNotOptimize(bOk);
		// The object dies at the end of the loop body, so freeing the parsed tree is timed too.
		benchmark::DoNotOptimize(Object.Get());
	}
	Finish(State, Index);
}

void EachDocument(benchmark::internal::Benchmark* Bench)
{
	// Runs while the benchmarks are registered, before main, so the document count must be
	// available without the engine started. Each index comes back as range(0).
	for (int64_t Index = 0; Index < KvBench::JsonDocumentCount(); ++Index)
	{
		Bench->Arg(Index);
	}
}

BENCHMARK(BM_EngineJsonWrite)->Apply(EachDocument);
BENCHMARK(BM_EngineJsonParse)->Apply(EachDocument);
}
