// A hub slower than the match's events for minutes (every ProcessEvent takes 10 ms, one at a time, against 200
// events a second): the link stays up, the backlog's bound decides what is dropped, and the log and the status
// count what was dropped: every death either arrives or is counted dropped. The match is followed by a quiet
// tail long enough for the hub to read what its and the server's buffers still hold at 100 events a second.

namespace Kestovan.RelaySuite;

public sealed class Slow : Case
{
    public override string Name => "slow";

    private const int Rate = 200;
    private const int Seconds = 100;
    private const int Tail = 130;

    public override async Task Run()
    {
        await using var hub = await Hub.Start(this, Ports.Free());
        hub.Send("slow 10");
        await using var server = Server.Start(this, "slow", Scenarios.BusyMatch(Rate, Seconds, 400, 5, Tail),
            "DM-Deck?Game=DM", hub.Port, false);
        Say($"{Rate} deaths a second for {Seconds} s; the hub takes 10 ms over each");
        if (!await server.WaitExit(Seconds + Tail + 60))
        {
            throw new SuiteFailure("the server did not finish in time");
        }
        await Task.Delay(2000);
        var tally = Scenarios.TallyDeaths(new[] { hub }, Rate * Seconds);
        var log = server.Log().Select(line => line.Text).ToList();
        var sessions = log.Count(line => line == "authenticated with the relay");
        var losses = log.Where(line => line.StartsWith("connection lost")).GroupBy(line => line)
            .Select(group => $"{group.Count()} x {group.Key}").ToList();
        var full = log.Any(line => line.StartsWith("egress: the backlog is full"));
        var backlog = Checks.Backlog(server);
        var dropped = backlog.Select(one => one.Dropped).DefaultIfEmpty(0).Max();
        var queued = backlog.Select(one => one.Queued).DefaultIfEmpty(0).Max();
        var failures = log.Where(line => line.StartsWith("wire: ")).Distinct().Take(3);
        var sent = Rate * Seconds;
        var arrived = sent - tally.Lost;
        // What was dropped is what the log and the status say: none otherwise goes missing, and the link never
        // flaps. Whether the bound bites at all depends on what the hub's and the server's buffers take.
        Judge("a hub slower than the match for minutes: the backlog's bound decides what is dropped, the log and the status count it, the link does not flap",
            sessions == 1 && losses.Count == 0 && arrived + dropped == sent && full == (dropped > 0) &&
            tally.Doubled == 0 && tally.InOrder && !log.Any(line => line.Contains("send_backlog")),
            $"{Rate} deaths/s, {sent} sent: {arrived} arrived + {dropped} counted dropped = {arrived + dropped}; " +
            $"{tally.Text}; {sessions} session(s), losses: " +
            $"{(losses.Count == 0 ? "none" : string.Join(", ", losses))}; the status counted {dropped} dropped, at most " +
            $"{queued} queued; backlog-full line: {(full ? "yes" : "no")}; {string.Join("; ", failures)}");
    }
}
