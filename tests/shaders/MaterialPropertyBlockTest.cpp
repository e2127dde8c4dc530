// Material property blocks: records added within the fixed buffer, sizes checked against their
// kind, and applied to a sheet in the order they were added.
#include "shaders/MaterialPropertyBlock.h"
#include "shaders/PropertySheet.h"

#include <gtest/gtest.h>

namespace {

using namespace Tintora;

MaterialPropertyFloat FloatRecord(const char* name, float value) {
    MaterialPropertyFloat r;
    r.name = Property(name);
    r.kind = MaterialPropertyBase::kFloat;
    r.value = value;
    return r;
}

MaterialPropertyVector VectorRecord(const char* name, float x, float y, float z, float w) {
    MaterialPropertyVector r;
    r.name = Property(name);
    r.kind = MaterialPropertyBase::kVector;
    r.value[0] = x;
    r.value[1] = y;
    r.value[2] = z;
    r.value[3] = w;
    return r;
}

MaterialPropertyMatrix MatrixRecord(const char* name, float base) {
    MaterialPropertyMatrix r;
    r.name = Property(name);
    r.kind = MaterialPropertyBase::kMatrix;
    for (int i = 0; i < 16; ++i)
        r.value[i] = base + float(i);
    return r;
}

template <class Record> bool Add(MaterialPropertyBlock& block, const Record& record) {
    return block.InternalAddProperty(&record, int(sizeof(Record)));
}

TEST(MaterialPropertyBlockTest, EachKindFillsTheBufferAndTheNextRecordIsRefused) {
    struct Case {
        int kind, fits;
    } const cases[] = {{MaterialPropertyBase::kFloat, 12},
                       {MaterialPropertyBase::kVector, 6},
                       {MaterialPropertyBase::kMatrix, 2}};
    const MaterialPropertyFloat f = FloatRecord("_BlockF", 1);
    const MaterialPropertyVector v = VectorRecord("_BlockV", 1, 2, 3, 4);
    const MaterialPropertyMatrix m = MatrixRecord("_BlockM", 0);
    for (const Case& c : cases) {
        MaterialPropertyBlock block;
        auto addOwnKind = [&] {
            return c.kind == 0 ? Add(block, f) : c.kind == 1 ? Add(block, v) : Add(block, m);
        };
        for (int i = 0; i < c.fits; ++i)
            ASSERT_TRUE(addOwnKind()) << c.kind << " " << i;
        EXPECT_EQ(block.GetUsedBytes(), 144) << c.kind;
        EXPECT_FALSE(Add(block, f)) << c.kind;
        EXPECT_FALSE(Add(block, v)) << c.kind;
        EXPECT_FALSE(Add(block, m)) << c.kind;
        EXPECT_EQ(block.GetUsedBytes(), 144) << c.kind;
        block.Clear();
        EXPECT_EQ(block.GetUsedBytes(), 0);
        EXPECT_TRUE(Add(block, m));
    }
}

TEST(MaterialPropertyBlockTest, ARecordWhoseSizeIsNotThatOfItsKindIsRefused) {
    MaterialPropertyMatrix record = MatrixRecord("_BlockSize", 0);
    struct Case {
        int kind, size;
    } const cases[] = {{0, 24}, {0, 72}, {0, 8},  {0, 0},   {0, -12}, {1, 12}, {1, 72},
                       {2, 12}, {2, 24}, {2, 144}, {3, 12}, {-1, 12}, {2, -72}};
    MaterialPropertyBlock block;
    ASSERT_TRUE(Add(block, FloatRecord("_BlockSizeFirst", 1)));
    for (const Case& c : cases) {
        record.kind = c.kind;
        EXPECT_FALSE(block.InternalAddProperty(&record, c.size)) << c.kind << " " << c.size;
        EXPECT_EQ(block.GetUsedBytes(), 12) << c.kind << " " << c.size;
    }
    EXPECT_FALSE(block.InternalAddProperty(nullptr, 12));
    // What is in the block still applies alone.
    PropertySheet sheet;
    block.ApplyToSheet(sheet);
    EXPECT_EQ(sheet.GetFloats().size(), 1u);
    EXPECT_TRUE(sheet.GetVectors().empty());
    EXPECT_TRUE(sheet.GetMatrices().empty());
}

TEST(MaterialPropertyBlockTest, RecordsApplyInTheOrderTheyWereAdded) {
    // A float, a vector and a matrix of one name each reach their own kind.
    MaterialPropertyBlock block;
    ASSERT_TRUE(Add(block, FloatRecord("_Applied", 0.5f)));
    ASSERT_TRUE(Add(block, VectorRecord("_Applied", 1, 2, 3, 4)));
    ASSERT_TRUE(Add(block, MatrixRecord("_Applied", 10)));
    PropertySheet sheet;
    block.ApplyToSheet(sheet);
    EXPECT_EQ(sheet.GetFloat(Property("_Applied")), 0.5f);
    EXPECT_EQ(sheet.GetVector(Property("_Applied")).w, 4.0f);
    ASSERT_NE(sheet.GetMatrix(Property("_Applied")), nullptr);
    EXPECT_EQ((*sheet.GetMatrix(Property("_Applied")))[15], 25.0f);

    // A matrix writes its rows as vectors: whichever of the row and the vector of that row's
    // name comes later wins. A later float of a name wins over an earlier one.
    for (bool matrixFirst : {true, false}) {
        MaterialPropertyBlock ordered;
        if (matrixFirst) {
            ASSERT_TRUE(Add(ordered, MatrixRecord("_Ordered", 0)));
        }
        ASSERT_TRUE(Add(ordered, VectorRecord("_Ordered_0", 7, 7, 7, 7)));
        if (!matrixFirst) {
            ASSERT_TRUE(Add(ordered, MatrixRecord("_Ordered", 0)));
        }
        ASSERT_TRUE(Add(ordered, FloatRecord("_OrderedF", 1)));
        ASSERT_TRUE(Add(ordered, FloatRecord("_OrderedF", 2)));
        // A copy holds the buffer and the count.
        const MaterialPropertyBlock copy = ordered;
        ordered.Clear();
        PropertySheet target;
        target.SetFloat(Property("_OrderedF"), 9);
        copy.ApplyToSheet(target);
        // Row 0 of the counting matrix is (0, 4, 8, 12).
        EXPECT_EQ(target.GetVector(Property("_Ordered_0")).y, matrixFirst ? 7.0f : 4.0f);
        EXPECT_EQ(target.GetFloat(Property("_OrderedF")), 2.0f);
    }

    // Applying leaves the block as it was.
    PropertySheet again;
    block.ApplyToSheet(again);
    EXPECT_EQ(block.GetUsedBytes(), 12 + 24 + 72);
    EXPECT_EQ(again.GetFloat(Property("_Applied")), 0.5f);
}

} // namespace
