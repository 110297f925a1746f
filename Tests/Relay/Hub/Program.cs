// kestovan-relay: a relay for Kestovan game servers on ASP.NET Core's SignalR server over plain TCP. The relay
// itself is in Relay/; TestControls/ is what the tests drive it with and is no part of a relay.
//
// Usage: kestovan-relay [--port N] [--Hub:OPTION=VALUE...] [--Relay:OPTION=VALUE...]
//   --port N            the loopback port game servers dial (default 13000)
//   --Hub:...           SignalR's hub options, e.g. --Hub:MaximumReceiveMessageSize=65536,
//                       --Hub:KeepAliveInterval=00:00:15; every option not given keeps the framework's default
//   --Relay:...         RelayOptions: ServerVersion, RelayNoticeRepeatMinutes; the token is best given in the
//                       environment as Relay__Token, which ps does not show
// Standard output: the test record, one JSON object a line; standard error: the log.

using System.Net;
using Kestovan.Relay;
using Kestovan.Relay.TestControls;

var builder = WebApplication.CreateBuilder(args);
builder.Logging.ClearProviders();
builder.Logging.AddSimpleConsole(console => console.SingleLine = true);
builder.Services.Configure<Microsoft.Extensions.Logging.Console.ConsoleLoggerOptions>(
    console => console.LogToStandardErrorThreshold = LogLevel.Trace);

builder.Services.AddKestovanRelay(builder.Configuration);
var port = builder.Configuration.GetValue("port", 13000);
builder.WebHost.ConfigureKestrel(
    kestrel => kestrel.ListenForGameServers<TestRelayHub>(new IPEndPoint(IPAddress.Loopback, port)));

// Test controls.
builder.Services.AddSingleton<TestControls>();
builder.Services.AddHostedService<ControlConsole>();

var app = builder.Build();
app.Lifetime.ApplicationStarted.Register(() =>
    app.Services.GetRequiredService<TestControls>().Record("listening", 0,
        new System.Text.Json.Nodes.JsonObject { ["port"] = port }));
app.Run();
