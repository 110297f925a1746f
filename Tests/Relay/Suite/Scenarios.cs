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

    /// <summary>The numbered chat lines the relays bound, tallied.</summary>
    public static (int Lost, int Doubled, bool InOrder, string Text) TallyChat(IEnumerable<Hub> hubs, int lines) =>
        Checks.Tally(Checks.Numbered(hubs, "v1/player/chat", "Message", @"line (\d+)"), lines);
}
