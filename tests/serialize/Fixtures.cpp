/*
 * Gives each fixture a Transfer body that names its fields to a visitor in stream order, then
 * instantiates it through the macro below it. One body serves reading and the visitors that do not
 * read, so the order of calls, the field names, the flags and the Align calls together are the
 * layout. Fixtures nest by passing a struct member to transfer.Transfer, so a change to AllBasic
 * or Containers also changes Everything. Padding and version calls must stay where they are among
 * the field calls.
 */
#include "Fixtures.h"

#include "serialize/TransferVisitors.h"

namespace fixture {

template <bool kAlign>
template <class TransferFunction>
void FloatAndBool<kAlign>::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Bool, "m_Bool");
    // kAlign is fixed at compile time, so the two instantiations differ just in the padding after
    // the bool. Both go by the type name "FloatAndBool"; Nested embeds the padded one and Placed
    // the unpadded one.
    if (kAlign)
        transfer.Align();
}
KELVO_INSTANTIATE_TRANSFER(FloatAndBool<false>)
KELVO_INSTANTIATE_TRANSFER(FloatAndBool<true>)

template <class TransferFunction> void AlignBetween::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Bool, "m_Bool");
    // The padding has to come between the two fields; after m_Float it would leave the float right
    // behind the one-byte bool.
    transfer.Align();
    transfer.Transfer(m_Float, "m_Float");
}
KELVO_INSTANTIATE_TRANSFER(AlignBetween)

template <class TransferFunction> void AlignFirst::Transfer(TransferFunction& transfer) {
    // What this pads depends on where the enclosing stream stands, as this struct has contributed
    // nothing yet. In Nested that is just after the float that ends m_Between.
    transfer.Align();
    transfer.Transfer(m_Bool, "m_Bool");
}
KELVO_INSTANTIATE_TRANSFER(AlignFirst)

template <class TransferFunction> void Nested::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Inner, "m_Inner", kRecordedFlag10);
    transfer.Transfer(m_Between, "m_Between");
    transfer.Transfer(m_First, "m_First");
    // Flags go with the field's call and not with its type, and several are joined with a bitwise
    // or.
    transfer.Transfer(m_Flagged, "m_Flagged", kRecordedFlag1 | kCollectReferencesFlag);
}
KELVO_INSTANTIATE_TRANSFER(Nested)

template <class TransferFunction> void Containers::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Name, "m_Name", kRecordedFlag1);
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Set, "m_Set");
    transfer.Transfer(m_Map, "m_Map");
    transfer.Transfer(m_Multi, "m_Multi");
    transfer.Transfer(m_Pair, "m_Pair");
    // A plain int behind the variable-length fields: a container that consumed too many or too few
    // bytes would show here as a wrong value.
    transfer.Transfer(m_After, "m_After");
}
KELVO_INSTANTIATE_TRANSFER(Containers)

template <class TransferFunction> void Blob::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Format, "m_Format");
    // Size and handle go in by address, so a visitor can replace them. This call must precede the
    // data call, which takes the same two members by value.
    transfer.TransferTypeless(&m_ByteSize, &m_DataHandle, "image data", kRecordedFlag1);
    transfer.TransferTypelessData(m_DataHandle, 0, m_ByteSize, nullptr);
    transfer.Transfer(m_After, "m_After");
}
KELVO_INSTANTIATE_TRANSFER(Blob)

template <class TransferFunction> void AllBasic::Transfer(TransferFunction& transfer) {
    // Fields from one byte to eight follow each other with no Align from this body; Everything
    // adds one after embedding it.
    transfer.Transfer(m_Bool, "m_Bool");
    transfer.Transfer(m_Char, "m_Char");
    transfer.Transfer(m_SInt8, "m_SInt8");
    transfer.Transfer(m_UInt8, "m_UInt8");
    transfer.Transfer(m_SInt16, "m_SInt16");
    transfer.Transfer(m_UInt16, "m_UInt16");
    transfer.Transfer(m_SInt32, "m_SInt32");
    transfer.Transfer(m_UInt32, "m_UInt32");
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_UnsignedInt, "m_UnsignedInt");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Stamp, "m_Stamp");
}
KELVO_INSTANTIATE_TRANSFER(AllBasic)

