// The hub is frozen for 3 s mid-match, killed and started again on the same port. What its TCP acknowledged and it
// never read dies with it (measured, as the bytes held in its socket's receive queue, just before the kill);
// nothing else is lost, and nothing arrives twice.

using System.Diagnostics;

namespace Kestovan.RelaySuite;

public sealed class Restart : Case
{
    public override string Name => "restart";

    private const int Lines = 40;

    public override async Task Run()
    {
        var port = Ports.Free();
        var first = await Hub.Start(this, port);
        await using var server = Server.Start(this, "restart", Scenarios.NumberedChat(Lines), "DM-Deck?Game=DM", port,
            "ReconnectInterval=1");
        Hub second;
        long? held;
        await using (first)
        {
            if (await first.WaitRecord("authenticated", 30, 1) == null)
            {
                throw new SuiteFailure("the server never authenticated");
            }
            await Task.Delay(12000);
            Say("the hub freezes for 3 s, then is killed and started again");
            first.Signal(Child.SigStop);
            await Task.Delay(3000);
            // Both still, so that what is measured is exactly what dies with the hub.
            server.Signal(Child.SigStop);
            await Task.Delay(500);
            held = await ReceiveQueue(port);
            first.Signal(Child.SigKill);
            await first.WaitExit(10);
            server.Signal(Child.SigCont);
            second = await Hub.Start(this, port);
        }
        await using (second)
        {
            await server.WaitExit(90);
            var tally = Scenarios.TallyChat(new[] { first, second }, Lines);
            var lost = server.Log().Any(line => line.Text == "connection lost (transport_closed)");
            var resent = server.Log().Select(line => line.Text)
                .FirstOrDefault(line => line.StartsWith("egress: ") && line.EndsWith("will be sent again"));
            // Every chat frame is well over 100 bytes, so the lines lost fit in what the hub's kernel held.
            Judge("hub restarted mid-match: nothing its TCP did not acknowledge is lost, nothing doubled",
                held != null && tally.Lost * 100 <= held && tally.Doubled == 0 && tally.InOrder && lost,
                $"chat: {tally.Text}; the killed hub held {held?.ToString() ?? "an unknown number of"} bytes it had " +
                $"acknowledged and never read; {(lost ? "the server saw the hub go" : "the server never saw the hub go")}" +
                (resent != null ? $"; {resent}" : ""));
        }
    }

    /// <summary>Bytes waiting unread in the receive queues of the connections to Port (ss's Recv-Q).</summary>
    private static async Task<long?> ReceiveQueue(int port)
    {
        try
        {
            var start = new ProcessStartInfo("ss", $"-tnH state established ( sport = :{port} )")
            {
                RedirectStandardOutput = true,
            };
            using var ss = Process.Start(start)!;
            var output = await ss.StandardOutput.ReadToEndAsync();
            await ss.WaitForExitAsync();
            return output.Split('\n', StringSplitOptions.RemoveEmptyEntries)
                .Sum(line => long.Parse(line.Split(' ', StringSplitOptions.RemoveEmptyEntries)[0]));
        }
        catch (Exception failure) when (failure is System.ComponentModel.Win32Exception or FormatException)
        {
            return null;
        }
    }
}
