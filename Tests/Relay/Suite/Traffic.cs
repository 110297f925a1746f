// A match server and a hub lobby on one relay with the framework's default hub options: every event each writes
// is bound by the hub as written; chat, administration, a chat command and a setting from the relay act once.

using System.Text.Json;
using System.Text.Json.Nodes;

namespace Kestovan.RelaySuite;

public sealed class Traffic : Case
{
    public override string Name => "traffic";

    /// <summary>Text beyond ASCII that the hub's encoder writes in each of its ways, and what HTML encoders escape.</summary>
    private const string Message = "é 中文 😀 a\u00A0b c\u2028d <>&'+ e\u3000f";

    private static readonly string[] Produced =
    {
        "v1/player/connected", "v1/player/disconnected", "v1/player/chat", "v1/player/died", "v1/player/suicided",
        "v1/player/eliminated", "v1/player/name/changed", "v1/player/team/changed", "v1/player/spectator/changed",
        "v1/player/admin/login", "v1/player/admin/logout", "v1/match/state/delta", "v1/match/team/score",
        "v1/match/flag/event", "v1/match/firstblood", "v1/server/players/sync", "v1/server/catalog/sync",
        "v1/server/hub/matches/sync", "v1/kestovan/relay/embed",
    };

    private const string MatchScenario = """
        0    map CTF-Face
        0.5  join Ann id=epic-ann ip=10.0.0.5 team=red
        0.6  join Bo ip=10.0.0.6 port=7778 team=blue
        0.7  join Cy id=epic-cy ip=10.0.0.7 team=red
        0.8  join Dee id=epic-dee ip=10.0.0.8 team=blue
        0.9  bot Crusher team=blue
        2    state InProgress
        3    say Ann "héllo 中文 😀 <>&'+ \"quoted\" back\\slash"
        4    kill Cy Ann weapon=Link
        5    kill Ann Bo weapon=SniperHeadshot
        6    suicide Bo weapon=Fell
        7    kill Ann Cy weapon=Shock out
        8    flag take blue Ann
        9    flag capture blue
        10   rename Cy Cyrus
        11   team Dee red
        12   spectator Dee on
        13   admin Ann on
        14   admin Ann off
        15   spectator Dee off
        38   console Kestovan status
        40   quit
        """;

    private const string LobbyScenario = """
        0    map UT-Entry mode=Lobby
        0.5  join Eve id=epic-eve ip=10.0.0.9
        1    hub-match one map=/Game/Maps/CTF-Face.CTF-Face mode="Capture the Flag" state=InProgress
        1.5  hub-report one matchstate=InProgress timelimit=600 gametime=590 scores=0,0 players=Ann:epic-ann:red:0,Cy:epic-cy:blue:0
        7    hub-report one matchstate=InProgress timelimit=600 gametime=580 scores=1,0 players=Ann:epic-ann:red:10,Cy:epic-cy:blue:2
        12   hub-end one
        14   quit
        """;

    public override async Task Run()
    {
        await using var hub = await Hub.Start(this, Ports.Free());
        await using var match = Server.Start(this, "match", MatchScenario, "CTF-Face?Game=CTF", hub.Port);
        if (await hub.WaitRecord("authenticated", 30, 1) == null)
        {
            throw new SuiteFailure("the match server never authenticated");
        }
        await using var lobby = Server.Start(this, "lobby", LobbyScenario, "UT-Entry?Game=Lobby", hub.Port);
        if (await hub.WaitRecord("authenticated", 30, 2) == null)
        {
            throw new SuiteFailure("the lobby server never authenticated");
        }
        Say("both servers are in; waiting for the match's last scripted event");
        await hub.WaitRecord("event", 30, 1, line => (string?)line["topic"] == "v1/player/spectator/changed" &&
            (bool?)line["data"]?["IsSpectator"] == false);

        Say("the relay sends chat, a chat command, a setting and administration");
        hub.Send("@1 discord " + Json(new { Username = "Zed", Message }));
        hub.Send("@1 web " + Json(new { Username = "Wen", Message }));
        hub.Send("@1 network " + Json(new { OriginServer = "EU #2", Username = "Kim", Message }));
        hub.Send("@1 command commands");
        await hub.WaitRecord("event", 10, 1, line => (string?)line["topic"] == "v1/kestovan/relay/embed");
        hub.Send("@1 notice " + Json(new { RepeatMinutes = 120 }));
        hub.Send("@1 kick " + Json(new { PlayerName = "Bo" }));
        await match.WaitLog(line => line.StartsWith("[admin] kick"), 10);
        // The game sends a kicked player to the lobby and lets the connection go a second later: each leaves before
        // the map is switched under them.
        await hub.WaitRecord("event", 10, 1, line => IsDisconnect(line, "Bo"));
        hub.Send("@1 ban " + Json(new { PlayerGuid = "epic-dee" }));
        await match.WaitLog(line => line.StartsWith("[admin] ban"), 10);
        await hub.WaitRecord("event", 10, 1, line => IsDisconnect(line, "Dee"));
        hub.Send("@1 switchmap " + Json(new { MapName = "CTF-Titan", Mode = "CTF", Options = "TimeLimit=20,GoalScore=5" }));

        await match.WaitExit(60);
        await lobby.WaitExit(30);
        JudgeOutbound(hub, match, lobby);
        JudgeInbound(hub, match);
    }

