// Who may change an object by its owner and DACL, over crafted ACLs, and the descriptors the
// program creates its folder, files and edit lock with.
#include "platform/access_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<uint8_t> ADMINISTRATORS(ADMINISTRATORS_SID, ADMINISTRATORS_SID + 16);
const std::vector<uint8_t> SYSTEM(SYSTEM_SID, SYSTEM_SID + 12);
const std::vector<uint8_t> USERS(USERS_SID, USERS_SID + 16);
const std::vector<uint8_t> EVERYONE = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const std::vector<uint8_t> AUTHENTICATED_USERS = {1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0};
const std::vector<uint8_t> CREATOR_OWNER = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
// S-1-5-21-1-2-3-1001: the user who ran the program.
const std::vector<uint8_t> A_USER = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0,
                                     2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};

struct Ace {
    uint8_t type;
    uint8_t flags;
    uint32_t mask;
    std::vector<uint8_t> sid;
};

std::vector<uint8_t> Acl(const std::vector<Ace>& aces) {
    std::vector<uint8_t> acl(8, 0);
    acl[0] = 2;
    for (const Ace& ace : aces) {
        size_t size = 8 + ace.sid.size();
        acl.push_back(ace.type);
        acl.push_back(ace.flags);
        acl.push_back(uint8_t(size));
        acl.push_back(uint8_t(size >> 8));
        for (int shift = 0; shift < 32; shift += 8) acl.push_back(uint8_t(ace.mask >> shift));
        acl.insert(acl.end(), ace.sid.begin(), ace.sid.end());
    }
    acl[2] = uint8_t(acl.size());
    acl[3] = uint8_t(acl.size() >> 8);
    acl[4] = uint8_t(aces.size());
    return acl;
}

constexpr uint8_t ALLOW = 0;
constexpr uint8_t DENY = 1;
constexpr uint8_t INHERIT_ONLY = 0x08 | 0x03;
constexpr uint32_t FULL = 0x1F01FF;
constexpr uint32_t READ = 0x1200A9;

}  // namespace

