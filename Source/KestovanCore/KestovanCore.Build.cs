// Relay link, protocol and features. Uses the engine only for strings, containers and sockets. Not Json: every
// JSON text, read or written, goes through the module's own codec (KvJson), which bounds the nesting of what the
// relay sends, so the engine's reader would only be a second, unused one. The Sockets module's private folder is
// on the include path for its BSD socket class, whose descriptor tells how much of the stream the relay's TCP
// acknowledged (the engine's socket interface does not say).
using UnrealBuildTool;

public class KestovanCore : ModuleRules
{
	public KestovanCore(TargetInfo Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;
		PublicDependencyModuleNames.AddRange(new string[] { "Core", "Sockets" });
		PrivateIncludePaths.Add("Runtime/Sockets/Private");
	}
}
