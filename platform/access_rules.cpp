// The rule on owners and DACLs and the descriptors the program creates things with, over bytes.
#include "platform/access_rules.h"

#include <cstring>

const uint8_t ADMINISTRATORS_SID[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
const uint8_t SYSTEM_SID[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const uint8_t USERS_SID[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};

namespace {

constexpr uint8_t ACCESS_ALLOWED = 0;
constexpr uint8_t ACCESS_DENIED = 1;
constexpr uint8_t INHERIT_ONLY = 0x08;
constexpr uint8_t OBJECT_AND_CONTAINER_INHERIT = 0x03;
constexpr size_t ACL_HEADER = 8;
constexpr size_t ACE_HEADER = 8;  // type, flags, size, then the mask before the SID
constexpr size_t DESCRIPTOR_HEADER = 20;

unsigned Le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

bool SameSid(const uint8_t* sid, size_t room, const uint8_t* known, size_t knownLength) {
    return SidLength(sid, room) == knownLength && std::memcmp(sid, known, knownLength) == 0;
}

// Appends an access-allowed ACE; gives its length.
size_t PutAce(uint8_t* out, uint8_t flags, uint32_t mask, const uint8_t* sid, size_t sidLength) {
    out[0] = ACCESS_ALLOWED;
    out[1] = flags;
    Put16(out + 2, unsigned(ACE_HEADER + sidLength));
    Put32(out + 4, mask);
    std::memcpy(out + ACE_HEADER, sid, sidLength);
    return ACE_HEADER + sidLength;
}

}  // namespace

size_t SidLength(const uint8_t* sid, size_t room) {
    if (sid == nullptr || room < 8 || sid[0] != 1 || sid[1] > 15) return 0;
    size_t length = 8 + size_t(sid[1]) * 4;
    return length <= room ? length : 0;
}

bool IsAdministratorsOrSystem(const uint8_t* sid, size_t room) {
    return SameSid(sid, room, ADMINISTRATORS_SID, sizeof ADMINISTRATORS_SID) ||
           SameSid(sid, room, SYSTEM_SID, sizeof SYSTEM_SID);
}

bool OnlyAdministratorsMayChange(const uint8_t* acl, size_t room) {
    if (acl == nullptr || room < ACL_HEADER) return false;
    size_t size = Le16(acl + 2);
    if (size < ACL_HEADER || size > room) return false;
    size_t at = ACL_HEADER;
    for (unsigned count = Le16(acl + 4), i = 0; i < count; ++i) {
        if (size - at < ACE_HEADER) return false;
        const uint8_t* ace = acl + at;
        size_t aceSize = Le16(ace + 2);
        if (aceSize < ACE_HEADER || aceSize > size - at) return false;
        at += aceSize;
        if (ace[0] == ACCESS_DENIED) continue;
        if (ace[0] != ACCESS_ALLOWED) return false;
        if ((ace[1] & INHERIT_ONLY) != 0 || (Le32(ace + 4) & CHANGE_RIGHTS) == 0) continue;
        if (!IsAdministratorsOrSystem(ace + ACE_HEADER, aceSize - ACE_HEADER)) return false;
    }
    return true;
}

size_t MakeDescriptor(const Protection* protection, uint8_t* out, size_t room) {
    if (out == nullptr || room < DESCRIPTOR_ROOM) return 0;
    std::memset(out, 0, DESCRIPTOR_ROOM);
    out[0] = 1;  // revision
    // Self-relative; with a DACL, present and protected.
    Put16(out + 2, protection != nullptr ? 0x8000 | 0x1000 | 0x0004 : 0x8000);
    Put32(out + 4, DESCRIPTOR_HEADER);
    std::memcpy(out + DESCRIPTOR_HEADER, ADMINISTRATORS_SID, sizeof ADMINISTRATORS_SID);
    size_t used = DESCRIPTOR_HEADER + sizeof ADMINISTRATORS_SID;
    if (protection == nullptr) return used;
    Put32(out + 16, uint32_t(used));
    uint8_t* acl = out + used;
    uint8_t flags = protection->inheritable ? OBJECT_AND_CONTAINER_INHERIT : 0;
    size_t aclSize = ACL_HEADER;
    unsigned count = 0;
    aclSize += PutAce(acl + aclSize, flags, protection->fullAccess, ADMINISTRATORS_SID, sizeof ADMINISTRATORS_SID);
    aclSize += PutAce(acl + aclSize, flags, protection->fullAccess, SYSTEM_SID, sizeof SYSTEM_SID);
    count = 2;
    if (protection->usersAccess != 0) {
        aclSize += PutAce(acl + aclSize, flags, protection->usersAccess, USERS_SID, sizeof USERS_SID);
        ++count;
    }
    acl[0] = 2;  // ACL_REVISION
    Put16(acl + 2, unsigned(aclSize));
    Put16(acl + 4, count);
    return used + aclSize;
}
