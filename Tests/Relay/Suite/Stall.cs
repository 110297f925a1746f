// A busy match against a hub that, one invocation at a time, holds ProcessEvent for 2 s every 10 s, so that it
// reads nothing from the server meanwhile: the game thread is never held up, the operator's status shows the
// backlog, and nothing is lost.

namespace Kestovan.RelaySuite;

public sealed class Stall : Case
{
    public override string Name => "stall";

    private const int Rate = 200;
    private const int Seconds = 60;

    public override async Task Run()
    {
        await using var hub = await Hub.Start(this, Ports.Free());
        hub.Send("slow 0 2000 10");
        await using var server = Server.Start(this, "stall", Scenarios.BusyMatch(Rate, Seconds, 300, 1, 15),
            "DM-Deck?Game=DM", hub.Port, false);
        Say($"{Rate} deaths a second for {Seconds} s; the hub's ProcessEvent stalls 2 s every 10 s");
        if (!await server.WaitExit(Seconds + 90))
        {
            throw new SuiteFailure("the server did not finish in time");
        }
        await Task.Delay(2000);
        var tally = Scenarios.TallyDeaths(new[] { hub }, Rate * Seconds);
        var sessions = server.Count("authenticated with the relay");
        var losses = server.Log().Where(line => line.Text.StartsWith("connection lost")).Select(line => line.Text).ToList();
        var backlog = Checks.Backlog(server);
        var queued = backlog.Select(one => one.Queued).DefaultIfEmpty(0).Max();
        var stalls = hub.Records("event").Count(one => (int?)one.Line["delayed"] >= 2000);
        var dropped = backlog.Select(one => one.Dropped).DefaultIfEmpty(0).Max();
        var ticks = Checks.Ticks(server);
        // A tick that took a whole frame would mean the plug-in held the game up: a generous bound, not a budget.
        Judge("a hub that stalls 2 s every 10 s under a busy match: no tick of the game outruns a frame, the status shows what waits, nothing lost",
            tally.Lost == 0 && tally.Doubled == 0 && tally.InOrder && sessions == 1 && losses.Count == 0 &&
            ticks is { } t && t.LongestMs < 1000.0 / 30 && backlog.Count >= Seconds && dropped == 0,
            $"{Rate} deaths/s: {tally.Text}; the hub stalled {stalls} times; {sessions} session(s), losses: " +
            $"{(losses.Count == 0 ? "none" : string.Join(", ", losses.Distinct()))}; {backlog.Count} status answers, " +
            $"at most {queued} queued, {dropped} dropped (what the hub's buffers did not take waits there); " +
            $"{ticks?.Line ?? "no tick report"}");
    }
}
