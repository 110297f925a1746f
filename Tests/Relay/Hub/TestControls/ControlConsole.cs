// Test controls, not part of a relay: commands on standard input, one a line, "[@N] VERB [ARGUMENT]". @N sends to
// connection N only (numbered from 1 in the order they came), otherwise to every authenticated server. The
// argument of an event is its data as JSON, bound to the relay's record type before it is sent:
//   discord|web {"Username":..,"Message":..}       network {"OriginServer":..,"Username":..,"Message":..}
//   kick|ban {"PlayerGuid"|"PlayerIp"|"PlayerName":..}   unban {"PlayerGuid":..}   switchmap {"MapName":..,...}
//   restartmap   restartprocess   command WORD   notice {"RepeatMinutes":N}   announce-shutdown
//   abort                         Context.Abort() on the connections
//   throw-on-connect N            the next N connections throw in OnConnectedAsync
//   slow EACH-MS [STALL-MS EVERY-S] every event takes EACH-MS; once every EVERY-S one takes STALL-MS more
//   stop                          stops the host in order, as a restart does
// Each command is answered with a record line of kind "control".

using System.Text.Json;
using System.Text.Json.Nodes;
using Microsoft.AspNetCore.SignalR;

namespace Kestovan.Relay.TestControls;

public sealed class ControlConsole : BackgroundService
{
    private readonly IHubContext<TestRelayHub> hub;
    private readonly TestControls controls;
    private readonly IHostApplicationLifetime lifetime;

    public ControlConsole(IHubContext<TestRelayHub> hub, TestControls controls, IHostApplicationLifetime lifetime)
    {
        this.hub = hub;
        this.controls = controls;
        this.lifetime = lifetime;
    }

    protected override async Task ExecuteAsync(CancellationToken stopping)
    {
        await Task.Yield();
        using var input = new StreamReader(Console.OpenStandardInput());
        var stopped = Task.Delay(Timeout.Infinite, stopping);
        while (true)
        {
            // A read of standard input cannot be cancelled: the host's stop must not wait for the next line.
            var reading = input.ReadLineAsync();
            if (await Task.WhenAny(reading, stopped) != reading)
            {
                return;
            }
            var line = await reading;
            if (line is null)
            {
                return;
            }
            line = line.Trim();
            if (line.Length == 0 || line.StartsWith('#'))
            {
                continue;
            }
            string? problem;
            try
            {
                problem = await RunAsync(line);
            }
            catch (Exception failure) when (failure is JsonException or FormatException or ArgumentException)
            {
                problem = failure.Message;
            }
            controls.Record("control", 0, new JsonObject { ["command"] = line, ["problem"] = problem });
        }
    }

    /// <summary>Carries out one command; the problem when it could not.</summary>
    private async Task<string?> RunAsync(string line)
    {
        var target = 0;
        if (line.StartsWith('@'))
        {
            var end = line.IndexOf(' ');
            target = int.Parse(line[1..(end < 0 ? line.Length : end)]);
            line = end < 0 ? "" : line[(end + 1)..].TrimStart();
        }
        var space = line.IndexOf(' ');
        var verb = space < 0 ? line : line[..space];
        var argument = space < 0 ? "" : line[(space + 1)..].Trim();
        IClientProxy servers;
        if (target == 0)
        {
            servers = hub.Clients.Group(KestovanHub.Servers);
        }
        else if (controls.ConnectionId(target) is string id)
        {
            servers = hub.Clients.Client(id);
        }
        else
        {
            return $"no connection {target}";
        }
        T Data<T>() => JsonSerializer.Deserialize<T>(argument) ?? throw new JsonException("no data");
        switch (verb)
        {
            case "discord":
                await servers.SendDiscordChatAsync(Data<ChatMessage>());
                return null;
            case "web":
                await servers.SendWebChatAsync(Data<ChatMessage>());
                return null;
            case "network":
                await servers.SendNetworkChatAsync(Data<NetworkChatMessage>());
                return null;
            case "kick":
                await servers.KickAsync(Data<PlayerSelector>());
                return null;
            case "ban":
                await servers.BanAsync(Data<PlayerSelector>());
                return null;
            case "unban":
                await servers.UnbanAsync(Data<UnbanRequest>());
                return null;
            case "switchmap":
                await servers.SwitchMapAsync(Data<MapSwitch>());
                return null;
            case "restartmap":
                await servers.RestartMapAsync();
                return null;
            case "restartprocess":
                await servers.RestartProcessAsync();
                return null;
            case "command":
                await servers.SendChatCommandAsync(argument);
                return null;
            case "notice":
                await servers.SetRelayNoticeAsync(Data<RelayNoticeSetting>());
                return null;
            case "announce-shutdown":
                await servers.AnnounceShutdownAsync();
                return null;
            case "abort":
                return controls.Abort(target) > 0 ? null : "no connection to abort";
            case "throw-on-connect":
                controls.ThrowOnConnect(int.Parse(argument));
                return null;
            case "slow":
                var words = argument.Split(' ', StringSplitOptions.RemoveEmptyEntries);
                controls.SetSlowness(int.Parse(words[0]), words.Length > 2 ? int.Parse(words[1]) : 0,
                    words.Length > 2 ? double.Parse(words[2]) : 0);
                return null;
            case "stop":
                lifetime.StopApplication();
                return null;
            default:
                return $"unknown command {verb}";
        }
    }
}
