// Custom bodies of the Networking family. The console player has no network layer: these rows
// only resolve what they are given where a script could pass something invalid (a network view,
// a prefab, a bit stream), write the fixed empty answers and drop everything else. Nothing is
// stored and nothing is logged.
#include "bindings/BindingBodies.gen.h"

#include "bindings/BindingUtility.h"
#include "bindings/NetworkingRecords.h"
#include "core/Behaviour.h"
#include "core/GameObject.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "settings/NetworkManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

namespace {

// A new managed array of no elements of a common class; null only while the engine assembly's
// classes are not known.
MonoArray* EmptyArrayOf(MonoClass* elementClass) {
    if (!elementClass)
        return nullptr;
    return mono_array_new(mono_domain_get(), elementClass, 0);
}

// The engine object of a network view wrapper; a null or dead one raises the empty
// System.NullReferenceException.
Behaviour& ResolveView(MonoObject* self) { return Reference<Behaviour>(self).GetReference(); }

// A bit stream without its native pointer raises the empty System.NullReferenceException.
void CheckStream(MonoObject* self) {
    if (!GetHandleField<BitStream>(self))
        RaiseNullException(static_cast<MonoObject*>(nullptr));
}

const MonoNetworkViewID kUnassignedViewID = {0, 0, 0};

} // namespace

// ---- NetworkPlayer ----

MonoString* NetworkPlayer_CUSTOM_Internal_GetLocalIP() { return MonoStringNew(GetLocalIP()); }

// ---- NetworkViewID ----

void NetworkViewID_CUSTOM_Internal_GetOwner(MonoNetworkViewID id, MonoNetworkPlayer* player) {
    (void)id;
    if (player)
        player->index = 0;
}

// ---- Ping ----

// The address is converted and dropped: the record's string stays empty.
void Ping_CUSTOM_Ping(MonoObject* self, MonoString* address) {
    (void)MonoStringToCpp(address);
    SetHandleField(self, new Ping());
}

void Ping_CUSTOM_DestroyPing(Ping* native) { delete native; }

// ---- NetworkView ----

void NetworkView_CUSTOM_Internal_GetViewID(MonoObject* self, MonoNetworkViewID* viewID) {
    ResolveView(self);
    if (viewID)
        *viewID = kUnassignedViewID;
}

MonoObject* NetworkView_Get_Custom_PropObserved(MonoObject* self) {
    ResolveView(self);
    return nullptr;
}

// The component is looked up first (a missing one is no error); the view must resolve.
void NetworkView_Set_Custom_PropObserved(MonoObject* self, MonoObject* value) {
    (void)Reference<Kelvo::Component>(value).GetPtr();
    ResolveView(self);
}

void NetworkView_CUSTOM_Internal_RPC(MonoObject* self, MonoString* name, int mode, MonoArray* args) {
    ResolveView(self);
    (void)MonoStringToCpp(name);
    (void)mode;
    (void)args;
}

void NetworkView_CUSTOM_Internal_RPC_Target(MonoObject* self, MonoString* name, MonoNetworkPlayer target,
                                            MonoArray* args) {
    ResolveView(self);
    (void)name;
    (void)target;
    (void)args;
}

int NetworkView_Get_Custom_PropStateSynchronization(MonoObject* self) {
    ResolveView(self);
    return 0;
}

void NetworkView_Set_Custom_PropStateSynchronization(MonoObject* self, int value) {
    ResolveView(self);
    (void)value;
}

void NetworkView_CUSTOM_Internal_SetViewID(MonoObject* self, MonoNetworkViewID viewID) {
    ResolveView(self);
    (void)viewID;
}

int NetworkView_Get_Custom_PropGroup(MonoObject* self) {
    ResolveView(self);
    return 0;
}

void NetworkView_Set_Custom_PropGroup(MonoObject* self, int value) {
    ResolveView(self);
    (void)value;
}

bool NetworkView_CUSTOM_SetScope(MonoObject* self, MonoNetworkPlayer player, bool relevancy) {
    ResolveView(self);
    (void)player;
    (void)relevancy;
    return false;
}

// ---- Network ----

void Network_CUSTOM_Internal_AllocateViewID(MonoNetworkViewID* viewID) {
    if (viewID)
        *viewID = kUnassignedViewID;
}

void Network_CUSTOM_Internal_GetTime(double* time) {
    if (time)
        *time = 0.0;
}

MonoArray* Network_Get_Custom_PropConnections() {
    MonoManager* manager = GetMonoManagerPtr();
    return EmptyArrayOf(manager ? manager->GetCommonClasses().networkPlayer : nullptr);
}

// The prefab must resolve; nothing is instantiated.
MonoObject* Network_CUSTOM_Instantiate(Reference<Object> prefab, Vector3f position, Quaternionf rotation, int group) {
    prefab.GetReference();
    (void)position;
    (void)rotation;
    (void)group;
    return nullptr;
}

// The addresses are collected (a null array is empty) and dropped.
int Network_CUSTOM_Internal_ConnectToIPs(MonoArray* addresses, int remotePort, int localPort, MonoString* password) {
    std::vector<std::string> list;
    const unsigned int count = mono_array_length_safe(addresses);
    for (unsigned int i = 0; i < count; ++i)
        list.push_back(MonoStringToCpp(mono_array_get(addresses, MonoString*, i)));
    (void)remotePort;
    (void)localPort;
    (void)password;
    return 0;
}

bool Network_CUSTOM_HavePublicAddress() { return CheckForPublicAddress(); }

// ---- BitStream ----

// A bool crosses as an int: any value but 0 is written back as 1.
void BitStream_CUSTOM_Serializeb(MonoObject* self, int* value) {
    CheckStream(self);
    if (value)
        *value = *value != 0 ? 1 : 0;
}

void BitStream_CUSTOM_Serializec(MonoObject* self, int* value) {
    CheckStream(self);
    (void)value;
}

void BitStream_CUSTOM_Serializes(MonoObject* self, int* value) {
    CheckStream(self);
    (void)value;
}

void BitStream_CUSTOM_Serializei(MonoObject* self, int* value) {
    CheckStream(self);
    (void)value;
}

void BitStream_CUSTOM_Serializef(MonoObject* self, float* value, float maxDelta) {
    CheckStream(self);
    (void)value;
    (void)maxDelta;
}

void BitStream_CUSTOM_Serializeq(MonoObject* self, Quaternionf* value, float maxDelta) {
    CheckStream(self);
    (void)value;
    (void)maxDelta;
}

void BitStream_CUSTOM_Serializev(MonoObject* self, Vector3f* value, float maxDelta) {
    CheckStream(self);
    (void)value;
    (void)maxDelta;
}

void BitStream_CUSTOM_Serializen(MonoObject* self, MonoNetworkViewID* value) {
    CheckStream(self);
    (void)value;
}

void BitStream_CUSTOM_Serialize(MonoObject* self, MonoNetworkPlayer* value) {
    CheckStream(self);
    (void)value;
}

bool BitStream_Get_Custom_PropIsReading(MonoObject* self) {
    CheckStream(self);
    return false;
}

bool BitStream_Get_Custom_PropIsWriting(MonoObject* self) {
    CheckStream(self);
    return false;
}

// ---- MasterServer ----

MonoArray* MasterServer_CUSTOM_PollHostList() {
    MonoManager* manager = GetMonoManagerPtr();
    return EmptyArrayOf(manager ? manager->GetCommonClasses().hostData : nullptr);
}
