/*
 * Registers three classes for the object system; the two concrete ones transfer only what their
 * base classes do, adding no fields.
 */
#include "mesh/Pipeline.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(Filter)
IMPLEMENT_CLASS(Pipeline)
IMPLEMENT_CLASS(PipelineManager)

template <class TransferFunction> void Pipeline::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Pipeline)

template <class TransferFunction> void PipelineManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(PipelineManager)
