// Who may change an object, as its owner and DACL say, and the security descriptors the program
// gives what it creates: portable code over the bytes the system uses, so the host tests check
// the same rule the product applies to its change files and edit lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Access rights in an ACE that let a trustee change a file or folder, its contents or its rights:
// write (add a file), append (add a folder), write extended attributes, delete-child, write
// attributes, delete, WRITE_DAC, WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL. The right to write
// attributes is enough to set a reparse point, which would turn a copy or the record into a link
// to another file; extended attributes are part of what a file holds.
constexpr uint32_t CHANGE_RIGHTS =
    0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x40000000 | 0x10000000;

// The SIDs the rule trusts (S-1-5-32-544, S-1-5-18) and the one the folder lets read
// (S-1-5-32-545), as the system stores them.
extern const uint8_t ADMINISTRATORS_SID[16];
extern const uint8_t SYSTEM_SID[12];
extern const uint8_t USERS_SID[16];

// The length of the SID at sid, or 0 when room bytes do not hold a well-formed one.
size_t SidLength(const uint8_t* sid, size_t room);
// True for Administrators or SYSTEM.
bool IsAdministratorsOrSystem(const uint8_t* sid, size_t room);

// True when the ACL at acl (room bytes at least) gives no trustee but Administrators and SYSTEM a
// right of CHANGE_RIGHTS on the object itself: every ACE is an access-allowed or access-denied
// one (no callback, object or other kind, whose meaning depends on more than the ACE), deny ACEs
// take nothing away from the rule, and inherit-only ACEs do not apply to the object. False for a
// missing (null) or malformed ACL.
bool OnlyAdministratorsMayChange(const uint8_t* acl, size_t room);

// The protection a thing the program creates takes: full access for Administrators and SYSTEM,
// usersAccess (0: none) for Users, inherited by files and folders created within where inheritable.
struct Protection {
    uint32_t fullAccess;
    uint32_t usersAccess;
    bool inheritable;
};
constexpr uint32_t FOLDER_FULL_ACCESS = 0x1F01FF;   // FILE_ALL_ACCESS
constexpr uint32_t FOLDER_READ_ACCESS = 0x1200A9;   // read and execute
constexpr uint32_t MUTEX_FULL_ACCESS = 0x1F0001;    // MUTEX_ALL_ACCESS
constexpr size_t DESCRIPTOR_ROOM = 128;             // holds every descriptor below
// A self-relative security descriptor owned by Administrators. With protection, its DACL is
// protected (nothing inherited from the parent) and gives what protection says; without (null),
// it has no DACL, so that the object takes what its folder passes on. Gives its length; 0 when
// room is too small.
size_t MakeDescriptor(const Protection* protection, uint8_t* out, size_t room);
