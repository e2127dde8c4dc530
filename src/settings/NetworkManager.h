#pragma once
// Stand-ins for the multiplayer network manager and the master-server directory: the console
// player has no networking, but game data and scripts expect both objects to exist.
#include "core/GameManager.h"

#include <string>

class NetworkManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(NetworkManager, GlobalGameManager, 149)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass() {}
    static void CleanupClass() {}

    NetworkManager();
    ~NetworkManager() override;
    void AwakeFromLoad(bool) override {}
    virtual void Update() {}
};

// Serializes as the global manager does (nothing).
class MasterServerInterface : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(MasterServerInterface, GlobalGameManager, 155)
public:
    MasterServerInterface();
    ~MasterServerInterface() override;
};

NetworkManager* GetNetworkManager();
MasterServerInterface* GetMasterServerInterface();

// "127.0.0.1".
std::string GetLocalIP();
// Always false: the console has no public address.
bool CheckForPublicAddress();
