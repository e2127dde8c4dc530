// The sample game's GUI button: a red box labelled "Press" in the built-in font at (24, 24, 160,
// 48) over the picture. A pointer-down on it marks the press, a pointer-up on it after such a
// press logs it; both use the event.
using KelvoEngine;

public class StartButton : MonoBehaviour
{
    // The button's background, a solid red texture of the level.
    public Texture2D texture;
    GUIStyle m_Style;
    bool m_Pressed;

    static Rect ButtonRect()
    {
        Rect r;
        r.x = 24;
        r.y = 24;
        r.width = 160;
        r.height = 48;
        return r;
    }

    static bool Contains(Rect r, Vector2 p)
    {
        return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
    }

    void Start()
    {
        m_Style = new GUIStyle();
        m_Style.normal.background = texture;
        Color black;
        black.r = black.g = black.b = 0;
        black.a = 1;
        m_Style.normal.textColor = black;
        m_Style.alignment = 4; // middle centre
    }

    void OnGUI()
    {
        Event e = Event.current;
        if (m_Style == null || (object)e == null)
            return;
        Rect r = ButtonRect();
        bool inside = Contains(r, e.mousePosition);
        if (e.type == 7)
        {
            m_Style.Draw(r, "Press", inside, inside && m_Pressed, false, false);
        }
        else if (e.type == 0 && inside)
        {
            m_Pressed = true;
            e.Use();
        }
        else if (e.type == 1)
        {
            bool wasPressed = m_Pressed;
            m_Pressed = false;
            if (inside && wasPressed)
            {
                Debug.Internal_Log(0, "Sample GUI: button pressed", this);
                e.Use();
            }
        }
    }
}
