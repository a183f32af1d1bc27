// Kernel services of the platform layer: handles, shared memory, events,
// processes, jobs, files, folders, time and text conversion.
//
// A handle is a small int. Handles that are file descriptors are always >= 3
// (0 means "none") and close-on-exec; a spawned child keeps exactly the
// descriptors it is given, under the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define KPLAT_API __attribute__((visibility("default")))

namespace kplat {

using Handle = int32_t;
constexpr Handle kNoHandle = 0;

// ---- handles --------------------------------------------------------------
// Moves a fresh descriptor to 3 or above (close-on-exec); closes the original
// when it was moved. Returns kNoHandle (and closes fd) on failure.
KPLAT_API Handle adopt_descriptor(int fd);
// Closes any handle of this layer (event, mapping, file, process, job).
KPLAT_API void close_handle(Handle h);

// ---- shared memory ----------------------------------------------------------
// An anonymous shared mapping object of `size` bytes, zero filled.
// kNoHandle with errno EFBIG when `size` exceeds file_size_limit.
KPLAT_API Handle shm_create(uint64_t size);
// The largest file (and shared mapping object) the process may make: its
// file-size limit in bytes, UINT64_MAX when it has none.
KPLAT_API uint64_t file_size_limit();
// Size of a mapping object or -1 when the handle names none.
KPLAT_API int64_t shm_size(Handle h);
// A read-write shared view; nullptr on failure. Offsets need no alignment.
KPLAT_API void* shm_map(Handle h, uint64_t offset, uint64_t length);
KPLAT_API void shm_unmap(void* view, uint64_t length);
// Gives every page of a range of a view its memory now, in one call, instead
// of at the first write of each page. Only a speed-up: false when the kernel
// cannot do it, and the pages then come at their first touch as before.
KPLAT_API bool shm_populate(void* address, uint64_t length);

// ---- events ---------------------------------------------------------------
// An auto-reset event is consumed by the wait that sees it; a manual-reset
// event stays signalled until reset. Events inherited by a child are treated
// as auto-reset there.
KPLAT_API Handle event_create(bool manual_reset, bool initially_set);
KPLAT_API bool event_set(Handle h);
KPLAT_API bool event_reset(Handle h);

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
constexpr int kInfinite = -1;
// Waits until one of the handles (events or processes) is signalled. Returns
// its index, kWaitTimeout or kWaitFailed. An auto-reset event is consumed; a
// process is signalled once it has ended.
KPLAT_API int wait_any(const Handle* handles, int count, int timeout_ms);
inline int wait_one(Handle h, int timeout_ms) { return wait_any(&h, 1, timeout_ms); }

// ---- processes and jobs -----------------------------------------------------
struct SpawnRequest {
  std::string program;              // absolute path of the executable
  Handle program_file = kNoHandle;  // when set, the file started (open_trusted_program): `program` only names it
  std::vector<std::string> argv;    // argv[0] included
  std::vector<Handle> keep;         // descriptors the child keeps (same numbers)
  std::string cwd;                  // empty: the caller's
  bool suspended = false;           // held before exec until process_resume
  bool above_normal_priority = false;
};
// Starts a process from the layer's own long-lived spawning thread, so the
// child dies with the host process, not with the calling thread. Returns the
// process handle (waitable with wait_any) or kNoHandle.
KPLAT_API Handle process_spawn(const SpawnRequest& request);
KPLAT_API bool process_resume(Handle process);
// Exit code of an ended process; false while it still runs. A process killed
// by a signal reports 128 + the signal number.
KPLAT_API bool process_exit_code(Handle process, int* code);
KPLAT_API bool process_terminate(Handle process);
KPLAT_API int process_id(Handle process);
// The calling process's id.
KPLAT_API int current_process_id();

// A job kills every process assigned to it when it is closed.
KPLAT_API Handle job_create();
KPLAT_API bool job_assign(Handle job, Handle process);

// ---- files and folders ------------------------------------------------------
// Opens a log shared by processes for appending: created when missing,
// never through a link, only a regular file. The handle keeps a shared
// advisory lock until it is closed; a log that no other process holds open
// is deleted and made anew first. kNoHandle when it cannot be opened.
KPLAT_API Handle file_open_log(const std::string& path);
// The tag that begins every line a process writes to the shared log ("[1234]");
// its children write under their parent's tag.
KPLAT_API std::string log_line_tag(int process_id);
// Creates or truncates a file for writing without following a link at the
// last component.
KPLAT_API Handle file_create_nofollow(const std::string& path);
// Creates a new file for writing where `path` names nothing or a regular
// file (which is deleted first, so its other links keep their bytes). A
// directory, link, FIFO or device at `path` is left alone: kNoHandle with
// errno set (EISDIR, ELOOP, EEXIST).
KPLAT_API Handle file_replace_regular(const std::string& path);
KPLAT_API bool file_write(Handle h, const void* data, size_t length);
// A pipe whose two ends never block: a write that does not fit fails whole
// (a write of up to 4096 bytes is never split), a read of an empty pipe
// gives 0 bytes.
KPLAT_API bool pipe_create(Handle* read_end, Handle* write_end);
// Bytes read into `buffer`: 0 when there are none now, -1 on failure.
KPLAT_API int64_t pipe_read(Handle read_end, void* buffer, size_t capacity);
// An output file: like file_replace_regular, but a regular file at `path`
// that another open holds locked (see file_locked) is left alone (errno
// EBUSY), and the new file stays locked until its handle closes, so no other
// writer replaces it meanwhile.
KPLAT_API Handle file_create_output(const std::string& path);
// Whether the regular file at `path` (a link is not followed) is locked by
// an open of it, in this or another process: a file that a writer is still
// filling.
KPLAT_API bool file_locked(const std::string& path);
// Another process's record in a shared folder, whose lock says whether it
// is alive: the regular file at `path` (a link is not followed, and nothing
// but a regular file is opened, so a FIFO or a device is never touched).
// kHeld: another open holds a lock on it (as file_locked); `bytes` gets the
// file when it is at most `limit` bytes and stays empty when larger or when
// it grows while it is read (nothing past the limit is read). kFree: its lock was tested and none is held; the
// file is then removed when `remove_free` is set and `path` still names it.
// kUnknown: not a regular file, or it cannot be opened (at the descriptor
// limit, say) or its lock tested: it is left alone.
enum class HeldFile { kHeld, kFree, kUnknown };
KPLAT_API HeldFile read_held_file(const std::string& path, size_t limit, bool remove_free, std::string* bytes);
// Whether the regular file at `path` (a link is not followed) is locked by
// an open of it in this or another process, shared or exclusive: a file that
// a running job reads (file_lock_shared) or a writer fills (file_locked).
KPLAT_API bool file_in_use(const std::string& path);
// Opens the regular file at `path` (links followed) for reading and holds a
// shared lock on it until the handle closes: a running job's mark on a file
// it reads (file_in_use). A check's brief lock is waited out; kNoHandle when
// the file cannot be opened or a writer holds it locked. The lock is this
// process's alone: a child forked from it does not hold it (nor the one of
// file_lock_exclusive).
KPLAT_API Handle file_lock_shared(const std::string& path);
// Whether `path` (a link at its last component not followed) names the
// file that `h` has open.
KPLAT_API bool file_is_at(Handle h, const std::string& path);
// Opens `path` (created when missing, never through a link) and takes an
// exclusive advisory lock on it without waiting. kNoHandle when another open
// of it, in this or another process, holds the lock (errno EWOULDBLOCK), or
// it cannot be opened (errno says why).
// Closing the handle releases the lock.
KPLAT_API Handle file_lock_exclusive(const std::string& path);

// What a path names. `follow_links` false reports a link as kLink.
enum class FileKind { kMissing, kRegular, kDirectory, kFifo, kDevice, kLink, kOther };
KPLAT_API FileKind file_kind(const std::string& path, bool follow_links = true);
KPLAT_API const char* file_kind_name(FileKind kind);
// Whether the calling process may create files in `folder` (the effective
// user's write and search permission, and a writable file system).
KPLAT_API bool folder_writable(const std::string& folder);
// Opens the program at `path` for process_spawn when it may be started;
// kNoHandle, with why in `distrust`, when not. The path is followed name by
// name from the root (a relative one from the working folder), links
// included; the file, every folder on the way and the folder of each link
// must belong to root or to the calling process's user, and nobody else may
// write them, by mode or by access ACL: a write right of root or of that
// user, or of a private group of either (no other member), is allowed, and
// others' write on a folder passed through that has the sticky bit, but not
// on the program's folder or a link's. With an ACL mask the owning group's
// right is the ACL's own group entry. `problem` names every path at fault
// (joined by "; "), and for such a sticky folder shared by everyone, a group
// or ACL entries says to move the entry out of it; `fix`, when not empty, is
// one command line that mends all the others: chmod for the modes, setfacl
// for each path whose ACL has a mask (its entries at fault lose their write,
// the mask is kept). A path deeper than 256 folders is refused.
struct ProgramDistrust {
  std::string problem;
  std::string fix;
};
KPLAT_API Handle open_trusted_program(const std::string& path, ProgramDistrust* distrust);
// A relative path joined to the calling process's working folder; an
// absolute path unchanged; "" when the working folder cannot be read.
KPLAT_API std::string absolute_path(const std::string& path);
// The device and inode of an existing file (links followed).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
KPLAT_API bool file_identity(const std::string& path, FileIdentity* identity);
// The absolute path with links, "." and ".." resolved; for a file that does
// not exist yet, its resolved folder and its name. "" when the folder cannot
// be resolved.
KPLAT_API std::string canonical_path(const std::string& path);
// The folder part of a path ("." for a bare name, "/" for a name in the root).
KPLAT_API std::string folder_of(const std::string& path);
KPLAT_API bool make_directories(const std::string& path);
KPLAT_API std::string executable_folder();
// Folder of the loaded library or program that holds `address`; "" if unknown.
KPLAT_API std::string module_folder(const void* address);
// True for a regular file the caller may execute.
KPLAT_API bool is_executable_file(const std::string& path);
KPLAT_API std::string documents_folder();  // created when missing; "" if none
KPLAT_API std::string cache_folder();      // per-user kestrova cache folder

// ---- time and text ----------------------------------------------------------
struct LocalTime { int year, month, day, hour, minute, second, millisecond; };
KPLAT_API LocalTime local_time();
KPLAT_API uint64_t monotonic_ms();

// UTF-16 text read up to its terminator or `capacity` units, whichever first.
KPLAT_API std::string utf16_to_utf8(const char16_t* text, size_t capacity);
KPLAT_API std::u16string utf8_to_utf16(std::string_view text);
// Copies text with its terminator into a fixed UTF-16 field. Text that does
// not fit is never cut (a cut path names another file): the field is left
// empty and the result is false.
KPLAT_API bool copy_utf16(char16_t* field, size_t capacity, std::u16string_view text);

}  // namespace kplat