    private static string Json(object data) => JsonSerializer.Serialize(data);

    private static bool IsDisconnect(JsonObject line, string player) =>
        (string?)line["topic"] == "v1/player/disconnected" && (string?)line["data"]?["PlayerName"] == player;

    private void JudgeOutbound(Hub hub, Server match, Server lobby)
    {
        var problems = new List<string>();
        var topics = new HashSet<string>();
        var count = 0;
        foreach (var (server, connection) in new[] { (match, 1), (lobby, 2) })
        {
            var sessions = Checks.Sessions(server);
            if (sessions.Count != 1)
            {
                problems.Add($"{sessions.Count} sessions instead of one");
                continue;
            }
            var bound = Checks.Bound(hub, connection);
            if (Checks.Difference(sessions[0], bound) is string difference)
            {
                problems.Add(difference);
            }
            count += bound.Count;
            topics.UnionWith(bound.Select(one => one.Topic));
        }
        var missing = Produced.Where(topic => !topics.Contains(topic)).ToList();
        if (missing.Count > 0)
        {
            problems.Add("never bound: " + string.Join(", ", missing));
        }
        Judge("outbound: every topic the match and the lobby write binds to the hub's record, Data equal to what was written",
            problems.Count == 0,
            problems.Count == 0
                ? $"{count} events of {topics.Count} topics, all {Produced.Length} expected among them, bound and equal"
                : string.Join("; ", problems));
    }

    private void JudgeInbound(Hub hub, Server match)
    {
        var shown = match.Output.All().Select(line => line.Text).Where(line => line.StartsWith("[game] ")).ToList();
        int Shown(string line) => shown.Count(one => one.EndsWith(" see: " + line) || one.EndsWith(" sees: " + line));
        var expected = new[] { "[Discord] Zed: " + Message, "[Web] Wen: " + Message, "[EU #2] Kim: " + Message };
        var counts = expected.Select(Shown).ToList();
        var echo = Checks.Frames(match, false).Select(one => one.Text)
            .FirstOrDefault(text => text.Contains("v1/discord/chatmessage")) ?? "";
        var emoji = echo.Contains("\\uD83D\\uDE00") ? "as the escaped pair \\uD83D\\uDE00"
            : echo.Contains("😀") ? "unescaped" : "in another form";
        Judge("inbound chat with é, CJK, an emoji, U+00A0, U+2028 and <>&'+ is shown to players exactly",
            counts.All(one => one == 1),
            $"Discord, web and network lines shown {string.Join(", ", counts)} times; the hub sent the emoji {emoji}" +
            (counts.All(one => one == 1) ? "" : $"; the game showed: {string.Join(" | ", shown.TakeLast(6))}"));

        var log = match.Log().Select(line => line.Text).ToList();
        var kicked = match.Output.All().Count(line => line.Text.StartsWith("[game] Bo is kicked and shown: "));
        Judge("remote kick acts once", log.Count(line => line.StartsWith("[admin] kick")) == 1 &&
            log.Contains("[admin] kick applied") && kicked == 1,
            $"{string.Join(", ", log.Where(line => line.StartsWith("[admin] kick")))}; Bo kicked {kicked} time(s)");
        Judge("remote ban acts once", log.Count(line => line.StartsWith("[admin] ban")) == 1 &&
            log.Contains("[admin] ban applied"),
            string.Join(", ", log.Where(line => line.StartsWith("[admin] ban"))));
        const string Url = "[admin] switch map: CTF-Titan?Game=CTF?TimeLimit=20?GoalScore=5";
        var switches = log.Count(line => line.StartsWith("[admin] switch"));
        var titan = hub.Records("event", 1).Count(one => (string?)one.Line["topic"] == "v1/match/state/delta" &&
            (string?)one.Line["data"]?["MapName"] == "CTF-Titan" && (bool?)one.Line["data"]?["Resync"] != true);
        Judge("remote map switch with options acts once", switches == 1 && log.Contains(Url) && titan >= 1,
            $"{switches} switch line(s): {string.Join(", ", log.Where(line => line.StartsWith("[admin] switch")))}; " +
            $"the hub heard of CTF-Titan {titan} time(s)");
        var embeds = hub.Records("event", 1).Where(one => (string?)one.Line["topic"] == "v1/kestovan/relay/embed").ToList();
        Judge("chat command answered once", embeds.Count == 1 &&
            (string?)embeds[0].Line["data"]?["Title"] == "Available Commands",
            $"{embeds.Count} answer(s): {string.Join(" ", embeds.Select(one => one.Line["data"]?.ToJsonString()))}");
        var notice = System.IO.File.Exists(Path.Combine(match.Saved, "Kestovan", "relay-notice.txt"))
            ? System.IO.File.ReadLines(Path.Combine(match.Saved, "Kestovan", "relay-notice.txt")).FirstOrDefault()
            : null;
        var status = Checks.Status(match).Select(line => line.Text).LastOrDefault(line => line.StartsWith("relay notice: ")) ??
            "no status line";
        Judge("relay-notice setting acts once", notice == "120" && status.EndsWith("repeated every 120 minutes") &&
            !log.Any(line => line.StartsWith("The relay sent a relay notice interval")),
            $"the notice memory's period: {notice ?? "none"}; status: {status}");
    }
}
