// The binding benchmark's script side: a wrapper class of the benchmark (its generated accessor
// comes from BindingBench.manifest) and the managed loops the benchmark times, over it and over
// the engine's Transform.position, and over two graphics bindings: a mesh's vertex channels and
// immediate-mode quads.
using System.Runtime.CompilerServices;

namespace KelvoBench
{
    public sealed partial class Probe : KelvoEngine.Object
    {
        // Registered by the benchmark itself: a plain function of get_layer's native signature
        // that returns a constant, without a thunk or a wrapper lookup.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int RawLayer();
    }

    public static class BindingLoops
    {
        public static int Accessor(Probe probe, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += probe.layer;
            return sum;
        }

        public static int Raw(Probe probe, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += probe.RawLayer();
            return sum;
        }

        // Transform.position read and written through the engine's own bindings.
        public static float PositionGet(KelvoEngine.Transform transform, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += transform.position.y;
            return sum;
        }

        public static float PositionSet(KelvoEngine.Transform transform, int count)
        {
            KelvoEngine.Vector3 position = new KelvoEngine.Vector3(1, 2, 3);
            for (int i = 0; i < count; ++i)
            {
                position.x = i;
                transform.position = position;
            }
            return position.x;
        }
    }

    // A mesh's positions, normals and UVs set and read through the engine's bindings, and quads of
    // GL.Vertex3 calls; the arrays are made once, with the same values the native side uses.
    public static class GraphicsLoops
    {
        static KelvoEngine.Vector3[] s_Vertices;
        static KelvoEngine.Vector3[] s_Normals;
        static KelvoEngine.Vector2[] s_UV;

        // A grid of count points 100 wide in the z = 0 plane facing -z, its UVs over the unit square.
        public static int Prepare(int count)
        {
            s_Vertices = new KelvoEngine.Vector3[count];
            s_Normals = new KelvoEngine.Vector3[count];
            s_UV = new KelvoEngine.Vector2[count];
            for (int i = 0; i < count; ++i)
            {
                s_Vertices[i] = new KelvoEngine.Vector3((i % 100) * 0.1f, (i / 100) * 0.1f, 0);
                s_Normals[i] = new KelvoEngine.Vector3(0, 0, -1);
                s_UV[i].x = (i % 100) * 0.01f;
                s_UV[i].y = (i / 100) * 0.01f;
            }
            return count;
        }

        public static int SetChannels(KelvoEngine.Mesh mesh)
        {
            mesh.vertices = s_Vertices;
            mesh.normals = s_Normals;
            mesh.uv = s_UV;
            return mesh.vertexCount;
        }

        // The three arrays read back; the sum of their lengths.
        public static int ReadChannels(KelvoEngine.Mesh mesh)
        {
            return mesh.vertices.Length + mesh.normals.Length + mesh.uv.Length;
        }

        // quads unit squares in batches of perBatch quads (a batch holds at most 1024 vertices).
        public static int Quads(int quads, int perBatch)
        {
            for (int first = 0; first < quads; first += perBatch)
            {
                KelvoEngine.GL.Begin(7);
                for (int q = first; q < first + perBatch && q < quads; ++q)
                {
                    float x = q % 32, y = q / 32;
                    KelvoEngine.GL.Vertex3(x, y, 0);
                    KelvoEngine.GL.Vertex3(x + 1, y, 0);
                    KelvoEngine.GL.Vertex3(x + 1, y + 1, 0);
                    KelvoEngine.GL.Vertex3(x, y + 1, 0);
                }
                KelvoEngine.GL.End();
            }
            return quads;
        }
    }
}
