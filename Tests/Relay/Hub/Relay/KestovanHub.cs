// The hub game servers dial. A server sends its events through ProcessEvent, the first of them the
// authentication request; the hub answers it with Clients.Caller, and from then on sends the server events with
// their topic as the target (RelayCommands).

using System.Security.Cryptography;
using System.Text;
using System.Text.Json;
using Microsoft.AspNetCore.SignalR;
using Microsoft.Extensions.Options;

namespace Kestovan.Relay;

/// <summary>The relay's settings, from the configuration section "Relay".</summary>
public sealed class RelayOptions
{
    /// <summary>The token the servers present (a real relay keeps one per server).</summary>
    public string Token { get; set; } = "";
    /// <summary>Sent in every authentication response; servers report the previous one after an outage.</summary>
    public string ServerVersion { get; set; } = "kestovan-relay 1.0";
    /// <summary>How often players are told that chat is relayed; left out of the response when not set.</summary>
    public int? RelayNoticeRepeatMinutes { get; set; }
}

/// <summary>One authenticated game server.</summary>
public sealed record ServerSession(
    string ConnectionId, string ClientVersion, string GameKey, IReadOnlyList<string> DisabledRemoteCommands);

public class KestovanHub : Hub
{
    /// <summary>The group of authenticated servers: what the relay sends to "every server" goes here.</summary>
    public const string Servers = "kestovan-servers";

    private const string SessionKey = "kestovan.session";
    private readonly RelayOptions options;
    private readonly ILogger log;

    public KestovanHub(IOptions<RelayOptions> options, ILogger<KestovanHub> log)
    {
        this.options = options.Value;
        this.log = log;
    }

    /// <summary>The one method servers invoke, without an invocation id: nothing is sent back for it.</summary>
    public async Task ProcessEvent(RelayEvent relayEvent)
    {
        if (Context.Items[SessionKey] is ServerSession session)
        {
            await OnServerEventAsync(session, relayEvent);
            return;
        }
        if (relayEvent.Topic == Topics.AuthenticationRequest)
        {
            await AuthenticateAsync(relayEvent.Data);
            return;
        }
        log.LogWarning("{Connection}: {Topic} before authentication; closing", Context.ConnectionId, relayEvent.Topic);
        Context.Abort();
    }

    /// <summary>An event of an authenticated server.</summary>
    protected virtual Task OnServerEventAsync(ServerSession session, RelayEvent relayEvent)
    {
        if (relayEvent.Topic == Topics.ConnectionReestablished)
        {
            var outage = relayEvent.Data.Deserialize<ConnectionReestablished>();
            log.LogInformation("{Connection}: back after {Seconds} s and {Attempts} dials ({Reason})",
                session.ConnectionId, outage?.DowntimeSeconds, outage?.Attempts, outage?.Reason ?? "no reason");
            return Task.CompletedTask;
        }
        log.LogInformation("{Connection}: {Topic} {Data}", session.ConnectionId, relayEvent.Topic, relayEvent.Data);
        return Task.CompletedTask;
    }

    /// <summary>A server was accepted; the relay may send it events from now on.</summary>
    protected virtual Task OnServerAuthenticatedAsync(ServerSession session) => Task.CompletedTask;

    private async Task AuthenticateAsync(JsonElement data)
    {
        AuthenticationRequest? request = null;
        try
        {
            request = data.Deserialize<AuthenticationRequest>();
        }
        catch (JsonException)
        {
        }
        if (request?.Token is null || options.Token.Length == 0)
        {
            // Not this server's fault for good: it may try again.
            await RefuseAsync(request?.Token is null ? "malformed authentication request" : "the relay has no token set",
                true);
            return;
        }
        if (!TokenMatches(request.Token))
        {
            // A wrong token stays wrong: the server stops dialling until its operator fixes it and restarts.
            await RefuseAsync("unknown token", false);
            return;
        }
        var session = new ServerSession(Context.ConnectionId, request.ClientVersion, request.GameKey,
            request.DisabledRemoteCommands ?? Array.Empty<string>());
        Context.Items[SessionKey] = session;
        // The response first: a server ignores everything else until it has it, so joining the group before it
        // could lose an event sent to the group in between.
        await Clients.Caller.SendAsync(Topics.AuthenticationResponse,
            new AuthenticationResponse(true, ServerVersion: options.ServerVersion,
                RelayNoticeRepeatMinutes: options.RelayNoticeRepeatMinutes));
        await Groups.AddToGroupAsync(Context.ConnectionId, Servers);
        log.LogInformation("{Connection}: authenticated (game {Game}, client {Version})", Context.ConnectionId,
            request.GameKey, request.ClientVersion);
        await OnServerAuthenticatedAsync(session);
    }

    private async Task RefuseAsync(string reason, bool retryable)
    {
        log.LogWarning("{Connection}: refused: {Reason}", Context.ConnectionId, reason);
        await Clients.Caller.SendAsync(Topics.AuthenticationResponse,
            new AuthenticationResponse(false, reason, Retryable: retryable));
    }

    private bool TokenMatches(string token) =>
        CryptographicOperations.FixedTimeEquals(Encoding.UTF8.GetBytes(token), Encoding.UTF8.GetBytes(options.Token));
}
