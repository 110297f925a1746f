// The game binding: implements the core's host interfaces against Unreal Tournament.
using UnrealBuildTool;

public class Kestovan : ModuleRules
{
	public Kestovan(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;
		PublicDependencyModuleNames.AddRange(new string[] { "Core", "CoreUObject", "Engine", "Sockets", "AssetRegistry", "UnrealTournament", "KestovanCore" });
	}
}
