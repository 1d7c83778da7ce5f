// A stand-in for the disk and volume system calls, behaving as Windows documents them, put into the
// test program's import table so that the product's own platform code runs over it unchanged.
//
// Wine answers no disk query and has no volumes; under this stand-in a test can give the product
// disks with 512- or 4096-byte sectors, mounted volumes that refuse writes until locked, programs
// that hold a volume or a disk open, write-protected disks and flushes that fail. The stand-in
// owns only "\\.\PHYSICALDRIVEn" for the disks it models, the volume names it hands out and the
// handles it created; every other call goes to the real function, so files, Wine's drive images
// and the dialog keep working. Its disks live in memory, never in a drive image. A few files a
// test names stay real files, with what Wine does not show added: a reparse point, the writes and
// flushes they get, a flush that fails.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct DiskModel {
    unsigned number;             // the n of PHYSICALDRIVE<n>
    std::vector<uint8_t> start;  // the first bytes of the disk; everything after reads as zeros
    uint64_t size;               // bytes; a whole number of logical sectors
    unsigned logicalSector;      // 512 or 4096; transfers must be whole sectors at sector offsets
    bool answersGeometry;        // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX
    bool answersAlignment;       // IOCTL_STORAGE_QUERY_PROPERTY, StorageAccessAlignmentProperty
    bool writeProtected;         // every write fails with ERROR_WRITE_PROTECT
    bool flushFails;             // FlushFileBuffers gives FALSE
    bool answersLength = true;   // IOCTL_DISK_GET_LENGTH_INFO
    // IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceProperty: a STORAGE_DEVICE_DESCRIPTOR with the
    // texts below as the device gives them (padded with spaces, say); an empty text is none
    // (offset 0). The texts follow rawPropertiesLength bytes of bus data, so that a long one
    // pushes them past what a caller's buffer holds.
    bool answersDevice = true;
    std::string vendor = "ATA     ";
    std::string product = "STANDIN DISK    ";
    std::string serial = "";       // Disk() gives "  STANDIN<number>  "
    unsigned busType = 11;         // BusTypeSata
    bool removable = false;
    unsigned rawPropertiesLength = 0;
    // Transfers into a buffer whose address has any of these bits set fail with
    // ERROR_INVALID_PARAMETER, as card readers that need aligned buffers do.
    uintptr_t alignmentMask = 0;
    // A reader without media: it opens and gives its device descriptor, but every transfer, the
    // geometry, length and alignment queries and the flush fail with ERROR_NOT_READY.
    bool noMedia = false;
    // Every write fails with this error where it is not 0: ERROR_ACCESS_DENIED from security
    // software that guards disk sectors, ERROR_DEVICE_NOT_CONNECTED from a disk pulled out.
    DWORD writeError = 0;
    // Every read fails with this error where it is not 0.
    DWORD readError = 0;
};
// A disk of 64 MB that answers every query.
DiskModel Disk(unsigned number, std::vector<uint8_t> start, unsigned logicalSector = 512);

struct VolumeExtent {
    unsigned disk;
    uint64_t offset;
    uint64_t length;
};

// Puts the stand-in, and those of windows_standin_system.h, into the import table of the running
// program; once is enough, later calls do nothing. False when an entry could not be replaced.
bool Install();
// Forgets every disk, volume, modelled file, handle, call and sleep, and what
// windows_standin_system.h was told.
void Reset();

