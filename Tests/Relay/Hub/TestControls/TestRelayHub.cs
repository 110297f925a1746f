// Test controls, not part of a relay: the relay's hub with a record of what it received, and with the
// behaviours the tests ask for (a throwing OnConnectedAsync, a slow ProcessEvent).

using System.Text.Json;
using System.Text.Json.Nodes;
using Microsoft.Extensions.Options;

namespace Kestovan.Relay.TestControls;

public sealed class TestRelayHub : KestovanHub
{
    private readonly TestControls controls;

    public TestRelayHub(IOptions<RelayOptions> options, ILogger<KestovanHub> log, TestControls controls)
        : base(options, log)
    {
        this.controls = controls;
    }

    public override async Task OnConnectedAsync()
    {
        var index = controls.Connected(Context);
        var refuse = controls.TakeThrowOnConnect();
        controls.Record("connected", index, new JsonObject { ["refused"] = refuse });
        if (refuse)
        {
            throw new InvalidOperationException("test: OnConnectedAsync refuses this connection");
        }
        await base.OnConnectedAsync();
    }

    public override async Task OnDisconnectedAsync(Exception? exception)
    {
        controls.Disconnected(Context);
        controls.Record("disconnected", TestControls.IndexOf(Context),
            new JsonObject { ["error"] = exception?.Message });
        await base.OnDisconnectedAsync(exception);
    }

    protected override Task OnServerAuthenticatedAsync(ServerSession session)
    {
        controls.Record("authenticated", TestControls.IndexOf(Context));
        return Task.CompletedTask;
    }

    protected override async Task OnServerEventAsync(ServerSession session, RelayEvent relayEvent)
    {
        // While this runs, the hub reads nothing more from the server (one invocation at a time).
        var delay = controls.TakeDelayMs();
        if (delay > 0)
        {
            await Task.Delay(delay);
        }
        var line = new JsonObject
        {
            ["topic"] = relayEvent.Topic,
            ["data"] = TestControls.Redacted(relayEvent.Topic, relayEvent.Data),
            ["delayed"] = delay,
        };
        if (relayEvent.Topic == Topics.ConnectionReestablished)
        {
            line["outage"] = JsonSerializer.SerializeToNode(relayEvent.Data.Deserialize<ConnectionReestablished>());
        }
        controls.Record("event", TestControls.IndexOf(Context), line);
    }
}
