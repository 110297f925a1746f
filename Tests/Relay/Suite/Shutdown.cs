// The hub's host stops in order mid-match, as for a restart ({"type":7,"allowReconnect":true}), and a new one
// starts on the same port: the reason is logged, the redial follows the link's rules, the new hub binds the outage
// report, and no chat line is lost or doubled.

namespace Kestovan.RelaySuite;

public sealed class Shutdown : Case
{
    public override string Name => "shutdown";

    private const int Lines = 30;

    public override async Task Run()
    {
        var port = Ports.Free();
        var first = await Hub.Start(this, port);
        await using var server = Server.Start(this, "shutdown", Scenarios.NumberedChat(Lines), "DM-Deck?Game=DM", port,
            "ReconnectInterval=1");
        Hub second;
        await using (first)
        {
            if (await first.WaitRecord("authenticated", 30, 1) == null)
            {
                throw new SuiteFailure("the server never authenticated");
            }
            await Task.Delay(8000);
            Say("the hub's host stops (SIGTERM), and starts again");
            first.Signal(Child.SigTerm);
            if (!await first.WaitExit(20))
            {
                throw new SuiteFailure("the hub did not stop within 20 s of SIGTERM");
            }
            second = await Hub.Start(this, port);
        }
        await using (second)
        {
            var outage = await second.WaitRecord("event", 30, 1, CloseForms.IsOutage);
            await server.WaitExit(60);
            var frames = Checks.Frames(server, false).Select(frame => frame.Text).ToList();
            var loss = server.Output.All().Select((line, index) => (line.Text, index))
                .FirstOrDefault(line => line.Text.StartsWith("LogKestovan: connection lost ("));
            var redial = loss.Text == null ? null : Checks.Redial(server, loss.index);
            var tally = Scenarios.TallyChat(new[] { first, second }, Lines);
            Judge("close by the host's shutdown ({\"type\":7,\"allowReconnect\":true}): the reason logged, the redial as the rules say, the outage report bound, no line lost",
                frames.Contains("{\"type\":7,\"allowReconnect\":true}") &&
                loss.Text == "LogKestovan: connection lost (closed)" && redial is { } r && r.Announced >= 1 &&
                Checks.DialledOnTime(r) && (string?)outage?["outage"]?["Reason"] == "closed" && (int?)outage?["outage"]?["Attempts"] >= 1 &&
                tally.Lost == 0 && tally.Doubled == 0 && tally.InOrder,
                $"{loss.Text?["LogKestovan: ".Length..] ?? "no loss"}; {CloseForms.Describe(redial)}; report " +
                $"{CloseForms.Describe(outage)}; chat: {tally.Text}");
        }
    }
}
