// What the cases read from the programs' output: the frames the server wrote and received (its debug echoes), the
// redials, numbered lines, and what the relay bound.

using System.Text.Json.Nodes;
using System.Text.RegularExpressions;

namespace Kestovan.RelaySuite;

public static class Checks
{
    public const string Handshake = "{\"protocol\":\"json\",\"version\":1}";

    /// <summary>The JSON texts the server wrote ("-> ") or received ("<- "), in order, with their times.</summary>
    public static List<(double At, string Text)> Frames(Server server, bool written) =>
        server.Log()
            .Where(line => line.Text.StartsWith(written ? "-> " : "<- "))
            .Select(line => (line.At, line.Text[3..]))
            .ToList();

    /// <summary>
    /// The events the server wrote, one list per session (a session starts with the handshake), each as topic and
    /// data parsed by System.Text.Json; the authentication request is left out, as the relay handles it itself.
    /// </summary>
    public static List<List<(string Topic, JsonNode? Data)>> Sessions(Server server)
    {
        var sessions = new List<List<(string Topic, JsonNode? Data)>>();
        foreach (var (_, text) in Frames(server, true))
        {
            if (text == Handshake)
            {
                sessions.Add(new());
                continue;
            }
            if (sessions.Count == 0 || JsonNode.Parse(text) is not JsonObject frame ||
                (string?)frame["target"] != "ProcessEvent")
            {
                continue;
            }
            var argument = frame["arguments"]![0]!;
            var topic = (string)argument["Topic"]!;
            if (topic != "v1/kestovan/authentication/request")
            {
                sessions[^1].Add((topic, argument["Data"]));
            }
        }
        return sessions;
    }

    /// <summary>The events the relay bound for one connection, as it recorded them.</summary>
    public static List<(string Topic, JsonNode? Data)> Bound(Hub hub, int connection) =>
        hub.Records("event", connection).Select(record => ((string)record.Line["topic"]!, record.Line["data"])).ToList();

    /// <summary>Where the written and the bound events first differ; null when they are the same.</summary>
    public static string? Difference(List<(string Topic, JsonNode? Data)> written, List<(string Topic, JsonNode? Data)> bound)
    {
        for (var index = 0; index < Math.Max(written.Count, bound.Count); index++)
        {
            if (index >= bound.Count)
            {
                return $"{written.Count - bound.Count} written events never bound, from #{index + 1} ({written[index].Topic})";
            }
            if (index >= written.Count)
            {
                return $"{bound.Count - written.Count} events bound that were never written, from #{index + 1}";
            }
            if (written[index].Topic != bound[index].Topic || !JsonNode.DeepEquals(written[index].Data, bound[index].Data))
            {
                return $"event #{index + 1} differs: written {written[index].Topic} {written[index].Data?.ToJsonString()}, " +
                    $"bound {bound[index].Topic} {bound[index].Data?.ToJsonString()}";
            }
        }
        return null;
    }

    /// <summary>
    /// The redial after the log line at Index of the server's output: the delay it announced ("reconnecting in Ns")
    /// and how long after the loss it dialled; null when it did neither.
    /// </summary>
    public static (int Announced, double Waited)? Redial(Server server, int index)
    {
        var all = server.Output.All();
        int? announced = null;
        for (var at = index + 1; at < all.Count; at++)
        {
            var match = Regex.Match(all[at].Text, @"^LogKestovan: reconnecting in (\d+)s$");
            if (match.Success && announced == null)
            {
                announced = int.Parse(match.Groups[1].Value);
            }
            if (announced != null && all[at].Text.StartsWith("LogKestovan: dialling "))
            {
                return (announced.Value, all[at].At - all[index].At);
            }
        }
        return null;
    }

    /// <summary>Whether the server dialled when it said it would (within a second and a half either way).</summary>
    public static bool DialledOnTime((int Announced, double Waited) redial) =>
        Math.Abs(redial.Waited - redial.Announced) <= 1.5;

    /// <summary>The numbers of the numbered events the relay bound, in the order bound: "line N" chat, "FN" deaths.</summary>
    public static List<int> Numbered(IEnumerable<Hub> hubs, string topic, string field, string pattern)
    {
        var numbers = new List<int>();
        foreach (var hub in hubs)
        {
            foreach (var (_, record) in hub.Records("event"))
            {
                if ((string?)record["topic"] != topic)
                {
                    continue;
                }
                var match = Regex.Match((string?)record["data"]?[field] ?? "", "^" + pattern + "$");
                if (match.Success)
                {
                    numbers.Add(int.Parse(match.Groups[1].Value));
                }
            }
        }
        return numbers;
    }

    /// <summary>Lost, doubled and whether in order, of numbers 1 to Expected.</summary>
    public static (int Lost, int Doubled, bool InOrder, string Text) Tally(List<int> numbers, int expected)
    {
        var lost = Enumerable.Range(1, expected).Except(numbers).ToList();
        var doubled = numbers.Count - numbers.Distinct().Count();
        var first = numbers.Distinct().ToList();
        var inOrder = first.SequenceEqual(first.Order());
        var text = $"{numbers.Distinct().Count()} of {expected} arrived, {lost.Count} lost" +
            (lost.Count > 0 ? $" ({string.Join(",", lost.Take(8))}{(lost.Count > 8 ? ",..." : "")})" : "") +
            $", {doubled} twice, {(inOrder ? "in order" : "OUT OF ORDER")}";
        return (lost.Count, doubled, inOrder, text);
    }

    /// <summary>The lines of every "Kestovan status" the server answered, with their times.</summary>
    public static List<(double At, string Text)> Status(Server server) =>
        server.Log().Where(line => line.Text.StartsWith("console: ")).Select(line => (line.At, line.Text[9..])).ToList();

    /// <summary>The events queued and dropped, as each status said them ("N dropped; N queued now").</summary>
    public static List<(double At, long Dropped, int Queued)> Backlog(Server server) =>
        Status(server)
            .Select(line => (line.At, Match: Regex.Match(line.Text, @"(\d+) dropped; (\d+) queued now")))
            .Where(line => line.Match.Success)
            .Select(line => (line.At, long.Parse(line.Match.Groups[1].Value), int.Parse(line.Match.Groups[2].Value)))
            .ToList();

    /// <summary>The longest engine tick the server reported at its end, in ms, and its report.</summary>
    public static (double LongestMs, string Line)? Ticks(Server server)
    {
        var line = server.Output.All().LastOrDefault(one => one.Text.StartsWith("[engine] ")).Text;
        var match = line == null ? null : Regex.Match(line, @"longest ([0-9.]+) ms");
        return match is { Success: true } ? (double.Parse(match.Groups[1].Value), line![9..]) : null;
    }
}
