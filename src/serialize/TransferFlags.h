#pragma once
// The two words a transfer carries: the meta flags a class gives each field, and the options
// whoever starts a walk gives the visitor.

// Meta flags of a field. The type-tree builder ORs each node's flags into its children (all
// but kAlignsInsideFlag), so a flag given to a container reaches its elements.
enum TransferMetaFlags {
    kNoTransferFlags = 0,

    // Bits the player records in generated trees and never interprets: stored trees carry
    // them, so classes pass them exactly as the data was written (the names give the hex value).
    kRecordedFlag1 = 0x1,
    kRecordedFlag10 = 0x10,
    kRecordedFlag20 = 0x20,
    kRecordedFlag100 = 0x100,
    kRecordedFlag800 = 0x800,
    kRecordedFlag10000 = 0x10000,

    // Reference handling of the clone remapper and the reference collector.
    kKeepReferenceOnCloneFlag = 0x2,
    kClearReferenceOnCloneFlag = 0x4, // cleared only when the remapper's own option 4 is set
    kCollectReferencesFlag = 0x40,
    kClearUnmappedReferenceFlag = 0x80,

    // The node gets no index when the walk has kNoOptionalIndices.
    kOptionalIndexFlag = 0x1000,
    // Set by the small value types (vectors, colours, quaternions) on their own node.
    kSmallValueTypeFlag = 0x2000,
    // Set by Align on the last field before it: readers round the position up to 4 after it.
    kAlignAfterFieldFlag = 0x4000,
    // Set by Align on the node it is called in and passed up to every ancestor: some
    // descendant aligns, so the node's byte size cannot be used to skip it.
    kAlignsInsideFlag = 0x8000,
};

// Options of a walk.
enum TransferOptions {
    kNoTransferOptions = 0,
    // References travel as (file index, local ID) through the persistent manager; without it
    // as (instance ID, 0).
    kSerializedFileMode = 0x1,
    // Leave out the hierarchy links (a component's game object, a transform's father and
    // children).
    kSkipHierarchyLinks = 0x2,
    // Nodes flagged kOptionalIndexFlag get index -1.
    kNoOptionalIndices = 0x20,
    // The stored data is in the other byte order.
    kSwapByteOrder = 0x200,
    // The persistent manager checks an object's consistency before waking it.
    kCheckConsistencyBeforeAwake = 0x800,
    // Given by the serialized-file reader when it generates trees; no visitor tests it.
    kGenerateForSerializedFile = 0x2000,
};