TEST(AccessRules, OnlyAdministratorsAndSystemMayChange) {
    const Ace admins = {ALLOW, 3, FULL, ADMINISTRATORS};
    const Ace system = {ALLOW, 3, FULL, SYSTEM};
    const struct {
        const char* name;
        std::vector<Ace> aces;
        bool protectedObject;
    } cases[] = {
        {"the program's own", {admins, system, {ALLOW, 3, READ, USERS}}, true},
        {"nobody at all", {}, true},
        {"everyone may read", {admins, {ALLOW, 0, READ, EVERYONE}}, true},
        {"users may add a file", {admins, {ALLOW, 0, READ | 0x2, USERS}}, false},
        {"users may append", {admins, {ALLOW, 0, 0x4, USERS}}, false},
        {"users may delete a child", {admins, {ALLOW, 0, 0x40, USERS}}, false},
        {"users may delete", {admins, {ALLOW, 0, 0x10000, USERS}}, false},
        {"everyone may change the DACL", {{ALLOW, 0, 0x40000, EVERYONE}}, false},
        {"authenticated users may take it", {{ALLOW, 0, 0x80000, AUTHENTICATED_USERS}}, false},
        {"the user has GENERIC_WRITE", {{ALLOW, 0, 0x40000000, A_USER}}, false},
        {"creator owner has GENERIC_ALL", {{ALLOW, 0, 0x10000000, CREATOR_OWNER}}, false},
        {"the profile's full control", {admins, system, {ALLOW, 0x10, FULL, A_USER}}, false},
        {"a write given only to what is created within", {admins, {ALLOW, INHERIT_ONLY, FULL, CREATOR_OWNER}}, true},
        {"users denied writing", {admins, {DENY, 0, FULL, USERS}}, true},
        {"a deny does not take back an allow", {{DENY, 0, 0x2, USERS}, {ALLOW, 0, 0x2, USERS}}, false},
        {"users may write attributes", {admins, {ALLOW, 0, 0x100, USERS}}, false},
        {"users may write extended attributes", {admins, {ALLOW, 0, 0x10, USERS}}, false},
        {"users may read attributes and extended attributes", {admins, {ALLOW, 0, 0x80 | 0x8, USERS}}, true},
        {"a callback ACE", {admins, {9, 0, READ, USERS}}, false},
        {"an object ACE", {admins, {5, 0, READ, USERS}}, false},
        {"a denying callback ACE", {admins, {10, 0, FULL, USERS}}, false},
        {"a compound ACE", {admins, {4, 0, READ, USERS}}, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> acl = Acl(c.aces);
        EXPECT_EQ(OnlyAdministratorsMayChange(acl.data(), acl.size()), c.protectedObject) << c.name;
    }
    EXPECT_FALSE(OnlyAdministratorsMayChange(nullptr, 0)) << "a NULL DACL lets everyone do anything";
}

TEST(AccessRules, MalformedAclsAreRefused) {
    std::vector<uint8_t> good = Acl({{ALLOW, 0, FULL, ADMINISTRATORS}});
    ASSERT_TRUE(OnlyAdministratorsMayChange(good.data(), good.size()));
    EXPECT_FALSE(OnlyAdministratorsMayChange(good.data(), good.size() - 1)) << "longer than given";
    std::vector<uint8_t> moreAces = good;
    moreAces[4] = 2;  // a second ACE beyond the ACL's size
    EXPECT_FALSE(OnlyAdministratorsMayChange(moreAces.data(), moreAces.size()));
    std::vector<uint8_t> shortAce = good;
    shortAce[8 + 2] = 4;  // an ACE smaller than its header
    EXPECT_FALSE(OnlyAdministratorsMayChange(shortAce.data(), shortAce.size()));
    std::vector<uint8_t> users = Acl({{ALLOW, 0, FULL, USERS}});
    users[8 + 8 + 1] = 3;  // the SID says it runs past its ACE
    EXPECT_FALSE(OnlyAdministratorsMayChange(users.data(), users.size()));
}

TEST(AccessRules, OwnersTrustedAreAdministratorsAndSystem) {
    EXPECT_TRUE(IsAdministratorsOrSystem(ADMINISTRATORS.data(), ADMINISTRATORS.size()));
    EXPECT_TRUE(IsAdministratorsOrSystem(SYSTEM.data(), SYSTEM.size()));
    for (const auto& sid : {USERS, EVERYONE, A_USER, CREATOR_OWNER}) {
        EXPECT_FALSE(IsAdministratorsOrSystem(sid.data(), sid.size()));
    }
    EXPECT_FALSE(IsAdministratorsOrSystem(ADMINISTRATORS.data(), 12)) << "cut";
    EXPECT_FALSE(IsAdministratorsOrSystem(nullptr, 0));
}

// What the program creates passes its own rule, and only administrators may use its edit lock.
TEST(AccessRules, DescriptorsTheProgramCreatesWith) {
    const Protection folder = {FOLDER_FULL_ACCESS, FOLDER_READ_ACCESS, true};
    const Protection lock = {MUTEX_FULL_ACCESS, 0, false};
    uint8_t out[DESCRIPTOR_ROOM];
    for (const Protection* protection : {&folder, &lock}) {
        size_t length = MakeDescriptor(protection, out, sizeof out);
        ASSERT_GT(length, 20u);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[2] | out[3] << 8, 0x9004) << "self-relative, DACL present and protected";
        size_t owner = out[4] | out[5] << 8;
        size_t dacl = out[16] | out[17] << 8;
        EXPECT_TRUE(IsAdministratorsOrSystem(out + owner, length - owner));
        EXPECT_TRUE(OnlyAdministratorsMayChange(out + dacl, length - dacl));
        EXPECT_EQ(out[dacl + 4], protection->usersAccess != 0 ? 3 : 2) << "ACEs";
        EXPECT_EQ(out[dacl + 8 + 1], protection->inheritable ? 3 : 0) << "inherited by files and folders within";
        EXPECT_EQ(size_t(out[dacl + 2] | out[dacl + 3] << 8), length - dacl);
    }
    // A file's: owned by Administrators, no DACL of its own, so it takes the folder's.
    size_t length = MakeDescriptor(nullptr, out, sizeof out);
    ASSERT_EQ(length, 36u);
    EXPECT_EQ(out[2] | out[3] << 8, 0x8000);
    EXPECT_TRUE(IsAdministratorsOrSystem(out + 20, 16));
    EXPECT_EQ(MakeDescriptor(&folder, out, DESCRIPTOR_ROOM - 1), 0u);
}
