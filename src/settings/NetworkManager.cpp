/*
 * Registers two manager classes without state of their own, finds them through the manager
 * context, and answers the address queries with constants.
 */
#include "settings/NetworkManager.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS_HAS_INIT(NetworkManager, &NetworkManager::InitializeClass,
                         &NetworkManager::CleanupClass)
IMPLEMENT_CLASS(MasterServerInterface)

NetworkManager* GetNetworkManager() {
    // The cast is unchecked, so this context slot must hold a NetworkManager.
    return static_cast<NetworkManager*>(GetManagerPtrFromContext(ManagerContext::kNetworkManager));
}

MasterServerInterface* GetMasterServerInterface() {
    return static_cast<MasterServerInterface*>(
        GetManagerPtrFromContext(ManagerContext::kMasterServerInterface));
}

// The loopback address is a constant; no network interface is asked for it.
std::string GetLocalIP() { return "127.0.0.1"; }

bool CheckForPublicAddress() { return false; }

NetworkManager::NetworkManager() {}
NetworkManager::~NetworkManager() {}

MasterServerInterface::MasterServerInterface() {}
MasterServerInterface::~MasterServerInterface() {}

// The stored form is empty, without even the global manager's part.
template <class TransferFunction> void NetworkManager::Transfer(TransferFunction&) {}
IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)
