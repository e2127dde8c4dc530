// The sample game's falling crate. In its Start it casts a ray straight down from (2.5, 20, -2)
// onto the floor's mesh collider and logs "Sample script: ray hit Floor at distance 20.00, uv "
// with the hit's texture coordinate, then the same ray on layer 9 alone, which hits nothing.
// It counts its fixed steps, and at the 50th logs "Sample script: Crate at fixed step 50: y="
// with its Transform's world y, then its body's falling speed and spin. The first time it
// touches something it logs "Sample script: Crate landed" and what it landed on with how many
// contacts, and at the 110th fixed step, resting on the floor, "Sample script: Crate resting
// at y=" with its y (landing flat on the floor's triangles at 13 m/s, its landing step takes it
// a quarter of its height into them, and it is back up within some 15 steps). Values have two
// decimals, in invariant culture.
using System.Globalization;
using KelvoEngine;

public class Crate : MonoBehaviour
{
    int m_FixedSteps;
    bool m_Landed;

    static string F2(float value)
    {
        return value.ToString("F2", CultureInfo.InvariantCulture);
    }

    void Start()
    {
        Vector3 origin = new Vector3(2.5f, 20, -2);
        Vector3 down = new Vector3(0, -1, 0);
        RaycastHit hit;
        if (Physics.Internal_Raycast(origin, down, out hit, float.PositiveInfinity, -1))
        {
            Vector2 uv = RaycastHit.CalculateRaycastTexCoord(hit.collider, hit.barycentricCoordinate, hit.point,
                                                             hit.faceIndex, 0);
            Debug.Internal_Log(0, "Sample script: ray hit " + hit.collider.gameObject.name + " at distance " +
                                      F2(hit.distance) + ", uv " + F2(uv.x) + " " + F2(uv.y), this);
        }
        else
            Debug.Internal_Log(0, "Sample script: ray hit nothing", this);
        if (Physics.Internal_Raycast(origin, down, out hit, float.PositiveInfinity, 1 << 9))
            Debug.Internal_Log(0, "Sample script: masked ray hit " + hit.collider.gameObject.name, this);
        else
            Debug.Internal_Log(0, "Sample script: masked ray hit nothing", this);
    }

    void FixedUpdate()
    {
        ++m_FixedSteps;
        if (m_FixedSteps == 50)
        {
            Debug.Internal_Log(0, "Sample script: Crate at fixed step 50: y=" + F2(transform.position.y), this);
            Rigidbody body = rigidbody;
            Debug.Internal_Log(0, "Sample script: Crate at fixed step 50: v=" + F2(body.velocity.y) + " spin=" +
                                      F2(body.angularVelocity.y), this);
        }
        if (m_FixedSteps == 110)
            Debug.Internal_Log(0, "Sample script: Crate resting at y=" + F2(transform.position.y), this);
    }

    void OnCollisionEnter(Collision collision)
    {
        if (m_Landed)
            return;
        m_Landed = true;
        Debug.Internal_Log(0, "Sample script: Crate landed", this);
        Debug.Internal_Log(0, "Sample script: Crate landed on " + collision.collider.gameObject.name + " with " +
                                  collision.contacts.Length.ToString(CultureInfo.InvariantCulture) + " contacts", this);
    }
}
