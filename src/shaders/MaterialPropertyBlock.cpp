/*
 * Packs property records into a byte buffer and later replays them onto a sheet. The kind in each
 * record's header gives its size through GetRecordSize, which both the append and the walk rely on
 * to find where the next record starts. Bytes are copied in and out of typed records with memcpy.
 */
#include "shaders/MaterialPropertyBlock.h"

#include "shaders/Material.h"
#include "shaders/PropertySheet.h"

#include <cstring>

int MaterialPropertyBlock::GetRecordSize(SInt32 kind) {
    switch (kind) {
    case MaterialPropertyBase::kFloat:
        return sizeof(MaterialPropertyFloat);
    case MaterialPropertyBase::kVector:
        return sizeof(MaterialPropertyVector);
    case MaterialPropertyBase::kMatrix:
        return sizeof(MaterialPropertyMatrix);
    default:
        return 0;
    }
}

bool MaterialPropertyBlock::InternalAddProperty(const MaterialPropertyBase* record, int size) {
    if (!record)
        return false;
    // A size unlike the kind's would shrink the count or let the walk read past the records.
    MaterialPropertyBase header;
    std::memcpy(&header, record, sizeof(header));
    const int recordSize = GetRecordSize(header.kind);
    // The size is matched to the kind first, so the sum cannot overflow. With 120 bytes used a
    // vector of 24 still fits, ending at 144; with 132 used it is refused.
    if (recordSize == 0 || size != recordSize || m_UsedBytes + size > kBufferSize)
        return false;
    std::memcpy(m_Buffer + m_UsedBytes, record, size);
    m_UsedBytes += size;
    return true;
}

void MaterialPropertyBlock::ApplyToSheet(Tintora::PropertySheet& sheet) const {
    int offset = 0;
    while (offset < m_UsedBytes) {
        if (m_UsedBytes - offset < int(sizeof(MaterialPropertyBase)))
            return;
        const char* at = m_Buffer + offset;
        MaterialPropertyBase header;
        std::memcpy(&header, at, sizeof(header));
        const int size = GetRecordSize(header.kind);
        if (size == 0 || size > m_UsedBytes - offset)
            return;
        switch (header.kind) {
        case MaterialPropertyBase::kFloat: {
            MaterialPropertyFloat record;
            std::memcpy(&record, at, sizeof(record));
            sheet.SetFloat(record.name, record.value);
            break;
        }
        case MaterialPropertyBase::kVector: {
            MaterialPropertyVector record;
            std::memcpy(&record, at, sizeof(record));
            sheet.SetVector(record.name, record.value);
            break;
        }
        // Only matrices get here, since an unknown kind has size 0 and ended the walk above.
        default: {
            MaterialPropertyMatrix record;
            std::memcpy(&record, at, sizeof(record));
            sheet.SetMatrix(record.name, record.value);
            break;
        }
        }
        offset += size;
    }
}

void MaterialPropertyBlock::ApplyToMaterial(Kelvo::Material& material) const {
    // Writes to the sheet only: the material's saved values are untouched, and the block's values
    // stay in the sheet until they are overwritten or it is rebuilt.
    ApplyToSheet(*material.GetProperties());
}
