// Relay link, protocol and features. Uses the engine only for strings, containers, JSON reading and sockets.
using UnrealBuildTool;

public class KestovanCore : ModuleRules
{
	public KestovanCore(TargetInfo Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;
		PublicDependencyModuleNames.AddRange(new string[] { "Core", "Json", "Sockets" });
	}
}
