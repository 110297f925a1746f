// Test controls, not part of a relay: what the tests make the hub do (refuse connections, stall, close them) and
// the record of what it received, written to standard output as one JSON object a line.

using System.Collections.Concurrent;
using System.Diagnostics;
using System.Text.Json;
using System.Text.Json.Nodes;
using Microsoft.AspNetCore.SignalR;

namespace Kestovan.Relay.TestControls;

public sealed class TestControls
{
    private readonly object writeLock = new();
    private readonly Stopwatch clock = Stopwatch.StartNew();
    private readonly ConcurrentDictionary<int, HubCallerContext> connections = new();
    private int connectionCount;
    private int throwOnConnect;
    private readonly object slowLock = new();
    private int delayEachMs;
    private int stallMs;
    private double stallEverySeconds;
    private double nextStallAt;

    public const string IndexKey = "test.index";

    /// <summary>Numbers a new connection (1, 2, ...) and keeps it for Abort.</summary>
    public int Connected(HubCallerContext context)
    {
        var index = Interlocked.Increment(ref connectionCount);
        context.Items[IndexKey] = index;
        connections[index] = context;
        return index;
    }

    public void Disconnected(HubCallerContext context) =>
        connections.TryRemove(IndexOf(context), out _);

    public static int IndexOf(HubCallerContext context) => context.Items[IndexKey] is int index ? index : 0;

    public string? ConnectionId(int index) => connections.TryGetValue(index, out var context) ? context.ConnectionId : null;

    /// <summary>Closes every connection, or connection Index, the way Context.Abort() does.</summary>
    public int Abort(int index)
    {
        var count = 0;
        foreach (var (key, context) in connections)
        {
            if (index == 0 || key == index)
            {
                context.Abort();
                count++;
            }
        }
        return count;
    }

    public void ThrowOnConnect(int count) => Interlocked.Exchange(ref throwOnConnect, count);

    /// <summary>Whether this connection is one of those to refuse by throwing.</summary>
    public bool TakeThrowOnConnect()
    {
        while (true)
        {
            var left = Volatile.Read(ref throwOnConnect);
            if (left <= 0)
            {
                return false;
            }
            if (Interlocked.CompareExchange(ref throwOnConnect, left - 1, left) == left)
            {
                return true;
            }
        }
    }

    /// <summary>Every event takes DelayEachMs; and once every StallEverySeconds one takes StallMs more.</summary>
    public void SetSlowness(int delayEach, int stall, double stallEvery)
    {
        lock (slowLock)
        {
            delayEachMs = delayEach;
            stallMs = stall;
            stallEverySeconds = stallEvery;
            nextStallAt = Now + stallEvery;
        }
    }

    /// <summary>How long the event being handled is held up.</summary>
    public int TakeDelayMs()
    {
        lock (slowLock)
        {
            var delay = delayEachMs;
            if (stallMs > 0 && Now >= nextStallAt)
            {
                delay += stallMs;
                nextStallAt = Now + stallEverySeconds;
            }
            return delay;
        }
    }

    public double Now => clock.Elapsed.TotalSeconds;

    /// <summary>One line of the record: the kind, the connection (0 for none), and more members.</summary>
    public void Record(string kind, int connection, JsonObject? more = null)
    {
        var line = new JsonObject { ["t"] = Math.Round(Now, 3), ["kind"] = kind, ["conn"] = connection };
        if (more != null)
        {
            foreach (var (key, value) in more)
            {
                line[key] = value?.DeepClone();
            }
        }
        var text = line.ToJsonString();
        lock (writeLock)
        {
            Console.Out.WriteLine(text);
            Console.Out.Flush();
        }
    }

    /// <summary>The data as the hub parsed it, with the token left out.</summary>
    public static JsonNode? Redacted(string topic, JsonElement data)
    {
        var node = JsonSerializer.SerializeToNode(data);
        if (topic == Topics.AuthenticationRequest && node is JsonObject request && request.ContainsKey("Token"))
        {
            request["Token"] = "<redacted>";
        }
        return node;
    }
}
