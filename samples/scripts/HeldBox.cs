// The sample game's held box: at its 20th update an upward impulse breaks its fixed joint; the
// break is logged with its force, and at the 60th update whether the joint is gone.
using System.Globalization;
using KelvoEngine;

public class HeldBox : MonoBehaviour
{
    int m_Updates;

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 20)
        {
            Rigidbody body = (Rigidbody)GetComponent(typeof(Rigidbody));
            body.AddForce(new Vector3(0, 4, 0), 1);
        }
        else if (m_Updates == 60)
        {
            bool gone = GetComponent(typeof(FixedJoint)) == null;
            Debug.Internal_Log(0, "Sample joints: fixed joint gone " + (gone ? "True" : "False"), this);
        }
    }

    void OnJointBreak(float force)
    {
        Debug.Internal_Log(0, "Sample joints: OnJointBreak force " + force.ToString("F1", CultureInfo.InvariantCulture),
                           this);
    }
}
