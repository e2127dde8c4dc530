#pragma once
// The complete visitors, for the .cpp files that instantiate Transfer functions with
// KELVO_INSTANTIATE_TRANSFER.
#include "serialize/ProxyTransfer.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/StreamedBinaryRead.h"
#include "serialize/StreamedBinaryWrite.h"
#include "serialize/SerializationMacros.h"
