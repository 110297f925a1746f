// The relay's side of the Kestovan link: the topics and the shapes of their data. Game servers send every event
// as one invocation of ProcessEvent with a RelayEvent; the relay sends each event to a server with the topic as
// the invocation's target and the data as its one argument.

using System.Text.Json;

namespace Kestovan.Relay;

/// <summary>What a game server sends: ProcessEvent's one argument.</summary>
/// <param name="Topic">such as "v1/player/chat"</param>
/// <param name="Data">the event's data, always a JSON object (empty when the event has none)</param>
public sealed record RelayEvent(string Topic, JsonElement Data);

/// <summary>The first event of every session.</summary>
public sealed record AuthenticationRequest(
    string ClientVersion, string GameKey, string Token, IReadOnlyList<string> DisabledRemoteCommands);

/// <summary>
/// The answer to the authentication request. Success false with Retryable false stops the server from dialling
/// until it restarts: keep that for a token that will never be valid.
/// </summary>
public sealed record AuthenticationResponse(
    bool Success,
    string? Reason = null,
    bool? Retryable = null,
    string? ServerVersion = null,
    int? RelayNoticeRepeatMinutes = null);

/// <summary>Sent after every authentication but a server process's first: the outage that just ended.</summary>
public sealed record ConnectionReestablished(
    string? Reason, int Attempts, long DowntimeSeconds, string? PreviousServerVersion);

/// <summary>Chat from Discord or the web portal, shown in game as "[Discord] Username: Message".</summary>
public sealed record ChatMessage(string? Username, string Message);

/// <summary>Chat from another game server, shown as "[OriginServer] Username: Message".</summary>
public sealed record NetworkChatMessage(string? OriginServer, string? Username, string Message);

/// <summary>The one player a kick or a ban is for: any of the three, which must all name the same player.</summary>
public sealed record PlayerSelector(string? PlayerGuid = null, string? PlayerIp = null, string? PlayerName = null);

/// <summary>Lifts a ban.</summary>
public sealed record UnbanRequest(string PlayerGuid);

/// <summary>
/// A map change. Mutators are comma-separated; Options are comma-separated Key=Value URL options. ASCII only.
/// </summary>
public sealed record MapSwitch(
    string MapName, string? GameClass = null, string? Mode = null, string? Mutators = null, string? Options = null);

/// <summary>How often players are told that chat is relayed: 0 (every visit), or 60 to 43200 minutes.</summary>
public sealed record RelayNoticeSetting(int RepeatMinutes);

/// <summary>The topics the relay handles or sends.</summary>
public static class Topics
{
    public const string AuthenticationRequest = "v1/kestovan/authentication/request";
    public const string AuthenticationResponse = "v1/kestovan/authentication/response";
    public const string ConnectionReestablished = "v1/kestovan/connection/reestablished";
    public const string GatewayShutdown = "v1/kestovan/gateway/shutdown";
    public const string DiscordChat = "v1/discord/chatmessage";
    public const string WebChat = "v1/kestovan/web/chat";
    public const string NetworkChat = "v1/kestovan/network/chat";
    public const string RelayNotice = "v1/kestovan/settings/relay-notice";
    /// <summary>Followed by kick, ban, unban, switchmap, restartmap or restartprocess.</summary>
    public const string AdminPrefix = "v1/kestovan/admin/";
    /// <summary>Followed by the chat command's word, such as commands; answered with RelayEmbed.</summary>
    public const string CommandPrefix = "v1/kestovan/command/";
    public const string RelayEmbed = "v1/kestovan/relay/embed";
}
