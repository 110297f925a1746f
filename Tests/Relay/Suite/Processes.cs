// The two programs a case runs: the relay (kestovan-relay) and the simulated game server (kestovan-simserver),
// each with its output kept as timestamped lines.

using System.Diagnostics;
using System.Net;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.Json.Nodes;

namespace Kestovan.RelaySuite;

/// <summary>Lines of a program's output with the suite's clock time each arrived at.</summary>
public sealed class Lines
{
    private readonly List<(double At, string Text)> items = new();

    public void Add(string text)
    {
        lock (items)
        {
            items.Add((Suite.Now, text));
        }
    }

    public List<(double At, string Text)> All()
    {
        lock (items)
        {
            return new List<(double At, string Text)>(items);
        }
    }

    public int Count
    {
        get
        {
            lock (items)
            {
                return items.Count;
            }
        }
    }

    /// <summary>The first line from index From on that matches, waiting up to Seconds; null when none came.</summary>
    public async Task<(double At, string Text, int Index)?> WaitFor(Func<string, bool> match, double seconds, int from = 0)
    {
        var deadline = Suite.Now + seconds;
        while (true)
        {
            var all = All();
            for (var index = from; index < all.Count; index++)
            {
                if (match(all[index].Text))
                {
                    return (all[index].At, all[index].Text, index);
                }
            }
            if (Suite.Now >= deadline)
            {
                return null;
            }
            await Task.Delay(50);
        }
    }
}

/// <summary>A running program whose output lines are kept.</summary>
public abstract class Child : IAsyncDisposable
{
    protected Process Process = null!;
    public readonly Lines Output = new();
    private readonly StreamWriter? log;

    protected Child(string logPath)
    {
        log = new StreamWriter(logPath, append: true, new UTF8Encoding(false)) { AutoFlush = true };
    }

    protected void Launch(string file, IEnumerable<string> arguments, IDictionary<string, string> environment,
        string? standardError)
    {
        var start = new ProcessStartInfo(file)
        {
            RedirectStandardOutput = true,
            RedirectStandardError = true,
            RedirectStandardInput = true,
            UseShellExecute = false,
            StandardOutputEncoding = new UTF8Encoding(false),
            StandardInputEncoding = new UTF8Encoding(false),
        };
        foreach (var argument in arguments)
        {
            start.ArgumentList.Add(argument);
        }
        foreach (var (key, value) in environment)
        {
            start.Environment[key] = value;
        }
        Process = System.Diagnostics.Process.Start(start)!;
        Process.OutputDataReceived += (_, line) =>
        {
            if (line.Data != null)
            {
                Output.Add(line.Data);
                lock (log!)
                {
                    log.WriteLine(line.Data);
                }
            }
        };
        var errors = standardError == null ? null : new StreamWriter(standardError, true) { AutoFlush = true };
        Process.ErrorDataReceived += (_, line) =>
        {
            if (line.Data == null)
            {
                return;
            }
            if (errors == null)
            {
                Output.Add(line.Data);
            }
            else
            {
                lock (errors)
                {
                    errors.WriteLine(line.Data);
                }
            }
        };
        Process.BeginOutputReadLine();
        Process.BeginErrorReadLine();
    }

    public int Pid => Process.Id;
    public bool HasExited => Process.HasExited;

    [DllImport("libc", SetLastError = true)]
    private static extern int kill(int pid, int signal);

    public const int SigKill = 9, SigTerm = 15, SigCont = 18, SigStop = 19;

    public void Signal(int signal) => kill(Process.Id, signal);

    /// <summary>Waits for the program to end; false when it had not after Seconds.</summary>
    public async Task<bool> WaitExit(double seconds)
    {
        using var timeout = new CancellationTokenSource(TimeSpan.FromSeconds(seconds));
        try
        {
            await Process.WaitForExitAsync(timeout.Token);
            return true;
        }
        catch (OperationCanceledException)
        {
            return false;
        }
    }

    public async ValueTask DisposeAsync()
    {
        if (!Process.HasExited)
        {
            Signal(SigCont);
            Process.Kill(true);
            await Process.WaitForExitAsync();
        }
        Process.Dispose();
    }
}

/// <summary>kestovan-relay: a hub on a loopback port, steered through its standard input.</summary>
public sealed class Hub : Child
{
    public readonly int Port;

    private Hub(string logPath, int port) : base(logPath)
    {
        Port = port;
    }

