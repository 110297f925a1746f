// Hosting the hub for game servers: SignalR's own connection handler on a plain TCP listener of Kestrel, with no
// HTTP, no negotiation and no WebSocket in front of it.

using System.Net;
using System.Text.Json.Serialization;
using Microsoft.AspNetCore.Server.Kestrel.Core;
using Microsoft.AspNetCore.SignalR;

namespace Kestovan.Relay;

public static class RelayHosting
{
    /// <summary>
    /// SignalR with the hub options of the configuration section "Hub" (the framework's defaults for every option
    /// not set there) and the relay's options of the section "Relay".
    /// </summary>
    public static IServiceCollection AddKestovanRelay(this IServiceCollection services, IConfiguration configuration)
    {
        services.Configure<RelayOptions>(configuration.GetSection("Relay"));
        services.AddSignalR(hub => configuration.GetSection("Hub").Bind(hub))
            .AddJsonProtocol(json =>
            {
                // Servers read member names as written ("Success", "Username"): no camel-casing. The rest of the
                // framework's settings, its text escaping among them, stay as they are.
                json.PayloadSerializerOptions.PropertyNamingPolicy = null;
                json.PayloadSerializerOptions.DefaultIgnoreCondition = JsonIgnoreCondition.WhenWritingNull;
            });
        return services;
    }

    /// <summary>A TCP listener on which every connection is a game server speaking to THub.</summary>
    public static void ListenForGameServers<THub>(this KestrelServerOptions kestrel, IPEndPoint endPoint)
        where THub : KestovanHub =>
        kestrel.Listen(endPoint, listen => listen.UseHub<THub>());
}
