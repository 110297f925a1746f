// The game binding: implements the core's host interfaces against Unreal Tournament.
using UnrealBuildTool;

public class Kestovan : ModuleRules
{
	public Kestovan(TargetInfo Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;
		// The 4.15 build tool puts only Public/ on the include path; the binding's own headers live in Private/.
		PrivateIncludePaths.Add("Kestovan/Private");
		PublicDependencyModuleNames.AddRange(new string[] { "Core", "CoreUObject", "Engine", "Sockets", "AssetRegistry", "UnrealTournament", "KestovanCore" });
	}
}
