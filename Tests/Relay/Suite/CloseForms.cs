// The hub closes a ready session with Context.Abort() ({"type":7}), then again while its next two OnConnectedAsync
// throw ({"type":7,"error":"Connection closed with an error."}): each reason is logged, the redials follow the
// link's rules (a session that did not stay up 30 s does not start the delay over, so it doubles with each of
// them, jitter of up to a fifth on top), and after each outage the hub binds the outage report.

using System.Text.Json.Nodes;

namespace Kestovan.RelaySuite;

public sealed class CloseForms : Case
{
    public override string Name => "closes";

    public const string ThrownError = "Connection closed with an error.";

    public override async Task Run()
    {
        await using var hub = await Hub.Start(this, Ports.Free());
        await using var server = Server.Start(this, "closes", Scenarios.NumberedChat(24), "DM-Deck?Game=DM", hub.Port,
            "ReconnectInterval=1");
        if (await hub.WaitRecord("authenticated", 30, 1) == null)
        {
            throw new SuiteFailure("the server never authenticated");
        }
        await Task.Delay(3000);
        Say("Context.Abort()");
        await BetweenLines(hub);
        hub.Send("abort");
        var abortOutage = await hub.WaitRecord("event", 30, 2, IsOutage);
        await Task.Delay(3000);
        Say("Context.Abort(), and the next two OnConnectedAsync throw");
        hub.Send("throw-on-connect 2");
        await BetweenLines(hub);
        hub.Send("abort");
        var throwOutage = await hub.WaitRecord("event", 40, 5, IsOutage);
        await server.WaitExit(60);

        var frames = Checks.Frames(server, false).Select(frame => frame.Text).ToList();
        var log = server.Output.All();
        var losses = log.Select((line, index) => (line.Text, index))
            .Where(line => line.Text.StartsWith("LogKestovan: connection lost (")).ToList();
        string Loss(int index) => index < losses.Count ? losses[index].Text["LogKestovan: ".Length..] : "none";
        (int Announced, double Waited)? Redial(int index) =>
            index < losses.Count ? Checks.Redial(server, losses[index].index) : null;

        var abortRedial = Redial(0);
        Judge("close by Context.Abort() ({\"type\":7}): the reason logged, the redial as the rules say, the outage report bound",
            frames.Contains("{\"type\":7}") && Loss(0) == "connection lost (closed)" && abortRedial is { } a &&
            a.Announced >= 1 && Checks.DialledOnTime(a) && Outage(abortOutage, "closed", 1),
            $"{Loss(0)}; {Describe(abortRedial)}; report {Describe(abortOutage)}");

        var redials = new[] { Redial(1), Redial(2), Redial(3) };
        var thrown = $"connection lost ({ThrownError})";
        Judge("close by a throwing OnConnectedAsync ({\"type\":7,\"error\":...}): the reason logged, the redial as the rules say, the outage report bound",
            frames.Count(frame => frame == "{\"type\":7,\"error\":\"" + ThrownError + "\"}") == 2 &&
            Loss(2) == thrown && Loss(3) == thrown && redials.All(r => r is { } one && Checks.DialledOnTime(one)) &&
            redials[2]!.Value.Announced >= 1.5 * redials[1]!.Value.Announced && Outage(throwOutage, "closed", 3),
            $"{Loss(1)}, {Describe(redials[0])}; {Loss(2)}, {Describe(redials[1])}; {Loss(3)}, " +
            $"{Describe(redials[2])}; report {Describe(throwOutage)} (the outage began with the abort)");

        var tally = Scenarios.TallyChat(new[] { hub }, 24);
        Judge("closes: no chat line lost or doubled", tally.Lost == 0 && tally.Doubled == 0 && tally.InOrder, tally.Text);
    }

    /// <summary>
    /// Waits until the hub has handled the next chat line, and a little more: the lines come a second apart, so an
    /// abort then meets none on its way. One that its TCP took but it never read would be lost by any relay.
    /// </summary>
    private static async Task BetweenLines(Hub hub)
    {
        int Chat() => hub.Records("event").Count(one => (string?)one.Line["topic"] == "v1/player/chat");
        var before = Chat();
        for (var waited = 0; waited < 3000 && Chat() == before; waited += 50)
        {
            await Task.Delay(50);
        }
        await Task.Delay(300);
    }

    public static bool IsOutage(JsonObject line) => (string?)line["topic"] == "v1/kestovan/connection/reestablished";

    /// <summary>Whether the hub bound an outage report with this reason and number of dials.</summary>
    public static bool Outage(JsonObject? record, string reason, int attempts) =>
        record?["outage"] is JsonObject outage && (string?)outage["Reason"] == reason &&
        (int?)outage["Attempts"] == attempts && (long?)outage["DowntimeSeconds"] >= 0;

    public static string Describe(JsonObject? record) =>
        record?["outage"] is JsonObject outage ? outage.ToJsonString() : "never bound";

    public static string Describe((int Announced, double Waited)? redial) =>
        redial is { } r ? $"reconnecting in {r.Announced}s, dialled after {r.Waited:F1} s" : "no redial";
}