// A disk under a number already modelled replaces it, as when a disk is unplugged and another
// takes its number: its bytes and what it says of itself are the new disk's.
void AddDisk(const DiskModel& disk);
// A mounted volume; gives its number (1, 2, ...), which the record names it by ("vol1").
unsigned AddVolume(const std::vector<VolumeExtent>& extents);
// Mounts the volume at root (with its backslash, such as L"E:\\"): GetVolumePathNameW of a path
// under it gives root, GetVolumeNameForVolumeMountPointW of root the volume's name,
// GetVolumePathNamesForVolumeNameW of that name root, and with pageFile, root + "pagefile.sys"
// exists for GetFileAttributesW.
void MountVolume(unsigned volume, const std::wstring& root, bool pageFile = false);
// Drive letters and folder mount points, and volumes that come after a refresh: what a hide and a
// show do to them. A root of three characters ("E:\\") is a drive letter, one longer a folder.
//
// Another mount point for the volume, after those it has (a folder, such as L"C:\\mnt\\data\\").
void AddMountPoint(unsigned volume, const std::wstring& root);
std::vector<std::wstring> MountPointsOf(unsigned volume);
// The volume is not listed now (as a hidden partition's is not); after the next
// IOCTL_DISK_UPDATE_PROPERTIES of its disk it is listed from the searches-th volume-list search on
// (0: the first; ARRIVES_NEVER: never), mounted at ownLetter (L"" for none) by the mount manager
// unless it holds a "no letter" entry for it or another volume has that letter.
constexpr unsigned ARRIVES_NEVER = ~0u;
void SetArrival(unsigned volume, unsigned searches, const std::wstring& ownLetter);
// The mount manager's "no letter" entry: DeleteVolumeMountPointW of a volume's letter makes one,
// SetVolumeMountPointW of a letter ends it.
bool HasNoLetterEntry(unsigned volume);
void SetNoLetterEntry(unsigned volume, bool held);
// The letters other devices hold (bit 0 for A:), which GetLogicalDrives adds to the stand-in's
// volumes' own; C: unless told.
void SetOtherLetters(DWORD letters);
// The next call of that name fails with error: "DeleteVolumeMountPointW", "SetVolumeMountPointW",
// "GetVolumePathNamesForVolumeNameW", "GetLogicalDrives", "refresh" (IOCTL_DISK_UPDATE_PROPERTIES).
// Calls() records the calls as "delete mount point E:\\", "set mount point E:\\ vol1",
// "logical drives", "paths vol1" where refused, each refused one with ": error <n>". With after,
// that many calls of the name pass first.
void FailNext(const std::string& call, DWORD error, unsigned after = 0);

// The name the volume list gives it, with its trailing backslash.
std::wstring VolumeListName(unsigned volume);
// The name CreateFileW opens it by.
std::wstring VolumeOpenName(unsigned volume);
bool IsVolumeLocked(unsigned volume);
bool IsVolumeMounted(unsigned volume);

// A file a test models, named by its whole path (compared without case); its bytes stay the real
// file's.
struct FileModel {
    std::string label;  // Calls() records "write <label> +<bytes>" and "flush <label>" on it
    // A reparse point, such as a symbolic link to target: CreateFileW with
    // FILE_FLAG_OPEN_REPARSE_POINT opens the file at the path itself, and GetFileInformationByHandle
    // of that handle reports FILE_ATTRIBUTE_REPARSE_POINT; an open without the flag reaches target.
    // Wine follows a Unix link whatever the flags and reports no reparse point.
    bool reparsePoint = false;
    std::wstring target;
    bool flushFails = false;  // FlushFileBuffers gives FALSE with ERROR_IO_DEVICE
};
// A path modelled already takes the new model, its open handles too.
void ModelFile(const std::wstring& path, const FileModel& model);

std::vector<uint8_t> DiskBytes(unsigned disk, uint64_t offset, size_t length);
// Changes a disk behind the program's back, as another program or a swapped disk would.
void PutDiskBytes(unsigned disk, uint64_t offset, const std::vector<uint8_t>& bytes);
void SetFlushFails(unsigned disk, bool fails);
// From now on the disk takes count writes and fails every later one with ERROR_DEVICE_NOT_CONNECTED;
// ~0u takes them all again.
void SetWritesTaken(unsigned disk, unsigned count);

// Every call on what the stand-in owns, in order, one short line each, such as "open disk1 rw
// share=rw", "read disk1 @0 +512", "write disk1 @0 +512: error 5", "lock vol1", "unlock vol1"
// (the locking handle closed), "refresh disk1" (IOCTL_DISK_UPDATE_PROPERTIES), "geometry disk1",
// "alignment disk1", "length disk1", "device disk1" (the queries).
const std::vector<std::string>& Calls();
void ClearCalls();
// The lines of Calls() that begin with prefix.
std::vector<std::string> CallsStartingWith(const std::string& prefix);
// True when every line of expected is in Calls() in that order, others allowed between them.
bool CallsInclude(const std::vector<std::string>& expected);
// Calls() one line each, for failure messages.
std::string CallsText();
// The milliseconds of every Sleep while a handle of the stand-in is open: those return at once.
const std::vector<DWORD>& Sleeps();
// Handles the stand-in gave out that are not closed yet.
unsigned OpenHandleCount();

}  // namespace standin