template <class TransferFunction> void Vector3::Transfer(TransferFunction& transfer) {
    // Set inside the type, so that Shape's m_Position gets the flag without passing one at the
    // call.
    transfer.AddMetaFlag(kSmallValueTypeFlag);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
}
KELVO_INSTANTIATE_TRANSFER(Vector3)

template <class TransferFunction> void Colour::Transfer(TransferFunction& transfer) {
    transfer.AddMetaFlag(kSmallValueTypeFlag);
    // Each channel carries a flag of its own besides the one on the whole value, unlike the
    // components of Vector3.
    transfer.Transfer(r, "r", kRecordedFlag1);
    transfer.Transfer(g, "g", kRecordedFlag1);
    transfer.Transfer(b, "b", kRecordedFlag1);
    transfer.Transfer(a, "a", kRecordedFlag1);
}
KELVO_INSTANTIATE_TRANSFER(Colour)

template <class TransferFunction> void Versioned::Transfer(TransferFunction& transfer) {
    // Comes before the field, so a visitor knows the version by the time it meets m_Width.
    transfer.SetVersion(2);
    transfer.Transfer(m_Width, "m_Width");
}
KELVO_INSTANTIATE_TRANSFER(Versioned)

template <class TransferFunction> void Shape::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Points, "m_Points");
}
KELVO_INSTANTIATE_TRANSFER(Shape)

template <class TransferFunction> void Indexed::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_A, "m_A");
    // The flagged field sits between two unflagged ones, so an index left out for it can be told
    // from theirs.
    transfer.Transfer(m_B, "m_B", kOptionalIndexFlag);
    transfer.Transfer(m_C, "m_C");
}
KELVO_INSTANTIATE_TRANSFER(Indexed)

template <class TransferFunction> void Linked::Transfer(TransferFunction& transfer) {
    // The visitor decides, and the whole call is skipped. Reader and writer have to agree, or
    // m_Value would be read from the place of m_Owner.
    if (!transfer.SkipsHierarchyLinks())
        transfer.Transfer(m_Owner, "m_Owner", kRecordedFlag10000 | kCollectReferencesFlag);
    transfer.Transfer(m_Value, "m_Value");
}
KELVO_INSTANTIATE_TRANSFER(Linked)

template <class TransferFunction> void Placed::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_A, "m_A");
    transfer.Transfer(m_Inner, "m_Inner");
    transfer.Transfer(m_List, "m_List");
    transfer.Transfer(m_Text, "m_Text");
}
KELVO_INSTANTIATE_TRANSFER(Placed)

template <class T>
template <class TransferFunction>
void Field<T>::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Value, "m_Value");
}
// The body is visible in this source file alone, so a type another one uses needs a line here or
// the link fails.
KELVO_INSTANTIATE_TRANSFER(Field<bool>)
KELVO_INSTANTIATE_TRANSFER(Field<int>)
KELVO_INSTANTIATE_TRANSFER(Field<float>)
KELVO_INSTANTIATE_TRANSFER(Field<std::string>)
KELVO_INSTANTIATE_TRANSFER(Field<std::vector<float>>)
KELVO_INSTANTIATE_TRANSFER(Field<std::vector<std::string>>)
KELVO_INSTANTIATE_TRANSFER(Field<std::vector<Vector3f>>)
typedef std::map<std::string, int> StringToInt;
// The comma in std::map<std::string, int> would split the macro argument in two, hence the
// typedef.
KELVO_INSTANTIATE_TRANSFER(Field<StringToInt>)
KELVO_INSTANTIATE_TRANSFER(Field<PPtr<Object>>)
KELVO_INSTANTIATE_TRANSFER(Field<long>)
KELVO_INSTANTIATE_TRANSFER(Field<unsigned long>)
KELVO_INSTANTIATE_TRANSFER(Field<unsigned int>)
KELVO_INSTANTIATE_TRANSFER(Field<unsigned short>)
KELVO_INSTANTIATE_TRANSFER(Field<short>)
KELVO_INSTANTIATE_TRANSFER(Field<unsigned char>)
KELVO_INSTANTIATE_TRANSFER(Field<signed char>)
KELVO_INSTANTIATE_TRANSFER(Field<char>)
KELVO_INSTANTIATE_TRANSFER(Field<double>)
KELVO_INSTANTIATE_TRANSFER(Field<Vector2f>)
KELVO_INSTANTIATE_TRANSFER(Field<Vector3f>)
KELVO_INSTANTIATE_TRANSFER(Field<std::vector<Vector2f>>)
KELVO_INSTANTIATE_TRANSFER(Field<std::vector<UInt8>>)

