// The sample game's pendulum: the hinge's angle at the first update, and its angle and speed at
// the 60th, in degrees.
using System.Globalization;
using KelvoEngine;

public class Pendulum : MonoBehaviour
{
    HingeJoint m_Hinge;
    int m_Updates;

    static string F(float value) { return value.ToString("F1", CultureInfo.InvariantCulture); }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
        {
            m_Hinge = (HingeJoint)GetComponent(typeof(HingeJoint));
            Debug.Internal_Log(0, "Sample joints: start angle " + F(m_Hinge.angle), this);
        }
        else if (m_Updates == 60)
        {
            Debug.Internal_Log(0, "Sample joints: end angle " + F(m_Hinge.angle) + " velocity " + F(m_Hinge.velocity),
                               this);
        }
    }
}
