namespace Kestovan.RelaySuite;

public sealed class Stall : Case
{
    public override string Name => "stall";

    public override Task Run() => Task.CompletedTask;
}
