// A match where nothing happens for 75 s, on the framework's default keep-alive (the hub pings every 15 s) and
// client time-out (30 s, armed by the server's first ping): one session throughout.

namespace Kestovan.RelaySuite;

public sealed class Idle : Case
{
    public override string Name => "idle";

    private const string Scenario = """
        0    map DM-Deck
        0.5  join Ann id=epic-ann ip=10.0.0.5
        1    state InProgress
        80   console Kestovan status
        81   quit
        """;

    public override async Task Run()
    {
        await using var hub = await Hub.Start(this, Ports.Free());
        await using var server = Server.Start(this, "idle", Scenario, "DM-Deck?Game=DM", hub.Port);
        Say("a match idle for 80 s");
        if (!await server.WaitExit(120))
        {
            throw new SuiteFailure("the server did not finish in time");
        }
        var sessions = server.Count("authenticated with the relay");
        var losses = server.Log().Where(line => line.Text.StartsWith("connection lost")).Select(line => line.Text).ToList();
        var written = Checks.Frames(server, true);
        var pings = written.Count(frame => frame.Text == "{\"type\":6}");
        var pinged = Checks.Frames(server, false).Count(frame => frame.Text == "{\"type\":6}");
        var connections = hub.Records("connected").Count;
        var lastEvent = written.Where(frame => frame.Text.Contains("ProcessEvent")).Select(frame => frame.At)
            .DefaultIfEmpty(0).Max();
        Judge("idle for 75 s: one session, kept by the server's pings and the hub's",
            sessions == 1 && losses.Count == 0 && connections == 1 && pings >= 4,
            $"{sessions} authentication(s), {connections} connection(s) to the hub, losses: " +
            $"{(losses.Count == 0 ? "none" : string.Join(", ", losses))}; the server wrote {pings} pings and received " +
            $"{pinged}; {server.Output.All().Last().At - lastEvent:F0} s from the last event to the end");
    }
}
