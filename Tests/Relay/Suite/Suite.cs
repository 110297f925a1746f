// kestovan-relay-suite: plays the simulated game server against the relay on ASP.NET Core's SignalR server, case
// by case, the cases at the same time, and names every point with its result.
// Usage: kestovan-relay-suite --simserver FILE --relay DLL --work DIR [CASE...]   (every case when none is named)

using System.Diagnostics;

namespace Kestovan.RelaySuite;

public sealed class SuiteFailure(string message) : Exception(message);

/// <summary>The outcome of one point.</summary>
public sealed record Point(string Case, string Name, bool Passed, string Detail);

/// <summary>One case: starts its programs, drives them and judges its points.</summary>
public abstract class Case
{
    public abstract string Name { get; }
    public string Work = "";
    public readonly List<Point> Points = new();

    public string File(string name) => Path.Combine(Work, name);

    public abstract Task Run();

    protected void Judge(string point, bool passed, string detail) => Points.Add(new Point(Name, point, passed, detail));

    /// <summary>Say what the case is doing now, on one line.</summary>
    protected void Say(string text) => Console.WriteLine($"relay suite: [{Suite.Now,6:F1} s] {Name}: {text}");
}

public static class Suite
{
    private static readonly Stopwatch Clock = Stopwatch.StartNew();
    public static double Now => Clock.Elapsed.TotalSeconds;
    public static string SimServer = "";
    public static string RelayDll = "";
    public static string Dotnet = "dotnet";
    /// <summary>Made afresh for each run; it never appears on a command line.</summary>
    public static readonly string Token = "suite-" + Convert.ToHexString(Guid.NewGuid().ToByteArray()).ToLowerInvariant();

    private static readonly Case[] Cases =
    {
        new Traffic(), new Idle(), new CloseForms(), new Shutdown(), new Restart(), new Stall(), new Slow(),
        new LargeFrames(),
    };

    public static async Task<int> Main(string[] args)
    {
        var work = "";
        var only = new List<string>();
        for (var index = 0; index < args.Length; index++)
        {
            switch (args[index])
            {
                case "--simserver":
                    SimServer = args[++index];
                    break;
                case "--relay":
                    RelayDll = args[++index];
                    break;
                case "--work":
                    work = args[++index];
                    break;
                default:
                    only.Add(args[index]);
                    break;
            }
        }
        Dotnet = Environment.ProcessPath != null && Path.GetFileNameWithoutExtension(Environment.ProcessPath) == "dotnet"
            ? Environment.ProcessPath
            : "dotnet";
        if (SimServer == "" || RelayDll == "" || work == "")
        {
            Console.Error.WriteLine("usage: kestovan-relay-suite --simserver FILE --relay DLL --work DIR [CASE...]");
            Console.Error.WriteLine("cases: " + string.Join(" ", Cases.Select(one => one.Name)));
            return 2;
        }
        var chosen = Cases.Where(one => only.Count == 0 || only.Contains(one.Name)).ToList();
        var unknown = only.Where(name => Cases.All(one => one.Name != name)).ToList();
        if (unknown.Count > 0 || chosen.Count == 0)
        {
            Console.Error.WriteLine("relay suite: no case named " + string.Join(", ", unknown));
            return 2;
        }

        Console.WriteLine($"relay suite: {chosen.Count} cases at once; their files are in {work}");
        await Task.WhenAll(chosen.Select(one => RunCase(one, work)));

        var passed = 0;
        var failed = 0;
        Console.WriteLine();
        foreach (var one in chosen)
        {
            foreach (var point in one.Points)
            {
                Console.WriteLine($"relay suite: {(point.Passed ? "PASS" : "FAIL")}  {point.Name}: {point.Detail}");
                if (point.Passed)
                {
                    passed++;
                }
                else
                {
                    failed++;
                }
            }
        }
        Console.WriteLine($"relay suite: wall time {Now:F0} s");
        Console.WriteLine($"relay suite: {passed} passed, {failed} failed");
        return failed == 0 ? 0 : 1;
    }

    private static async Task RunCase(Case one, string work)
    {
        one.Work = Path.Combine(work, one.Name);
        Directory.CreateDirectory(one.Work);
        var started = Now;
        try
        {
            await Task.Run(one.Run);
        }
        catch (Exception failure)
        {
            one.Points.Add(new Point(one.Name, one.Name + ": the case could not run", false, failure.Message));
        }
        Console.WriteLine($"relay suite: [{Now,6:F1} s] {one.Name}: done in {Now - started:F0} s");
    }
}
