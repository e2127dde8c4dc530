// The animation benchmark's script side: a curve made through the engine's constructor and a
// loop sampling it through AnimationCurve.Evaluate.
namespace KelvoBench
{
    public static class AnimationLoops
    {
        // Eight keys over 0 to 7 s, with the tangents AddKey smooths.
        public static KelvoEngine.AnimationCurve MakeCurve()
        {
            KelvoEngine.AnimationCurve curve = new KelvoEngine.AnimationCurve();
            for (int i = 0; i < 8; ++i)
                curve.AddKey(i, (i * 37) % 11);
            return curve;
        }

        // count samples spread over the keys and a little past them; their sum.
        public static float Evaluate(KelvoEngine.AnimationCurve curve, int count)
        {
            float sum = 0;
            float step = 8.0f / count;
            for (int i = 0; i < count; ++i)
                sum += curve.Evaluate(i * step);
            return sum;
        }
    }
}
