// The sample game's cart: the rear wheels drive it forward up to the 60th update, then every
// wheel brakes; it logs where it started and where it is then, with its grounded wheels and the
// rear axle's speed.
using System.Globalization;
using KelvoEngine;

public class Cart : MonoBehaviour
{
    static readonly string[] kWheels = { "WheelFL", "WheelFR", "WheelRL", "WheelRR" };
    WheelCollider[] m_Wheels = new WheelCollider[4];
    int m_Updates;

    static string F(float value) { return value.ToString("F2", CultureInfo.InvariantCulture); }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
        {
            for (int i = 0; i < kWheels.Length; ++i)
                m_Wheels[i] = (WheelCollider)transform.Find(kWheels[i]).GetComponent(typeof(WheelCollider));
            Debug.Internal_Log(0, "Sample wheels: start z " + F(transform.position.z), this);
        }
        if (m_Updates < 60)
        {
            m_Wheels[2].motorTorque = 5;
            m_Wheels[3].motorTorque = 5;
        }
        else if (m_Updates == 60)
        {
            int grounded = 0;
            foreach (WheelCollider wheel in m_Wheels)
                grounded += wheel.isGrounded ? 1 : 0;
            Debug.Internal_Log(0, "Sample wheels: end z " + F(transform.position.z) + " grounded " + grounded +
                                  " rpm " + F(m_Wheels[2].rpm), this);
            foreach (WheelCollider wheel in m_Wheels)
            {
                wheel.motorTorque = 0;
                wheel.brakeTorque = 50;
            }
        }
    }
}