    /// <summary>Starts a relay and waits until it listens. HubOptions are "Name=Value" SignalR hub options.</summary>
    public static async Task<Hub> Start(Case owner, int port, params string[] hubOptions)
    {
        var hub = new Hub(owner.File("hub.jsonl"), port);
        var arguments = new List<string> { Suite.RelayDll, "--port", port.ToString() };
        arguments.AddRange(hubOptions.Select(option => "--Hub:" + option));
        hub.Launch(Suite.Dotnet, arguments, new Dictionary<string, string> { ["Relay__Token"] = Suite.Token },
            owner.File("hub.log"));
        if (await hub.Output.WaitFor(line => line.Contains("\"kind\":\"listening\""), 60) == null)
        {
            throw new SuiteFailure($"the relay did not start listening on port {port}; see {owner.File("hub.log")}");
        }
        return hub;
    }

    public void Send(string command)
    {
        Process.StandardInput.WriteLine(command);
        Process.StandardInput.Flush();
    }

    /// <summary>The record's lines of one kind (and connection, when not 0), parsed.</summary>
    public List<(double At, JsonObject Line)> Records(string kind, int connection = 0) =>
        Output.All()
            .Select(line => (line.At, Line: JsonNode.Parse(line.Text) as JsonObject))
            .Where(line => line.Line != null && (string?)line.Line["kind"] == kind &&
                (connection == 0 || (int?)line.Line["conn"] == connection))
            .Select(line => (line.At, line.Line!))
            .ToList();

    /// <summary>Waits for a record of Kind (and connection) and returns it; null when none came in Seconds.</summary>
    public async Task<JsonObject?> WaitRecord(string kind, double seconds, int connection = 0,
        Func<JsonObject, bool>? match = null)
    {
        var found = await Output.WaitFor(text =>
        {
            if (JsonNode.Parse(text) is not JsonObject line || (string?)line["kind"] != kind)
            {
                return false;
            }
            return (connection == 0 || (int?)line["conn"] == connection) && (match == null || match(line));
        }, seconds);
        return found == null ? null : (JsonObject)JsonNode.Parse(found.Value.Text)!;
    }
}

/// <summary>kestovan-simserver playing a scenario against a relay port, with debug lines (the frame echoes).</summary>
public sealed class Server : Child
{
    public readonly string Saved;

    private Server(string logPath, string saved) : base(logPath)
    {
        Saved = saved;
    }

    /// <summary>
    /// Starts a server. Settings are extra lines for the section of Kestovan.ini; with Debug the plug-in echoes every
    /// frame to its log.
    /// </summary>
    public static Server Start(Case owner, string name, string scenario, string map, int port, params string[] settings) =>
        Start(owner, name, scenario, map, port, true, settings);

    public static Server Start(Case owner, string name, string scenario, string map, int port, bool debug,
        params string[] settings)
    {
        var saved = owner.File(name + "-saved");
        var config = Path.Combine(saved, "Config", "LinuxServer");
        Directory.CreateDirectory(config);
        if (settings.Length > 0)
        {
            System.IO.File.WriteAllText(Path.Combine(config, "Kestovan.ini"),
                "[/Script/Kestovan.KestovanSettings]\n" + string.Join("\n", settings) + "\n");
        }
        var scenarioPath = owner.File(name + ".txt");
        System.IO.File.WriteAllText(scenarioPath, scenario, new UTF8Encoding(false));
        var server = new Server(owner.File(name + ".log"), saved);
        var arguments = new List<string> { "--scenario", scenarioPath, "--saved", saved, map, "-KestovanHost=127.0.0.1",
            $"-KestovanPort={port}" };
        if (debug)
        {
            arguments.Add("-KestovanDebug");
        }
        server.Launch(Suite.SimServer, arguments,
            new Dictionary<string, string> { ["KESTOVAN_TOKEN"] = Suite.Token }, null);
        return server;
    }

    /// <summary>
    /// The plug-in's log lines, without their category: "LogKestovan: " for a line, "LogKestovan:Warning: " for a
    /// warning, as the engine writes them.
    /// </summary>
    public List<(double At, string Text)> Log() =>
        Output.All()
            .Where(line => PluginText(line.Text) != null)
            .Select(line => (line.At, Text: PluginText(line.Text)!))
            .ToList();

    private static string? PluginText(string line) =>
        line.StartsWith("LogKestovan: ") ? line["LogKestovan: ".Length..]
        : line.StartsWith("LogKestovan:Warning: ") ? line["LogKestovan:Warning: ".Length..]
        : null;

    public int Count(string logLine) => Log().Count(line => line.Text == logLine);

    public async Task<(double At, string Text, int Index)?> WaitLog(Func<string, bool> match, double seconds,
        int from = 0) =>
        await Output.WaitFor(line => PluginText(line) is { } text && match(text), seconds, from);
}

public static class Ports
{
    /// <summary>A loopback port nobody listens on now.</summary>
    public static int Free()
    {
        var listener = new TcpListener(IPAddress.Loopback, 0);
        listener.Start();
        var port = ((IPEndPoint)listener.LocalEndpoint).Port;
        listener.Stop();
        return port;
    }
}
