// Sending events to game servers, from a hub method (Clients.Caller) or from anywhere else through
// IHubContext<THub> (Clients.Group(KestovanHub.Servers) for every authenticated server, Clients.Client(id) for one).

using Microsoft.AspNetCore.SignalR;

namespace Kestovan.Relay;

public static class RelayCommands
{
    public static Task SendDiscordChatAsync(this IClientProxy servers, ChatMessage chat) =>
        servers.SendAsync(Topics.DiscordChat, chat);

    public static Task SendWebChatAsync(this IClientProxy servers, ChatMessage chat) =>
        servers.SendAsync(Topics.WebChat, chat);

    public static Task SendNetworkChatAsync(this IClientProxy servers, NetworkChatMessage chat) =>
        servers.SendAsync(Topics.NetworkChat, chat);

    public static Task KickAsync(this IClientProxy servers, PlayerSelector player) =>
        servers.SendAsync(Topics.AdminPrefix + "kick", player);

    public static Task BanAsync(this IClientProxy servers, PlayerSelector player) =>
        servers.SendAsync(Topics.AdminPrefix + "ban", player);

    public static Task UnbanAsync(this IClientProxy servers, UnbanRequest request) =>
        servers.SendAsync(Topics.AdminPrefix + "unban", request);

    public static Task SwitchMapAsync(this IClientProxy servers, MapSwitch request) =>
        servers.SendAsync(Topics.AdminPrefix + "switchmap", request);

    // Commands without data still send an empty object: a server reads the first argument as the data.
    public static Task RestartMapAsync(this IClientProxy servers) =>
        servers.SendAsync(Topics.AdminPrefix + "restartmap", new { });

    public static Task RestartProcessAsync(this IClientProxy servers) =>
        servers.SendAsync(Topics.AdminPrefix + "restartprocess", new { });

    /// <summary>A chat command typed on Discord or the web, such as "commands".</summary>
    public static Task SendChatCommandAsync(this IClientProxy servers, string word) =>
        servers.SendAsync(Topics.CommandPrefix + word, new { });

    public static Task SetRelayNoticeAsync(this IClientProxy servers, RelayNoticeSetting setting) =>
        servers.SendAsync(Topics.RelayNotice, setting);

    /// <summary>Before a planned restart: the loss that follows within 60 s is reported as server_shutdown.</summary>
    public static Task AnnounceShutdownAsync(this IClientProxy servers) =>
        servers.SendAsync(Topics.GatewayShutdown, new { });
}
