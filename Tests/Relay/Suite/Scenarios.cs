// Scenarios of the simulated server shared by the cases.

using System.Text;

namespace Kestovan.RelaySuite;

public static class Scenarios
{
    /// <summary>
    /// A deathmatch where Ann says "line 1", "line 2", ... one a second from 2 s on (the game's flood rule lets
    /// one a second through); the server stops Tail seconds after the last.
    /// </summary>
    public static string NumberedChat(int lines, int tail = 4)
    {
        var text = new StringBuilder("0 map DM-Deck\n0.5 join Ann id=epic-ann ip=10.0.0.5\n1 state InProgress\n");
        for (var number = 1; number <= lines; number++)
        {
            text.Append($"{1 + number} say Ann \"line {number}\"\n");
        }
        text.Append($"{1 + lines + tail} quit\n");
        return text.ToString();
    }

    /// <summary>
    /// A busy deathmatch: from 2 s on, for Seconds seconds, Ann kills Bob Rate times a second, each death numbered
    /// by its weapon ("F1", "F2", ...), both names padded to Pad characters so each event is that much larger; the
    /// operator asks for the link's status every StatusEvery seconds; the server stops Tail seconds after the last.
    /// </summary>
    public static string BusyMatch(int rate, int seconds, int pad, double statusEvery, int tail)
    {
        var padding = new string('x', pad);
        var text = new StringBuilder("0 map DM-Deck\n");
        text.Append($"0.5 join Ann{padding} id=epic-ann ip=10.0.0.5\n0.6 join Bob{padding} id=epic-bob ip=10.0.0.6\n");
        text.Append("1 state InProgress\n");
        var deaths = rate * seconds;
        var nextStatus = 2.0;
        for (var number = 1; number <= deaths; number++)
        {
            var at = 2.0 + (number - 1) / (double)rate;
            while (nextStatus <= at)
            {
                text.Append(FormattableString.Invariant($"{nextStatus:F3} console Kestovan status\n"));
                nextStatus += statusEvery;
            }
            text.Append(FormattableString.Invariant($"{at:F3} kill Ann{padding} Bob{padding} weapon=F{number}\n"));
        }
        var end = 2 + seconds + tail;
        for (; nextStatus < end; nextStatus += statusEvery)
        {
            text.Append(FormattableString.Invariant($"{nextStatus:F3} console Kestovan status\n"));
        }
        text.Append($"{end} quit\n");
        return text.ToString();
    }

    /// <summary>The numbered deaths the relays bound, tallied.</summary>
    public static (int Lost, int Doubled, bool InOrder, string Text) TallyDeaths(IEnumerable<Hub> hubs, int deaths) =>
        Checks.Tally(Checks.Numbered(hubs, "v1/player/died", "Weapon", @"F(\d+)"), deaths);

    /// <summary>The numbered chat lines the relays bound, tallied.</summary>
    public static (int Lost, int Doubled, bool InOrder, string Text) TallyChat(IEnumerable<Hub> hubs, int lines) =>
        Checks.Tally(Checks.Numbered(hubs, "v1/player/chat", "Message", @"line (\d+)"), lines);
}
