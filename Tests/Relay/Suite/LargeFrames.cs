// A server with 1200 maps, whose catalogue needs a frame over 32 KB, against a hub at the framework's default
// MaximumReceiveMessageSize (32 KB): for 120 s. The hub closes every session that sends the catalogue; the server
// must not flap, and must say once in its log what the cause is.

using System.Text;

namespace Kestovan.RelaySuite;

public sealed class LargeFrames : Case
{
    public override string Name => "large-frames";

    public override async Task Run()
    {
        var scenario = new StringBuilder("0 map DM-Deck\n");
        for (var line = 0; line < 12; line++)
        {
            scenario.Append("0 content");
            for (var map = 1; map <= 100; map++)
            {
                scenario.Append($" DM-Generated-Arena-Number-{line * 100 + map:D4}");
            }
            scenario.Append('\n');
        }
        scenario.Append("0.5 join Ann id=epic-ann ip=10.0.0.5\n1 state InProgress\n120 quit\n");

        await using var hub = await Hub.Start(this, Ports.Free());
        await using var server = Server.Start(this, "large", scenario.ToString(), "DM-Deck?Game=DM", hub.Port);
        Say("1200 maps against the default 32 KB limit, for 120 s");
        await server.WaitExit(150);
        var log = server.Log().Select(line => line.Text).ToList();
        var sessions = log.Count(line => line == "authenticated with the relay");
        var losses = log.Where(line => line.StartsWith("connection lost")).GroupBy(line => line)
            .Select(group => $"{group.Count()} x {group.Key}");
        var named = log.Where(line => line.Contains("MaximumReceiveMessageSize", StringComparison.OrdinalIgnoreCase))
            .Distinct().ToList();
        var catalogue = Checks.Frames(server, true).Where(frame => frame.Text.Contains("v1/server/catalog/sync"))
            .Select(frame => Encoding.UTF8.GetByteCount(frame.Text)).DefaultIfEmpty(0).Max();
        Judge("a frame over 32 KB against the default MaximumReceiveMessageSize: at most a handful of sessions in 120 s, the cause named in the log",
            sessions <= 5 && named.Count >= 1,
            $"{sessions} sessions; the catalogue's frame {catalogue} bytes; {string.Join(", ", losses)}; " +
            (named.Count > 0 ? $"named: {named[0]}" : "no log line names MaximumReceiveMessageSize"));
    }
}
