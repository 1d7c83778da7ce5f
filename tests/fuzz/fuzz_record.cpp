// Fuzz target: arbitrary bytes as one change-record line, as a whole record (its undo candidates
// and its letters due) and as a listed sector with the changes a fresh read might show; and a line
// made of the bytes' fields, written and read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/changes/change_record.h"
#include "core/changes/disk_guard.h"
#include "core/changes/due_letters.h"
#include "core/changes/write_cycle.h"

static void Check(bool condition) {
    if (!condition) std::abort();
}

static std::string Formatted(const ChangeLine& line) {
    char out[CHANGE_LINE_SIZE];
    size_t length = FormatChangeLine(line, out, sizeof out);
    Check(length < sizeof out && out[length] == '\0');
    return std::string(out, length);
}

// What parses is exactly what the writer makes of it: the grammar has one spelling per line.
static void CheckLine(const std::vector<char>& text) {
    ChangeLine line;
    if (!ParseChangeLine(text.data(), text.size(), &line)) return;
    size_t length = text.size();
    if (length > 0 && text[length - 1] == '\r') --length;
    Check(Formatted(line) == std::string(text.data(), length));
}

// Every candidate is a change the record holds as a line of its own, no name comes twice, and
// there are never more than asked for.
static void CheckRecord(const std::vector<char>& record, bool cut) {
    UndoCandidate out[4];
    unsigned count = ListUndoCandidates(record.data(), record.size(), cut, out, 4);
    Check(count <= 4);
    std::string text(record.begin(), record.end());
    for (unsigned i = 0; i < count; ++i) {
        const ChangeLine& change = out[i].change;
        Check(change.event == ChangeEvent::Pending && change.undoes[0] == '\0');
        std::string line = Formatted(change);
        Check(!line.empty() && text.find(line) != std::string::npos);
        for (unsigned j = 0; j < i; ++j) Check(std::strcmp(out[j].change.copy, change.copy) != 0);
    }
}

// Every due letter names a show the record holds as a line of its own, with a letter and bytes.
static void CheckDues(const std::vector<char>& record, bool cut) {
    DueLetter out[4];
    unsigned count = ListDueLetters(record.data(), record.size(), cut, out, 4);
    Check(count <= 4);
    std::string text(record.begin(), record.end());
    for (unsigned i = 0; i < count; ++i) {
        Check(out[i].change.event == ChangeEvent::Pending && out[i].change.kind != ChangeKind::Release);
        Check(out[i].letter >= 'A' && out[i].letter <= 'Z' && out[i].at.length != 0);
        std::string line = Formatted(out[i].change);
        Check(!line.empty() && text.find(line) != std::string::npos);
    }
}