template <class TransferFunction> void Everything::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Basic, "m_Basic");
    transfer.Align();
    transfer.Transfer(m_Containers, "m_Containers");
    transfer.Transfer(m_Strings, "m_Strings");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Bytes, "m_Bytes");
    // Elements of one or two bytes can end off a wider boundary, so the stream is padded after
    // this vector and again after m_Shorts.
    transfer.Align();
    transfer.Transfer(m_Shorts, "m_Shorts");
    transfer.Align();
    transfer.Transfer(m_Doubles, "m_Doubles");
    transfer.Transfer(m_Vector2, "m_Vector2");
    transfer.Transfer(m_Vector4, "m_Vector4");
    transfer.Transfer(m_Rect, "m_Rect");
    transfer.Transfer(m_Matrix, "m_Matrix");
    transfer.Transfer(m_Points, "m_Points");
    transfer.Transfer(m_Rotations, "m_Rotations");
    transfer.Transfer(m_Tints, "m_Tints");
    transfer.Transfer(m_Colors, "m_Colors");
    transfer.Transfer(m_Pairs, "m_Pairs");
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Targets, "m_Targets");
    // The vector knows its own length, so locals stand in for the size and handle members that
    // Blob keeps. On reading, the call below replaces this size with the stored one.
    int size = static_cast<int>(m_Image.size());
    int handle = 0;
    transfer.TransferTypeless(&size, &handle, "m_Image");
    // The resize belongs between the two calls: the size is known by now, and resizing may move
    // the buffer whose address is taken next. Reading 5 bytes into an empty vector turns size from
    // 0 to 5, then makes room for 5.
    if (transfer.IsReading())
        m_Image.resize(static_cast<size_t>(size));
    // An empty vector's data() may or may not be null, so the empty case is pinned to null.
    transfer.TransferTypelessData(handle, 0, size, m_Image.empty() ? nullptr : m_Image.data());
    transfer.Transfer(m_After, "m_After");
}
KELVO_INSTANTIATE_TRANSFER(Everything)

template <class TransferFunction> void LayoutV1::Transfer(TransferFunction& transfer) {
    // The order differs from LayoutV2 on purpose: m_B is fifth here and first there, so position
    // cannot pair the fields and the names must.
    transfer.Transfer(m_Old, "m_Old");
    transfer.Transfer(m_A, "m_A");
    transfer.Transfer(m_Extra, "m_Extra");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_B, "m_B");
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Precise, "m_Precise");
    transfer.Transfer(m_List, "m_List");
    transfer.Transfer(m_Flag, "m_Flag");
}
KELVO_INSTANTIATE_TRANSFER(LayoutV1)
// Also written in the other byte order.
template void LayoutV1::Transfer(StreamedBinaryWrite<true>& transfer);

// m_Scale grows from a float to a Vector3f, m_Precise narrows from double to float and m_List
// widens its elements. The non-zero defaults of m_B, m_Scale and m_Missing tell a field that a
// read left alone from one it set to zero.
template <class TransferFunction> void LayoutV2::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_B, "m_B");
    transfer.Transfer(m_A, "m_A");
    transfer.Transfer(m_New, "m_New");
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Precise, "m_Precise");
    transfer.Transfer(m_List, "m_List");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Missing, "m_Missing");
    transfer.Transfer(m_Flag, "m_Flag");
}
KELVO_INSTANTIATE_TRANSFER(LayoutV2)

} // namespace fixture
