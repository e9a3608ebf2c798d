// The operating-system services without a window: working files (created exclusively,
// locked while they live, removed on every way out, renamed without replacing), the
// environment, the termination signals, and other programs whose output is watched while
// they run. No SDL here: the core libraries and the command line use this part of the
// platform directly.
#pragma once
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The quota error where the system's errno.h has none (Windows): Winsock's number for it.
#ifndef EDQUOT
#define EDQUOT 10069
#endif

namespace plat {

// ---- working files --------------------------------------------------------------------
// Every file this program makes for its own work where others may write (TEMP, the
// program folder, a source's folder) is made the one way below, as a lockfile is:
// created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW: never an existing name, never
// through a link), locked for as long as it lives, so that other processes see it in use,
// and put on this process's list of working files. The file leaves the list when its name
// is removed (RemoveName, RemoveUnheld), when it takes its final name (RenameNoReplace,
// RenameOver) or when it is handed on (ReleaseWorkingFile); whatever is still on the list
// is removed by RemoveWorkingFiles, which runs on every way out of the program: exit(),
// the return from main, the orderly shutdowns and the termination signals (which end the
// program through them). The list holds a duplicate of each file's descriptor, so the
// lock lasts until the file leaves the list, whenever its writer closes its stream.

// Creates path for writing as a working file (above). Fails with EEXIST for any existing
// name, a dangling link included. nullptr and *error = errno on failure.
std::FILE* CreateExclusive(const std::string& path, int* error);
// Creates a working file under the first usable name of name(1), name(2) ... name(tries):
// a free name, or one that holds a left-over of this user that nobody holds (a regular
// file, removed first). A name taken by anything else (a link, a folder, a file of another
// user, a file another process holds) is left alone and the next name is tried. nullptr
// when none could be had (*error: errno of the last try, EEXIST when all were taken).
std::FILE* CreateWorkingFile(const std::function<std::string(int)>& name, int tries,
                             std::string* path, int* error);
// The names of a working file whose name is fixed: n = 1 the name itself, n >= 2 the name
// with "-n" before its extension ("000-VOLUMARIZER-Rehearsal-2.WAV").
std::string WorkingFileName(const std::string& fixed, int n);
// True when path names a working file of this process (on the list, not replaced).
bool IsWorkingFile(const std::string& path);
// True when path names a file this program may remove as its own: a working file of this
// process, or a left-over of this user that nobody holds (a regular file, no link).
bool OwnLeftOver(const std::string& path);
// True when path still names the file open as `file` (nobody has removed or replaced the
// name since): a program that wrote our working file through its name wrote ours.
bool StillNames(std::FILE* file, const std::string& path);
// Takes the file off the list without touching it: it stays when the program ends.
void ReleaseWorkingFile(const std::string& path);
// Removes every working file still on the list whose name still names it.
void RemoveWorkingFiles();
// True when a holder other than this opening has the file at path open through
// CreateExclusive: another process, or another working file of this process. False for a
// missing file, a file nobody holds, or one that cannot be opened to test.
bool LockedByAnother(const std::string& path);
// A second descriptor, for reading and writing, of the file a stream of CreateExclusive
// writes (opened again by its name, never through a link, and only when the name still
// names that very file). The caller closes it. -1 and errno on failure.
int DuplicateForUpdate(std::FILE* file, const std::string& path);
// Bytes of such a descriptor at a position, whatever its own position: the count read or
// written, -1 and errno on failure.
long long ReadAt(int fd, long long at, void* data, long long count);
long long WriteAt(int fd, long long at, const void* data, long long count);
long long DescriptorLength(int fd);                  // -1 and errno on failure
int TruncateDescriptor(int fd, long long length);    // 0 or errno
void CloseDescriptor(int fd);
// Removes a left-over: a link (the name itself, never its target), or a regular file that
// nobody holds (tested under the file's own lock, so that a file created in this moment is
// never removed) or that is this process's own. 0, EBUSY when another holder has it, or
// errno (ENOENT when nothing is there or the file went meanwhile, whatever the name holds
// now; EISDIR for a folder).
int RemoveUnheld(const std::string& path);
// Whether data written through SyncFile and BackgroundSync reaches the medium before they
// return (on by default). Off only where durability is worth nothing, as for the files of
// a fuzzing run in memory.
void SetSyncToMedium(bool on);
// Writes the stream's buffers through to the medium. 0 or errno.
int SyncFile(std::FILE* file);
// Makes a growing file durable piece by piece on a thread of its own while its writer
// goes on, so that the final SyncFile has little left to wait for (the medium's cache is
// emptied along the way, not all at the end). Request() after the writer has handed its
// bytes to the system (fflush): the thread syncs the data written up to then; requests
// that arrive while it syncs are taken together. Finish() waits until the thread is idle
// and answers the first error a sync met, 0 or errno (the writer's SyncFile would no
// longer see an error the thread has been told of). The thread works on a duplicate of
// the descriptor, so closing the stream first does no harm; the destructor waits for it.
// Without a thread (none could start) requests do nothing and SyncFile does the work.
class BackgroundSync {
 public:
  explicit BackgroundSync(std::FILE* file);
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  void Request();
  int Finish();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};
// Renames from to to, atomically and never over an existing name (EEXIST then). 0 or
// errno. Falls back to a checked rename on file systems without hard links.
int RenameNoReplace(const std::string& from, const std::string& to);
// Renames from to to, atomically, replacing what is there: a link named `to` is replaced
// itself, never followed. 0 or errno.
int RenameOver(const std::string& from, const std::string& to);
// Removes the name itself: a link is removed, never its target; folders are refused.
// 0 or errno.
int RemoveName(const std::string& path);
// Opens an existing regular file for reading and writing, never through a link. nullptr
// and *error = errno (ELOOP for a link) when it cannot.
std::FILE* OpenForUpdate(const std::string& path, int* error);
// Gives the open file the access rights of the file at like_path (links followed). 0 or
// errno.
int CopyAccessRights(std::FILE* file, const std::string& like_path);
// True when following the link at path cannot lead where another user chose: the link
// and the folder it lies in belong to this user (or the folder to root), nobody else may
// write that folder, and the link ends at a regular file of this user. False for anything
// that is no link.
bool LinkOfOwnFolder(const std::string& path);
// ENOSPC when the file system of path (a file or a folder) has no room left for this
// user, else 0: the system's reason for a file that came out short.
int NoRoomError(const std::string& path);
// The reason of a system error in English ("No space left on device").
std::string SystemErrorText(int error);

// True when path names a regular file (links followed) that this user may execute.
bool IsExecutableFile(const std::string& path);

// ---- processors ------------------------------------------------------------------------
// The processors this program may run on (its affinity, as nproc counts them: a program
// held to some processors by taskset or a container's cpuset counts only those); at
// least 1.
int UsableProcessors();

// ---- memory ---------------------------------------------------------------------------
// Sets the heap up for the working arrays of runs, once at start-up before any thread: one
// heap for every thread that grows in large steps and keeps what is freed (the arrays of
// the next file reuse the pages of the last), over a range backed by large pages where the
// system offers them (transparent huge pages on request), so that touching the arrays
// first costs a few page faults instead of thousands. Nothing changes where the system
// declines; what a program computes never depends on it.
void PrepareHeap();

// ---- environment ----------------------------------------------------------------------
// The program's arguments after its own name, in UTF-8 (on Windows from the wide command
// line, so that names beyond the code page survive).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// The value of the environment variable `name`; "" when it is not set.
std::string EnvironmentValue(const char* name);
// True when standard error is a terminal (a progress line makes sense there).
bool StandardErrorIsTerminal();
// The width of the terminal on standard error in characters; 0 when it is none or says not.
int StandardErrorColumns();

// ---- termination signals --------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP only set a flag from now on; the program ends in its own time
// and removes its temporary files. Blocking waits (RunWatched) return early.
void CatchTerminationSignals();
// The signal that asked the program to end, or 0.
int TerminationSignal();
void ClearTerminationSignal();  // for tests

// ---- other programs -------------------------------------------------------------------
// Starts argv (argv[0] searched on PATH when it has no "/"), with an argument vector and
// no shell, standard input from /dev/null, and waits for it. Its standard output and
// error go to `output` in pieces as they arrive (nullptr: they are discarded). `tick` is
// called about every 50 ms while it runs; when tick answers false, or a termination
// signal arrives, the program is ended. Returns its exit code, -1 when it could not
// start, -2 when it was ended early.
int RunWatched(const std::vector<std::string>& argv,
               const std::function<void(const std::string&)>& output,
               const std::function<bool()>& tick);
// Ends every program a RunWatched is waiting for (as a tick answering false does), for a
// shutdown that will not return to those waits: nothing the program started goes on
// writing its working files after it.
void EndWatchedPrograms();

}  // namespace plat
