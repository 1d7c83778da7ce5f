// The bytes of a GPT edit: an entry's attributes, and its type GUID for a change of type, written
// into the entry's array sector and the header of each copy, with both CRCs taken anew.
#include "core/gpt/gpt_edit_bytes.h"

#include <cstring>

#include "core/gpt/gpt_checks.h"
#include "core/gpt/gpt_fields.h"

namespace {

// The two sectors of one copy that change: the entry's sector of the array, then the header with
// both CRCs taken over the changed array.
void EditCopy(const GptCopy& copy, unsigned sectorSize, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
              GptSectorWrite* arraySector, GptSectorWrite* headerSector) {
    const size_t entryAt = size_t(index) * copy.entrySize;
    const size_t sectorAt = entryAt / sectorSize * sectorSize;
    arraySector->lba = copy.arrayLba + entryAt / sectorSize;
    std::memcpy(arraySector->bytes, copy.array + sectorAt, sectorSize);
    // Entry sizes are multiples of 128, which divides every sector size: the entry's first 128
    // bytes lie in this one sector.
    WriteLe64(arraySector->bytes + (entryAt - sectorAt) + GPT_ENTRY_ATTRIBUTES, attributes);
    if (typeGuid != nullptr) {
        std::memcpy(arraySector->bytes + (entryAt - sectorAt) + GPT_ENTRY_TYPE_GUID, typeGuid, GPT_GUID_SIZE);
    }

    // The array's CRC over the bytes as they will be: those before the changed sector, the
    // changed sector's share of the array, and those after it.
    const size_t arrayBytes = size_t(copy.entryCount) * copy.entrySize;
    const size_t sectorEnd = sectorAt + sectorSize < arrayBytes ? sectorAt + sectorSize : arrayBytes;
    uint32_t crc = Crc32(copy.array, sectorAt);
    crc = Crc32(arraySector->bytes, sectorEnd - sectorAt, crc);
    crc = Crc32(copy.array + sectorEnd, arrayBytes - sectorEnd, crc);

    headerSector->lba = copy.lba;
    std::memcpy(headerSector->bytes, copy.header, sectorSize);
    WriteLe32(headerSector->bytes + GPT_HEADER_ARRAY_CRC, crc);
    WriteLe32(headerSector->bytes + GPT_HEADER_CRC, HeaderCrc(headerSector->bytes, copy.headerSize));
}

// An attribute change where typeGuid is null, a change of type and attributes otherwise.
GptEditResult MakeEntryEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                            GptAttributeEdit* edit) {
    edit->sectorSize = disk.sectorSize;
    edit->count = 0;
    if (disk.problem != GptProblem::None || disk.listed != GptListed::Primary) return GptEditResult::NotEditable;
    const GptCopy& primary = disk.primary;
    const GptCopy& backup = disk.backup;
    // Both copies check and agree, so they hold the same entries, and the table has no problem;
    // the checks are not taken on trust here, since a write over the wrong sectors could not be
    // taken back. A layout fault counts as any other: the entry's sector is found by the layout.
    bool tableProblem = false;
    for (unsigned count : disk.table.count) tableProblem = tableProblem || count != 0;
    if (primary.faults != 0 || backup.faults != 0 || disk.differences != 0 || tableProblem ||
        primary.arraySectors == 0 || backup.arraySectors == 0 || primary.entryCount != backup.entryCount ||
        primary.entrySize != backup.entrySize || !IsEntrySizeRight(primary.entrySize)) {
        return GptEditResult::NotEditable;
    }
    if (index >= primary.entryCount) return GptEditResult::NoSuchEntry;
    const uint8_t* entry = primary.array + size_t(index) * primary.entrySize;
    if (!IsUsed(entry)) return GptEditResult::NoSuchEntry;
    bool sameType = typeGuid == nullptr || std::memcmp(entry + GPT_ENTRY_TYPE_GUID, typeGuid, GPT_GUID_SIZE) == 0;
    if (sameType && ReadLe64(entry + GPT_ENTRY_ATTRIBUTES) == attributes) return GptEditResult::Unchanged;

    EditCopy(backup, disk.sectorSize, index, typeGuid, attributes, &edit->sectors[0], &edit->sectors[1]);
    EditCopy(primary, disk.sectorSize, index, typeGuid, attributes, &edit->sectors[2], &edit->sectors[3]);
    edit->count = GPT_EDIT_SECTORS;
    return GptEditResult::Ready;
}

}  // namespace

GptEditResult MakeGptAttributeEdit(const GptDisk& disk, unsigned index, uint64_t attributes,
                                   GptAttributeEdit* edit) {
    return MakeEntryEdit(disk, index, nullptr, attributes, edit);
}

GptEditResult MakeGptTypeEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                              GptAttributeEdit* edit) {
    if (typeGuid == nullptr) {
        edit->sectorSize = disk.sectorSize;
        edit->count = 0;
        return GptEditResult::NoSuchEntry;
    }
    return MakeEntryEdit(disk, index, typeGuid, attributes, edit);
}
