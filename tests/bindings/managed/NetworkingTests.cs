// The network classes' rows driven from managed code as scripts call them: one table of every
// row with the call a script makes and the answer it must give (a value, shown as text, or the
// exception it raises). The table names each row by its managed name, so the native side can
// check that the table covers the family's registration table exactly.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class NetworkingTests
    {
        const string Null = "threw System.NullReferenceException: ";

        // A value as the table compares it.
        static string Show(object value)
        {
            if (value == null)
                return "null";
            if (value is string)
                return "\"" + (string)value + "\"";
            if (value is bool)
                return (bool)value ? "true" : "false";
            if (value is NetworkViewID)
            {
                NetworkViewID id = (NetworkViewID)value;
                return "(" + id.a + ", " + id.b + ", " + id.c + ")";
            }
            if (value is NetworkPlayer)
                return "player " + ((NetworkPlayer)value).index;
            Array array = value as Array;
            if (array != null)
                return array.GetType().GetElementType().FullName + "[" + array.Length + "]";
            return value.ToString();
        }

        static string Run(Func<object> call)
        {
            try
            {
                return Show(call());
            }
            catch (Exception e)
            {
                return "threw " + EchoTests.Describe(e);
            }
        }

        static NetworkViewID ViewID(int a, int b, int c)
        {
            NetworkViewID id;
            id.a = a;
            id.b = b;
            id.c = c;
            return id;
        }

        static NetworkPlayer Player(int index)
        {
            NetworkPlayer p;
            p.index = index;
            return p;
        }

        // A stream with a native pointer (never read by the bindings) and one without.
        static BitStream Stream(bool withPointer)
        {
            BitStream s = new BitStream();
            if (withPointer)
                typeof(BitStream).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(s, new IntPtr(0x1000));
            return s;
        }

        class Row
        {
            public string name;
            public Func<object> call;
            public string expected;
        }

        static List<Row> s_Rows;
        static GameObject s_Prefab;
        static void Add(string name, Func<object> call, string expected)
        {
            s_Rows.Add(new Row { name = name, call = call, expected = expected });
        }

        // Every row of the family with its expected answer. Members that write out or ref
        // arguments answer what they wrote.
        static void BuildTable()
        {
            s_Rows = new List<Row>();
            NetworkView view = new NetworkView(); // never bound: no engine object behind it
            if (s_Prefab == null)
                s_Prefab = new GameObject("prefab");
            GameObject prefab = s_Prefab;
            BitStream stream = Stream(true);
            BitStream empty = Stream(false);
            NetworkViewID some = ViewID(3, 4, 5);
            object[] noArgs = new object[] { 1, "two" };

            const string P = "KelvoEngine.NetworkPlayer::";
            Add(P + "Internal_GetExternalIP", () => NetworkPlayer.Internal_GetExternalIP(), "\"127.0.0.1\"");
            Add(P + "Internal_GetLocalIP", () => NetworkPlayer.Internal_GetLocalIP(), "\"127.0.0.1\"");
            Add(P + "Internal_GetIPAddress", () => NetworkPlayer.Internal_GetIPAddress(2), "\"\"");
            Add(P + "Internal_GetPort", () => NetworkPlayer.Internal_GetPort(2), "0");
            Add(P + "Internal_GetExternalPort", () => NetworkPlayer.Internal_GetExternalPort(), "0");
            Add(P + "Internal_GetLocalPort", () => NetworkPlayer.Internal_GetLocalPort(), "0");
            Add(P + "Internal_GetPlayerIndex", () => NetworkPlayer.Internal_GetPlayerIndex(), "0");

            const string V = "KelvoEngine.NetworkViewID::";
            Add(V + "Internal_GetString", () => NetworkViewID.Internal_GetString(some), "\"\"");
            Add(V + "get_unassigned", () => NetworkViewID.unassigned, "(0, 0, 0)");
            Add(V + "Internal_GetOwner", () => { NetworkPlayer owner = Player(9); NetworkViewID.Internal_GetOwner(some, out owner); return owner; }, "player 0");
            Add(V + "Internal_IsMine", () => NetworkViewID.Internal_IsMine(some), "false");
            Add(V + "Internal_Compare", () => NetworkViewID.Internal_Compare(NetworkViewID.unassigned, NetworkViewID.unassigned), "false");

            const string G = "KelvoEngine.Ping::";
            Add(G + "get_ip", () => new Ping("192.168.1.20").ip, "\"\"");
            Add(G + ".ctor", () => new Ping(null).time, "0");
            Add(G + "DestroyPing", () => { Ping p = new Ping("10.0.0.1"); p.DestroyPing(); p.DestroyPing(); return p.isDone; }, "false");
            Add(G + "get_isDone", () => new Ping("127.0.0.1").isDone, "false");
            Add(G + "get_time", () => new Ping("127.0.0.1").time, "0");

            const string W = "KelvoEngine.NetworkView::";
            Add(W + "Find", () => NetworkView.Find(some), "null");
            Add(W + "Internal_GetViewID", () => { NetworkViewID id = some; view.Internal_GetViewID(out id); return id; }, Null);
            Add(W + "get_observed", () => view.observed, Null);
            Add(W + "set_observed", () => { view.observed = null; return null; }, Null);
            Add(W + "Internal_RPC", () => { view.Internal_RPC("Hit", 0, noArgs); return null; }, Null);
            Add(W + "Internal_RPC_Target", () => { view.Internal_RPC_Target("Hit", Player(1), null); return null; }, Null);
            Add(W + "get_stateSynchronization", () => view.stateSynchronization, Null);
            Add(W + "set_stateSynchronization", () => { view.stateSynchronization = 2; return null; }, Null);
            Add(W + "Internal_SetViewID", () => { view.Internal_SetViewID(some); return null; }, Null);
            Add(W + "get_group", () => view.group, Null);
            Add(W + "set_group", () => { view.group = 1; return null; }, Null);
            Add(W + "SetScope", () => view.SetScope(Player(0), true), Null);

            const string N = "KelvoEngine.Network::";
            Add(N + "get_proxyIP", () => { Network.proxyIP = "10.1.1.1"; return Network.proxyIP; }, "\"127.0.0.1\"");
            Add(N + "get_natFacilitatorIP", () => { Network.natFacilitatorIP = "10.1.1.2"; return Network.natFacilitatorIP; }, "\"dummy-system-address\"");
            Add(N + "get_connectionTesterIP", () => { Network.connectionTesterIP = "10.1.1.3"; return Network.connectionTesterIP; }, "\"dummy-system-address\"");
            Add(N + "get_incomingPassword", () => { Network.incomingPassword = "secret"; return Network.incomingPassword; }, "\"\"");
            Add(N + "get_proxyPassword", () => { Network.proxyPassword = "secret"; return Network.proxyPassword; }, "\"\"");
            Add(N + "Internal_AllocateViewID", () => { NetworkViewID id = some; Network.Internal_AllocateViewID(out id); return id; }, "(0, 0, 0)");
            Add(N + "Internal_GetTime", () => { double t = 12.5; Network.Internal_GetTime(out t); return t; }, "0");
            Add(N + "get_connections", () => Network.connections, "KelvoEngine.NetworkPlayer[0]");
            Add(N + "Instantiate", () => Network.Instantiate(prefab, new Vector3(0, 0, 0), new Quaternion(0, 0, 0, 1), 0), "null");
            Add(N + "InitializeServer", () => Network.InitializeServer(8, 25000), "0");
            Add(N + "set_incomingPassword", () => { Network.incomingPassword = null; return Network.incomingPassword; }, "\"\"");
            Add(N + "InitializeSecurity", () => { Network.InitializeSecurity(); return null; }, "null");
            Add(N + "Internal_ConnectToSingleIP", () => Network.Internal_ConnectToSingleIP("10.0.0.2", 25000, 0, "pw"), "0");
            Add(N + "Internal_ConnectToIPs", () => Network.Internal_ConnectToIPs(new string[] { "10.0.0.2", null, "" }, 25000, 0, null) + Network.Internal_ConnectToIPs(null, 1, 2, ""), "0");
            Add(N + "Disconnect", () => { Network.Disconnect(200); return null; }, "null");
            Add(N + "CloseConnection", () => { Network.CloseConnection(Player(1), true); return null; }, "null");
            Add(N + "Internal_GetPlayer", () => Network.Internal_GetPlayer(), "0");
            Add(N + "Destroy", () => { Network.Destroy(some); return null; }, "null");
            Add(N + "DestroyPlayerObjects", () => { Network.DestroyPlayerObjects(Player(1)); return null; }, "null");
            Add(N + "Internal_RemoveRPCs", () => { Network.Internal_RemoveRPCs(Player(1), some, -1); return null; }, "null");
            Add(N + "get_isClient", () => Network.isClient, "false");
            Add(N + "get_isServer", () => Network.isServer, "false");
            Add(N + "get_peerType", () => Network.peerType, "0");
            Add(N + "SetLevelPrefix", () => { Network.SetLevelPrefix(7); return null; }, "null");
            Add(N + "GetLastPing", () => Network.GetLastPing(Player(1)), "0");
            Add(N + "GetAveragePing", () => Network.GetAveragePing(Player(1)), "0");
            Add(N + "get_sendRate", () => Network.sendRate, "0");
            Add(N + "set_sendRate", () => { Network.sendRate = 15.0f; return Network.sendRate; }, "0");
            Add(N + "get_isMessageQueueRunning", () => Network.isMessageQueueRunning, "false");
            Add(N + "set_isMessageQueueRunning", () => { Network.isMessageQueueRunning = true; return Network.isMessageQueueRunning; }, "false");
            Add(N + "SetReceivingEnabled", () => { Network.SetReceivingEnabled(Player(1), 0, true); return null; }, "null");
            Add(N + "Internal_SetSendingGlobal", () => { Network.Internal_SetSendingGlobal(0, true); return null; }, "null");
            Add(N + "Internal_SetSendingSpecific", () => { Network.Internal_SetSendingSpecific(Player(1), 0, true); return null; }, "null");
            Add(N + "get_minimumAllocatableViewIDs", () => Network.minimumAllocatableViewIDs, "0");
            Add(N + "set_minimumAllocatableViewIDs", () => { Network.minimumAllocatableViewIDs = 100; return Network.minimumAllocatableViewIDs; }, "0");
            Add(N + "get_useNat", () => Network.useNat, "false");
            Add(N + "set_useNat", () => { Network.useNat = true; return Network.useNat; }, "false");
            Add(N + "set_natFacilitatorIP", () => { Network.natFacilitatorIP = null; return Network.natFacilitatorIP; }, "\"dummy-system-address\"");
            Add(N + "get_natFacilitatorPort", () => Network.natFacilitatorPort, "0");
            Add(N + "set_natFacilitatorPort", () => { Network.natFacilitatorPort = 50005; return Network.natFacilitatorPort; }, "0");
            Add(N + "TestConnection", () => Network.TestConnection(true), "0");
            Add(N + "TestConnectionNAT", () => Network.TestConnectionNAT(), "0");
            Add(N + "set_connectionTesterIP", () => { Network.connectionTesterIP = ""; return Network.connectionTesterIP; }, "\"dummy-system-address\"");
            Add(N + "get_connectionTesterPort", () => Network.connectionTesterPort, "0");
            Add(N + "set_connectionTesterPort", () => { Network.connectionTesterPort = 10735; return Network.connectionTesterPort; }, "0");
            Add(N + "HavePublicAddress", () => Network.HavePublicAddress(), "false");
            Add(N + "get_maxConnections", () => Network.maxConnections, "0");
            Add(N + "set_maxConnections", () => { Network.maxConnections = 32; return Network.maxConnections; }, "0");
            Add(N + "set_proxyIP", () => { Network.proxyIP = null; return Network.proxyIP; }, "\"127.0.0.1\"");
            Add(N + "get_proxyPort", () => Network.proxyPort, "0");
            Add(N + "set_proxyPort", () => { Network.proxyPort = 8080; return Network.proxyPort; }, "0");
            Add(N + "get_useProxy", () => Network.useProxy, "false");
            Add(N + "set_useProxy", () => { Network.useProxy = true; return Network.useProxy; }, "false");
            Add(N + "set_proxyPassword", () => { Network.proxyPassword = "x"; return Network.proxyPassword; }, "\"\"");

            const string B = "KelvoEngine.BitStream::";
            Add(B + "Serializeb", () => { int v = 5; stream.Serializeb(ref v); int z = 0; stream.Serializeb(ref z); int n = -3; stream.Serializeb(ref n); return v + "," + z + "," + n; }, "\"1,0,1\"");
            Add(B + "Serializec", () => { int v = 200; stream.Serializec(ref v); return v; }, "200");
            Add(B + "Serializes", () => { int v = -7; stream.Serializes(ref v); return v; }, "-7");
            Add(B + "Serializei", () => { int v = 123456; stream.Serializei(ref v); return v; }, "123456");
            Add(B + "Serializef", () => { float v = 2.5f; stream.Serializef(ref v, 0.1f); return v; }, "2.5");
            Add(B + "Serializeq", () => { Quaternion q = new Quaternion(0, 0.6f, 0, 0.8f); stream.Serializeq(ref q, 0.1f); return q.y + "," + q.w; }, "\"0.6,0.8\"");
            Add(B + "Serializev", () => { Vector3 v = new Vector3(1, 2, 3); stream.Serializev(ref v, 0.1f); return v.x + "," + v.y + "," + v.z; }, "\"1,2,3\"");
            Add(B + "Serializen", () => { NetworkViewID id = some; stream.Serializen(ref id); return id; }, "(3, 4, 5)");
            Add(B + "Serialize", () => { NetworkPlayer p = Player(6); stream.Serialize(ref p); return p; }, "player 6");
            Add(B + "get_isReading", () => stream.isReading, "false");
            Add(B + "get_isWriting", () => stream.isWriting, "false");

            const string M = "KelvoEngine.MasterServer::";
            Add(M + "get_ipAddress", () => MasterServer.ipAddress, "\"127.0.0.1\"");
            Add(M + "PollHostList", () => MasterServer.PollHostList(), "KelvoEngine.HostData[0]");
            Add(M + "set_ipAddress", () => { MasterServer.ipAddress = "10.2.2.2"; return MasterServer.ipAddress; }, "\"127.0.0.1\"");
            Add(M + "get_port", () => MasterServer.port, "0");
            Add(M + "set_port", () => { MasterServer.port = 23466; return MasterServer.port; }, "0");
            Add(M + "RequestHostList", () => { MasterServer.RequestHostList("kelvo"); return MasterServer.PollHostList(); }, "KelvoEngine.HostData[0]");
            Add(M + "RegisterHost", () => { MasterServer.RegisterHost("kelvo", "game", null); return MasterServer.PollHostList(); }, "KelvoEngine.HostData[0]");
            Add(M + "UnregisterHost", () => { MasterServer.UnregisterHost(); return null; }, "null");
            Add(M + "ClearHostList", () => { MasterServer.ClearHostList(); return null; }, "null");
            Add(M + "get_updateRate", () => MasterServer.updateRate, "0");
            Add(M + "set_updateRate", () => { MasterServer.updateRate = 5; return MasterServer.updateRate; }, "0");
            Add(M + "get_dedicatedServer", () => MasterServer.dedicatedServer, "false");
            Add(M + "set_dedicatedServer", () => { MasterServer.dedicatedServer = true; return MasterServer.dedicatedServer; }, "false");

            // The raising cases beside the rows above: a null or dead prefab, and every stream
            // member on a stream without its pointer.
            Add("Instantiate of null", () => Network.Instantiate(null, new Vector3(0, 0, 0), new Quaternion(0, 0, 0, 1), 0), Null);
            Add("Instantiate of a dead prefab", () => Network.Instantiate(view, new Vector3(1, 1, 1), new Quaternion(0, 0, 0, 1), 1), Null);
            Add("Serializeb without a stream", () => { int v = 5; empty.Serializeb(ref v); return v; }, Null);
            Add("Serializec without a stream", () => { int v = 5; empty.Serializec(ref v); return v; }, Null);
            Add("Serializes without a stream", () => { int v = 5; empty.Serializes(ref v); return v; }, Null);
            Add("Serializei without a stream", () => { int v = 5; empty.Serializei(ref v); return v; }, Null);
            Add("Serializef without a stream", () => { float v = 5; empty.Serializef(ref v, 0); return v; }, Null);
            Add("Serializeq without a stream", () => { Quaternion q = new Quaternion(0, 0, 0, 1); empty.Serializeq(ref q, 0); return q; }, Null);
            Add("Serializev without a stream", () => { Vector3 v = new Vector3(1, 1, 1); empty.Serializev(ref v, 0); return v; }, Null);
            Add("Serializen without a stream", () => { NetworkViewID id = some; empty.Serializen(ref id); return id; }, Null);
            Add("Serialize without a stream", () => { NetworkPlayer p = Player(1); empty.Serialize(ref p); return p; }, Null);
            Add("isReading without a stream", () => empty.isReading, Null);
            Add("isWriting without a stream", () => empty.isWriting, Null);
            Add("a prefab is not instantiated", () => GameObject.Find("prefab") == prefab && GameObject.Find("prefab(Clone)") == null, "true");
            Add("observed with a component", () => { view.observed = prefab.transform; return null; }, Null);
        }

        // Runs the table; the failures, one a line.
        public static string Rows()
        {
            BuildTable();
            foreach (Row row in s_Rows)
            {
                string got = Run(row.call);
                Expect(got == row.expected, row.name + ": " + got + ", expected " + row.expected);
            }
            return Done();
        }

        // The rows' managed names in table order, one a line (the extra cases left out).
        public static string Names()
        {
            BuildTable();
            StringBuilder names = new StringBuilder();
            foreach (Row row in s_Rows)
                if (row.name.StartsWith("KelvoEngine."))
                    names.Append(row.name).Append('\n');
            return names.ToString();
        }

        // A ping whose native record the native side inspects.
        public static Ping MakePing(string address)
        {
            return new Ping(address);
        }

        public static void DestroyPing(Ping ping)
        {
            ping.DestroyPing();
        }
    }
}
