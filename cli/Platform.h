// The operating-system services of the quorvane tool: standard streams and
// files, the processors the process may run on, the text of an error
// number, and the way out when the output pipe is closed. The shared files
// of the tool call only these; each platform has its own implementation
// file (PlatformPosix.cpp, PlatformWin32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli::platform {

// An open file or standard stream: the platform's descriptor or handle.
struct File {
    std::intptr_t handle;
};

// An error number of the platform; 0 means no error.
using ErrorCode = int;

// Called first in main. Afterwards writing to a closed pipe makes
// WriteAll fail with an error rather than stop the process unseen.
void Start();

File StandardInput();
File StandardOutput();

// Opens the file at path for reading into file; returns 0, or the error
// (file then stays untouched). A directory may open and fail on Read.
ErrorCode OpenForReading(const char* path, File& file);
void Close(File file);

// The size of file if it is a regular file; false for other kinds (pipes,
// terminals, devices), whose size is known only once they are read.
bool RegularFileSize(File file, std::uint64_t& size);

// Reads up to size bytes into buffer and returns how many it read: at
// least one, or 0 at the end of the file or on failure, when error is set.
std::size_t Read(File file, void* buffer, std::size_t size, ErrorCode& error);

// True if file is a regular file that ReadAt can read, with the offset
// where its next Read starts and its size; false for other kinds (pipes,
// terminals, devices) and for files that cannot be read at an offset.
bool RegularFileOffset(File file, std::uint64_t& offset, std::uint64_t& size);

// Reads up to size bytes at offset into buffer, as Read does; threads may
// read one file at once. Where the next Read starts is unspecified
// afterwards (on Windows it moves) until Seek sets it.
std::size_t ReadAt(File file, void* buffer, std::size_t size, std::uint64_t offset,
                   ErrorCode& error);

// Makes the next Read of file start at offset; returns 0 or the error.
ErrorCode Seek(File file, std::uint64_t offset);

// Writes the size bytes at data; returns 0 or the error. If the reading
// end of a pipe is closed it does not return: the process ends at once,
// with no message, in the way the platform ends a process that writes to
// such a pipe (on POSIX: killed by SIGPIPE; on Windows, which has no such
// signal: exit status 1).
ErrorCode WriteAll(File file, const void* data, std::size_t size);

// The number of processors this process may run on, at least 1.
unsigned UsableProcessors();

// True if error says that a file, or a folder on its path, does not exist.
bool IsMissing(ErrorCode error);

// The platform's text for error, for messages such as "No such file or
// directory".
std::string ErrorText(ErrorCode error);

// What the platform's move promises beyond copying and then removing, for
// the move command's help: whole lines, each ending in "\n".
extern const char kMovePromises[];

}  // namespace cli::platform
