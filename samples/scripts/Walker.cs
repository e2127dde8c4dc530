// The sample game's walker: it walks along +x up to its 60th update and onto the step, then
// stands; it logs where it started and where it is then, whether it is on ground and how many
// of its moves' touches it heard of.
using System.Globalization;
using KelvoEngine;

public class Walker : MonoBehaviour
{
    CharacterController m_Controller;
    int m_Updates;
    int m_Hits;

    static string F(float value) { return value.ToString("F2", CultureInfo.InvariantCulture); }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
        {
            m_Controller = (CharacterController)GetComponent(typeof(CharacterController));
            Debug.Internal_Log(0, "Sample controller: start x " + F(transform.position.x) + " y " +
                                  F(transform.position.y), this);
        }
        m_Controller.SimpleMove(m_Updates <= 60 ? new Vector3(1.5f, 0, 0) : new Vector3(0, 0, 0));
        if (m_Updates == 60)
            Debug.Internal_Log(0, "Sample controller: end x " + F(transform.position.x) + " y " +
                                  F(transform.position.y) + " grounded " + m_Controller.isGrounded + " hits " +
                                  m_Hits, this);
    }

    void OnControllerColliderHit(ControllerColliderHit hit)
    {
        ++m_Hits;
    }
}
