#pragma once
// Element types that the streamed visitors move as one block: their bytes in memory are their
// stored fields in order, without padding, made of words of one size (kWordSize, 0 for types
// that are walked field by field). Bools are not plain: a stored byte other than 0 or 1 must
// become a valid bool.
#include <string>
#include <type_traits>
#include <vector>

class Vector2f;
class Vector3f;
class Vector4f;
class Quaternionf;
class Rectf;
class ColorRGBAf;
class ColorRGBA32;

template <class T, class = void> struct PlainDataTraits {
    static const int kWordSize = 0;
};
template <class T>
struct PlainDataTraits<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static const int kWordSize = sizeof(T);
};
template <> struct PlainDataTraits<Vector2f> { static const int kWordSize = 4; };
template <> struct PlainDataTraits<Vector3f> { static const int kWordSize = 4; };
template <> struct PlainDataTraits<Vector4f> { static const int kWordSize = 4; };
template <> struct PlainDataTraits<Quaternionf> { static const int kWordSize = 4; };
template <> struct PlainDataTraits<Rectf> { static const int kWordSize = 4; };
template <> struct PlainDataTraits<ColorRGBAf> { static const int kWordSize = 4; };
// Travels as one UInt32 with red most significant: in memory its bytes are already the stored
// big-endian bytes.
template <> struct PlainDataTraits<ColorRGBA32> { static const int kWordSize = 1; };

// Containers whose elements lie in one block.
template <class T> struct IsContiguousContainer : std::false_type {};
template <class T, class A> struct IsContiguousContainer<std::vector<T, A>> : std::true_type {};
template <> struct IsContiguousContainer<std::vector<bool>> : std::false_type {};
template <class C, class Tr, class A>
struct IsContiguousContainer<std::basic_string<C, Tr, A>> : std::true_type {};

template <class Container, class Element>
constexpr bool kIsPlainArray =
    PlainDataTraits<Element>::kWordSize != 0 && IsContiguousContainer<Container>::value;