// A line of fields from the bytes: whatever the writer takes, the reader gives back the same.
static void CheckMadeLine(FuzzedDataProvider& input) {
    ChangeLine line = {};
    line.event = static_cast<ChangeEvent>(input.ConsumeIntegralInRange<int>(0, 3));
    line.when.year = input.ConsumeIntegralInRange<unsigned>(0, 10000);
    line.when.month = input.ConsumeIntegralInRange<unsigned>(0, 13);
    line.when.day = input.ConsumeIntegralInRange<unsigned>(0, 32);
    line.when.hour = input.ConsumeIntegralInRange<unsigned>(0, 24);
    line.when.minute = input.ConsumeIntegralInRange<unsigned>(0, 60);
    line.when.second = input.ConsumeIntegralInRange<unsigned>(0, 60);
    std::string copy = input.ConsumeRandomLengthString(COPY_NAME_SIZE + 4);
    std::strncpy(line.copy, copy.c_str(), COPY_NAME_SIZE - 1);
    line.drive = input.ConsumeIntegralInRange<unsigned>(0, 16);
    line.identity.hasLength = input.ConsumeBool();
    line.identity.length = input.ConsumeIntegral<uint64_t>();
    line.identity.hasModel = input.ConsumeBool();
    std::string model = input.ConsumeRandomLengthString(DISK_TEXT_SIZE + 4);
    std::memcpy(line.identity.model, model.data(), model.size() < DISK_TEXT_SIZE ? model.size() : DISK_TEXT_SIZE);
    line.identity.hasSerial = input.ConsumeBool();
    std::string serial = input.ConsumeRandomLengthString(DISK_TEXT_SIZE - 1);
    std::strncpy(line.identity.serial, serial.c_str(), DISK_TEXT_SIZE - 1);
    line.kind = static_cast<ChangeKind>(input.ConsumeIntegralInRange<int>(0, 4));
    line.entry = input.ConsumeIntegralInRange<unsigned>(0, 4);
    line.oldCode = input.ConsumeIntegral<uint8_t>();
    line.newCode = input.ConsumeIntegral<uint8_t>();
    std::string undoes = input.ConsumeRandomLengthString(COPY_NAME_SIZE - 1);
    std::strncpy(line.undoes, undoes.c_str(), COPY_NAME_SIZE - 1);
    line.copySize = input.PickValueInArray({512u, 4096u, 1024u});
    line.copyCrc = input.ConsumeIntegral<uint32_t>();
    std::string change = input.ConsumeRandomLengthString(COPY_NAME_SIZE - 1);
    std::strncpy(line.change, change.c_str(), COPY_NAME_SIZE - 1);
    line.partition = input.ConsumeIntegralInRange<unsigned>(0, 1025);
    line.sector = input.ConsumeIntegral<uint64_t>();
    line.oldAttributes = input.ConsumeIntegral<uint64_t>();
    line.newAttributes = input.ConsumeIntegral<uint64_t>();
    line.writtenCrc = input.ConsumeIntegral<uint32_t>();
    // Last, so that the seeds made before these fields keep their meaning.
    std::string volume = input.ConsumeRandomLengthString(VOLUME_NAME_SIZE + 2);
    std::strncpy(line.volume, volume.c_str(), VOLUME_NAME_SIZE - 1);
    line.letter = input.ConsumeIntegral<char>();
    // Last again, for the same reason: a change of type and its two GUIDs.
    line.typeChange = input.ConsumeBool();
    for (uint8_t& byte : line.oldType) byte = input.ConsumeIntegral<uint8_t>();
    for (uint8_t& byte : line.newType) byte = input.ConsumeIntegral<uint8_t>();
    // Last again: how many sectors a restore writes; a letter left due or settled, with the bytes
    // of its partition.
    line.parts = input.ConsumeIntegralInRange<unsigned>(0, CYCLE_SECTOR_LIMIT + 1);
    if (input.ConsumeBool()) line.event = input.ConsumeBool() ? ChangeEvent::Due : ChangeEvent::Given;
    line.at = DiskRange{input.ConsumeIntegral<uint64_t>(), input.ConsumeIntegral<uint64_t>()};
    // Last again: the partitions a restore hid.
    line.hideCount = input.ConsumeIntegralInRange<unsigned>(0, LINE_HIDE_LIMIT + 1);
    for (unsigned i = 0; i < line.hideCount && i < LINE_HIDE_LIMIT; ++i) {
        HiddenPartition& hide = line.hides[i];
        hide.kind = input.ConsumeBool() ? ChangeKind::GptAttributes : ChangeKind::Rewrite;
        hide.place = input.ConsumeIntegralInRange<unsigned>(0, 1025);
        hide.sector = input.ConsumeBool() ? 0 : input.ConsumeIntegral<uint64_t>();
        hide.at = DiskRange{input.ConsumeIntegral<uint64_t>(), input.ConsumeIntegral<uint64_t>()};
        std::string name = input.ConsumeBool() ? std::string("\\\\?\\Volume{5e1f0001-0000-4000-8000-00000000abcd}\\")
                                               : input.ConsumeRandomLengthString(VOLUME_NAME_SIZE + 2);
        std::strncpy(hide.volume, name.c_str(), VOLUME_NAME_SIZE - 1);
        hide.letter = input.ConsumeIntegral<char>();
    }

    std::string text = Formatted(line);
    if (text.empty()) return;
    std::vector<char> exact(text.begin(), text.end());
    ChangeLine parsed;
    Check(ParseChangeLine(exact.data(), exact.size(), &parsed));
    Check(parsed.event == line.event && std::strcmp(parsed.copy, line.copy) == 0);
    Check(parsed.when.year == line.when.year && parsed.when.second == line.when.second);
    if (line.event == ChangeEvent::Pending) {
        Check(parsed.drive == line.drive && parsed.kind == line.kind && parsed.copySize == line.copySize &&
              parsed.copyCrc == line.copyCrc && std::strcmp(parsed.undoes, line.undoes) == 0);
        Check(std::strcmp(parsed.volume, line.volume) == 0 && parsed.letter == line.letter);
        Check(parsed.identity.hasLength == line.identity.hasLength);
        Check(parsed.identity.hasModel == line.identity.hasModel);
        Check(parsed.identity.hasSerial == line.identity.hasSerial);
        if (line.identity.hasLength) Check(parsed.identity.length == line.identity.length);
        if (line.identity.hasModel) Check(std::strcmp(parsed.identity.model, line.identity.model) == 0);
        if (line.identity.hasSerial) Check(std::strcmp(parsed.identity.serial, line.identity.serial) == 0);
        if (line.kind == ChangeKind::Rewrite) {
            Check(parsed.entry == line.entry && parsed.oldCode == line.oldCode && parsed.newCode == line.newCode &&
                  parsed.sector == line.sector);
        }
        if (line.kind == ChangeKind::GptAttributes) {
            Check(std::strcmp(parsed.change, line.change) == 0 && parsed.partition == line.partition &&
                  parsed.sector == line.sector && parsed.oldAttributes == line.oldAttributes &&
                  parsed.newAttributes == line.newAttributes && parsed.writtenCrc == line.writtenCrc);
            Check(parsed.typeChange == line.typeChange);
            if (line.typeChange) {
                Check(std::memcmp(parsed.oldType, line.oldType, sizeof line.oldType) == 0 &&
                      std::memcmp(parsed.newType, line.newType, sizeof line.newType) == 0);
            }
        }
        if (line.kind == ChangeKind::Restore) {
            Check(std::strcmp(parsed.change, line.change) == 0 && parsed.sector == line.sector &&
                  parsed.parts == line.parts && parsed.parts >= 1 && parsed.parts <= CYCLE_SECTOR_LIMIT &&
                  parsed.writtenCrc == line.writtenCrc);
        }
        Check(parsed.hideCount == line.hideCount && parsed.hideCount <= LINE_HIDE_LIMIT);
        for (unsigned i = 0; i < parsed.hideCount; ++i) {
            const HiddenPartition& a = parsed.hides[i];
            const HiddenPartition& b = line.hides[i];
            Check(a.kind == b.kind && a.place == b.place && a.sector == b.sector && a.at.offset == b.at.offset &&
                  a.at.length == b.at.length && std::strcmp(a.volume, b.volume) == 0 && a.letter == b.letter);
        }
    }
    if (line.event == ChangeEvent::Due) {
        Check(parsed.letter == line.letter && parsed.at.offset == line.at.offset && parsed.at.length == line.at.length);
    }
    if (line.event == ChangeEvent::Given) Check(parsed.letter == line.letter && std::strcmp(parsed.volume, line.volume) == 0);
    Check(Formatted(parsed) == text);
}

