#pragma once
// Per field type: the type name written into type trees and how a visitor transfers the field.
//
// The primary template covers classes and structures: the type name is the class's static
// GetTypeString() and the field's own Transfer is entered. Object references (PPtr<T>,
// ImmediatePtr<T>) take this route too: they provide a GetTypeString() that builds
// "PPtr<" + class name + ">" once, and a Transfer that asks the visitor's options how to move
// their two words. A type that cannot carry those members specializes SerializeTraits next to
// its own declaration.
#include "core/Types.h"
#include "serialize/TransferFlags.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

template <class T> struct SerializeTraits {
    static const char* GetTypeString() { return T::GetTypeString(); }
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer) {
        data.Transfer(transfer);
    }
};

// Basic types are moved as bytes; each visitor decides in TransferBasicData what that means.
template <class T> struct BasicSerializeTraits {
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer) {
        transfer.TransferBasicData(data);
    }
};

#define KELVO_BASIC_SERIALIZE_TRAITS(T, NAME)                                                      \
    template <> struct SerializeTraits<T> : BasicSerializeTraits<T> {                              \
        static const char* GetTypeString() { return NAME; }                                        \
    };
KELVO_BASIC_SERIALIZE_TRAITS(bool, "bool")
KELVO_BASIC_SERIALIZE_TRAITS(char, "char")
KELVO_BASIC_SERIALIZE_TRAITS(signed char, "SInt8")
KELVO_BASIC_SERIALIZE_TRAITS(unsigned char, "UInt8")
KELVO_BASIC_SERIALIZE_TRAITS(short, "SInt16")
KELVO_BASIC_SERIALIZE_TRAITS(unsigned short, "UInt16")
KELVO_BASIC_SERIALIZE_TRAITS(long, "SInt32")
KELVO_BASIC_SERIALIZE_TRAITS(unsigned long, "UInt32")
KELVO_BASIC_SERIALIZE_TRAITS(int, "int")
KELVO_BASIC_SERIALIZE_TRAITS(unsigned int, "unsigned int")
KELVO_BASIC_SERIALIZE_TRAITS(float, "float")
KELVO_BASIC_SERIALIZE_TRAITS(double, "double")
#undef KELVO_BASIC_SERIALIZE_TRAITS

// A string's characters are an array flagged 1, padded to a multiple of 4 after the bytes.
template <class Traits, class Allocator>
struct SerializeTraits<std::basic_string<char, Traits, Allocator>> {
    typedef std::basic_string<char, Traits, Allocator> value_type;
    static const char* GetTypeString() { return "string"; }
    template <class TransferFunction>
    static void Transfer(value_type& data, TransferFunction& transfer) {
        transfer.TransferSTLStyleArray(data, kRecordedFlag1);
        transfer.Align();
    }
};

template <class T, class Allocator> struct SerializeTraits<std::vector<T, Allocator>> {
    typedef std::vector<T, Allocator> value_type;
    static const char* GetTypeString() { return "vector"; }
    template <class TransferFunction>
    static void Transfer(value_type& data, TransferFunction& transfer) {
        transfer.TransferSTLStyleArray(data, kNoTransferFlags);
    }
};

// Sets and maps are rebuilt by insertion, so they go through the map operation.
template <class T, class Compare, class Allocator>
struct SerializeTraits<std::set<T, Compare, Allocator>> {
    typedef std::set<T, Compare, Allocator> value_type;
    static const char* GetTypeString() { return "set"; }
    template <class TransferFunction>
    static void Transfer(value_type& data, TransferFunction& transfer) {
        transfer.TransferSTLStyleMap(data, kNoTransferFlags);
    }
};

// std::map and std::multimap share the "map" shape with "pair" elements.
template <class Map> struct MapSerializeTraits {
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction> static void Transfer(Map& data, TransferFunction& transfer) {
        transfer.TransferSTLStyleMap(data, kNoTransferFlags);
    }
};
template <class K, class V, class Compare, class Allocator>
struct SerializeTraits<std::map<K, V, Compare, Allocator>>
    : MapSerializeTraits<std::map<K, V, Compare, Allocator>> {};
template <class K, class V, class Compare, class Allocator>
struct SerializeTraits<std::multimap<K, V, Compare, Allocator>>
    : MapSerializeTraits<std::multimap<K, V, Compare, Allocator>> {};

template <class A, class B> struct SerializeTraits<std::pair<A, B>> {
    typedef std::pair<A, B> value_type;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    static void Transfer(value_type& data, TransferFunction& transfer) {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

// The element a visitor can build and transfer for a container: a map's pair without the
// const key.
template <class Container> struct NonConstContainerValueType {
    typedef typename Container::value_type value_type;
};
template <class K, class V, class Compare, class Allocator>
struct NonConstContainerValueType<std::map<K, V, Compare, Allocator>> {
    typedef std::pair<K, V> value_type;
};
template <class K, class V, class Compare, class Allocator>
struct NonConstContainerValueType<std::multimap<K, V, Compare, Allocator>> {
    typedef std::pair<K, V> value_type;
};
