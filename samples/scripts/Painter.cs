// The sample game's drawing script, on the camera: its Start names the cameras, the camera's
// field of view and the screen, and builds a quad mesh in code, a violet "Script Quad" in the sky
// above the tower drawn over the scene; after each render of its camera it draws a pink overlay
// square above it with the immediate-mode calls. Both materials are made from shader text: a
// flat colour without lighting or fog that ignores depth.
using KelvoEngine;

public class Painter : MonoBehaviour
{
    // The overlay's material, made once in Start.
    Material m_Overlay;
    bool m_OverlayLogged;

    static string FlatShader(string name, string colour)
    {
        return "Shader \"" + name + "\" { SubShader { Pass { Lighting Off Fog { Mode Off } ZTest Always ZWrite Off " +
               "Cull Off Color " + colour + " } } }";
    }

    static Vector2 UV(float u, float v)
    {
        Vector2 uv;
        uv.x = u;
        uv.y = v;
        return uv;
    }

    static Color MakeColor(float r, float g, float b)
    {
        Color c;
        c.r = r;
        c.g = g;
        c.b = b;
        c.a = 1;
        return c;
    }

    void Start()
    {
        Camera cam = camera;
        Debug.Internal_Log(0, "Sample graphics: cameras " + Camera.allCameras.Length + ", field of view " + cam.fieldOfView +
                                  ", screen " + Screen.width + " x " + Screen.height, this);

        // ---- The quad, its corners on the camera's viewport at distance 6 ----
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] {
            cam.ViewportToWorldPoint(new Vector3(0.60f, 0.70f, 6)), cam.ViewportToWorldPoint(new Vector3(0.70f, 0.70f, 6)),
            cam.ViewportToWorldPoint(new Vector3(0.70f, 0.80f, 6)), cam.ViewportToWorldPoint(new Vector3(0.60f, 0.80f, 6))
        };
        mesh.uv = new Vector2[] { UV(0, 0), UV(1, 0), UV(1, 1), UV(0, 1) };
        mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        GameObject quad = new GameObject("Script Quad");
        MeshFilter filter = (MeshFilter)quad.AddComponent("MeshFilter");
        filter.sharedMesh = mesh;
        Renderer renderer = (Renderer)quad.AddComponent("MeshRenderer");
        Material violet = new Material(FlatShader("Sample/Violet", "(0.5,0,1,1)"));
        violet.renderQueue = 3000; // after the scene's geometry, so it draws over it
        renderer.sharedMaterial = violet;
        Debug.Internal_Log(0, "Sample graphics: built a mesh of " + mesh.vertexCount + " vertices and " + mesh.triangles.Length +
                                  " indices", this);

        m_Overlay = new Material(FlatShader("Sample/Pink", "(1,0.5,0.75,1)"));
    }

    void OnPostRender()
    {
        if (m_Overlay == null)
            return;
        m_Overlay.SetPass(0);
        GL.PushMatrix();
        GL.LoadOrtho();
        GL.Begin(7); // quads
        GL.Color(MakeColor(1, 0.5f, 0.75f));
        GL.Vertex3(0.46f, 0.84f, 0);
        GL.Vertex3(0.54f, 0.84f, 0);
        GL.Vertex3(0.54f, 0.92f, 0);
        GL.Vertex3(0.46f, 0.92f, 0);
        GL.End();
        GL.PopMatrix();
        if (!m_OverlayLogged)
        {
            m_OverlayLogged = true;
            Debug.Internal_Log(0, "Sample graphics: overlay drawn with GL", this);
        }
    }
}