// The fields that may differ, as the boot-sector layouts give them, worked out apart from the
// guard's own code.
static bool MayDiffer(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i, bool allowNewSignature) {
    auto both = [&](auto test) { return test(a) && test(b); };
    if (i == 0x25 && both([](const std::vector<uint8_t>& s) { return s[0x26] == 0x29; })) return true;
    auto fat32 = [](const std::vector<uint8_t>& s) { return s[0x16] == 0 && s[0x17] == 0 && s[0x42] == 0x29; };
    if (i == 0x41 && both(fat32)) return true;
    if ((i == 0x6A || i == 0x6B || i == 0x70) &&
        both([](const std::vector<uint8_t>& s) { return std::memcmp(&s[3], "EXFAT   ", 8) == 0; })) {
        return true;
    }
    return allowNewSignature && i >= 0x1B8 && i < 0x1BC && a[0x1B8] == 0 && a[0x1B9] == 0 && a[0x1BA] == 0 &&
           a[0x1BB] == 0;
}

// A listed sector from the first bytes and a fresh one that differs where the rest of the input
// says, both exactly size bytes long.
static void CheckSectors(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const unsigned sectorSize = (data[0] & 1) ? 4096 : 512;
    const bool allow = (data[0] & 2) != 0;
    size_t listedBytes = size - 1 < 512 ? size - 1 : 512;
    std::vector<uint8_t> listed(sectorSize, 0);
    std::memcpy(listed.data(), data + 1, listedBytes);
    std::vector<uint8_t> fresh = listed;
    for (size_t at = 1 + listedBytes; at + 3 <= size; at += 3) {
        size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % sectorSize;
        fresh[offset] = data[at + 2];
    }
    bool expected = true;
    for (size_t i = 0; i < sectorSize; ++i) {
        if (listed[i] != fresh[i] && !MayDiffer(listed, fresh, i, allow)) expected = false;
    }
    Check(SameDiskSector(listed.data(), fresh.data(), sectorSize, allow) == expected);
    Check(SameDiskSector(listed.data(), listed.data(), sectorSize, allow));
    if (!allow) Check(SameDiskSector(fresh.data(), listed.data(), sectorSize) == expected);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the input's bytes on the heap, so that a read past them is caught.
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    CheckLine(text);
    CheckRecord(text, size > 0 && (data[0] & 1) != 0);
    CheckDues(text, size > 0 && (data[0] & 1) != 0);
    FuzzedDataProvider input(data, size);
    CheckMadeLine(input);
    CheckSectors(data, size);
    return 0;
}
