#include "camera/Flare.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(Flare)

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Flare)
