// Whole-file reading, and files made new.

#ifndef KAVERO_BASE_FILE_H_
#define KAVERO_BASE_FILE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace zel {
namespace file {

// Returns every byte of the file, zero bytes included; an empty file gives
// an empty text. A file that cannot be opened or read raises
// std::runtime_error "can not open file " followed by the path exactly as
// passed (a plain runtime error, not zel::Exception, so the C interface
// reports it with its own error code). No partial text is ever returned.
std::string load(char const* path);

// The file's modification time in whole seconds since the Unix epoch (on the
// system clock, cut toward zero); -1 when the file does not exist or cannot
// be examined. Symbolic links are followed. Exact: two calls on an unchanged
// file give the same number, so cached copies can be compared with it.
int64_t modification_time(char const* path);

// Makes `path` a new, empty regular file and returns its descriptor, open
// for writing and closed on exec; the caller closes it. Whatever is at the
// path already (a file, a FIFO, a device, a link, even one that leads
// nowhere) is neither opened, truncated nor followed: the call fails. So a
// file made here is one its maker made, and the only kind it may remove as
// its own. Raises std::system_error "cannot make the new file " + path.
// The file gets `mode` less the process's umask.
int create_new(const std::filesystem::path& path, unsigned mode = 0666);

// create_new with `bytes` written into it, closed. A file that cannot be
// written is removed again (it was made here) and the error raised.
void write_new(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0666);

// Writes `bytes` over the file at `path` (made with 0666 less the umask when
// missing, truncated when present). Returns 0, or the system's error
// number of the step that failed (a full disk shows at the write or the
// close), so that the caller can say why in its own message.
int write_over(const std::filesystem::path& path, std::string_view bytes);

// create_new with the bytes of the file `from` (links followed) copied into
// it, closed. When `from` cannot be read or `to` written, a `to` made here
// is removed again and std::system_error raised naming the file.
// `check_opened`, when given, is called with the status of the file opened
// as `from` before anything is made or copied, and refuses it by raising:
// what is copied is the file it checked, whatever is at the name by then.
void copy_to_new(const std::filesystem::path& from, const std::filesystem::path& to,
                 unsigned mode = 0666,
                 const std::function<void(const struct stat&)>& check_opened = nullptr);

}  // namespace file
}  // namespace zel

#endif  // KAVERO_BASE_FILE_H_
