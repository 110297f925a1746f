namespace Kestovan.RelaySuite;

public sealed class Slow : Case
{
    public override string Name => "slow";

    public override Task Run() => Task.CompletedTask;
}
